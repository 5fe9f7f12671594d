// A second X11 client for the end-to-end tests, kept apart because Xlib's macros clash with Qt.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

class X11Client
{
public:
    explicit X11Client(const std::string& display);
    ~X11Client();

    bool isConnected() const { return m_display != nullptr; }

    // Grabs Ctrl+Alt+`letter` (lower case) the way another program holding the hotkey would.
    void grabCtrlAlt(char letter);

    // The keysyms of every keycode, as the server holds them now.
    std::vector<unsigned long> keyboardMapping();

private:
    struct Closer
    {
        void operator()(_XDisplay* display) const;
    };
    std::unique_ptr<_XDisplay, Closer> m_display;
};
