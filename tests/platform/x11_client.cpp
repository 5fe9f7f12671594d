/*
 * Opens its own connection to the named X server, grabs key combinations on its root window and
 * reads its keyboard mapping. Both calls use the connection unchecked, so isConnected() has to be
 * true first.
 */
#include "x11_client.h"

#include <X11/Xlib.h>

void X11Client::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

X11Client::X11Client(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

X11Client::~X11Client() = default;

void X11Client::grabCtrlAlt(char letter)
{
    Display* display = m_display.get();
    XGrabKey(display, XKeysymToKeycode(display, static_cast<KeySym>(letter)), ControlMask | Mod1Mask,
             DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    // Xlib only queues the grab; this round trip has the server process it before the caller goes
    // on.
    XSync(display, False);
}

std::vector<unsigned long> X11Client::keyboardMapping()
{
    Display* display = m_display.get();
    int first = 0, last = 0, perKeycode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* symbols =
        XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKeycode);
    // Both ends of the range count: keycodes 8 to 255 with 4 keysyms each give 248 * 4 = 992
    // entries.
    std::vector<unsigned long> mapping(symbols, symbols + (last - first + 1) * perKeycode);
    XFree(symbols);
    return mapping;
}
