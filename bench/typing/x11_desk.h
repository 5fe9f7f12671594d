// The user's side of the benchmark: a keyboard pressed through XTest and a focused window
// that sees what is typed. Kept apart because Xlib's macros clash with Qt.
#pragma once

#include <memory>
#include <string>

struct _XDisplay;

class X11Desk
{
public:
    // Opens a window on `display` and gives it the keyboard focus.
    explicit X11Desk(const std::string& display);
    ~X11Desk();

    bool isReady() const { return m_display != nullptr; }

    // Presses and releases Ctrl+Alt+`letter` (lower case), as a user would.
    void pressCtrlAlt(char letter);

    // Reads the window's pending key presses, appending their text ("\n" for Return) to `typed`.
    void readTyped(std::string& typed);

private:
    struct Closer
    {
        void operator()(_XDisplay* display) const;
    };
    std::unique_ptr<_XDisplay, Closer> m_display;
    unsigned long m_window = 0;
};
