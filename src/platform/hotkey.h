// A system-wide key combination that reaches the application whichever window has the focus.
#pragma once

#include "hotkey_combination.h"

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

signals:
    // The combination was pressed. The keyboard is free again: keys typed now reach the
    // focused window.
    void activated();
};
