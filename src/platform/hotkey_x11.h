// The global hotkey as a passive key grab on the X11 root window.
#pragma once

#include "platform/hotkey.h"

#include <memory>
#include <optional>

class QSocketNotifier;
struct _XDisplay;

// Grabbed under every Caps Lock and Num Lock state, so the lock keys do not matter, and moved
// to the letter's new key when the keyboard layout changes. Needs the Qt event loop to run.
class X11GlobalHotkey : public GlobalHotkey
{
    Q_OBJECT
public:
    // Opens its own connection to `displayName` (nullptr: $DISPLAY).
    explicit X11GlobalHotkey(const char* displayName = nullptr, QObject* parent = nullptr);
    ~X11GlobalHotkey() override;

    // False without a reachable display; setCombination() then always fails.
    bool isConnected() const { return m_display != nullptr; }

    bool setCombination(const HotkeyCombination& combination) override;
    void clear() override;

private:
    struct DisplayCloser
    {
        void operator()(_XDisplay* display) const;
    };

    struct Grab
    {
        unsigned keycode = 0;
        unsigned modifiers = 0; // X modifier mask of the combination
        unsigned numLock = 0;   // X modifier mask of Num Lock, 0 when there is none

        friend bool operator==(const Grab&, const Grab&) = default;
    };

    // The combination's key and masks in the keyboard mapping of this moment.
    std::optional<Grab> locate(const HotkeyCombination& combination) const;
    bool grab(const Grab& grab);
    void ungrab();
    void followMappingChange();
    void readEvents();
    void readEventsLater();

    std::unique_ptr<_XDisplay, DisplayCloser> m_display;
    QSocketNotifier* m_notifier = nullptr;
    int m_xkbEventBase = -1;
    std::optional<HotkeyCombination> m_combination;
    Grab m_grab;
};
