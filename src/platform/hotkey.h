// A system-wide key combination that reaches the application whichever window has the focus.
#pragma once

#include "platform/hotkey_combination.h"

#include <QObject>

class GlobalHotkey : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes `combination`, giving up the previous one at once. False when it cannot be taken
    // (another program holds it): the hotkey is then unset and stays silent.
    virtual bool setCombination(const HotkeyCombination& combination) = 0;

    // Gives the combination back; nothing is reported until the next setCombination().
    virtual void clear() = 0;

    // The trigger as the desktop reports it, where the desktop rather than the application
    // decides it; empty otherwise.
    virtual QString desktopTrigger() const { return {}; }
    // Why the hotkey does not work now, in words for the user; empty when nothing is known
    // to be wrong.
    virtual QString problem() const { return {}; }

signals:
    // The combination was pressed. The keyboard is free again: keys typed now reach the
    // focused window.
    void activated();
    // desktopTrigger() or problem() changed.
    void statusChanged();
};
