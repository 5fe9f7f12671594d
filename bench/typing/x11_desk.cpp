/*
 * Presses keys through XTest and reads what its own window receives, both over one X connection.
 * The constructor returns once the window is mapped and focus is requested, or at once if the
 * display does not open. Check isReady before the other methods, which use the connection
 * untested.
 */
#include "bench/typing/x11_desk.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

void X11Desk::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

X11Desk::X11Desk(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
{
    if (!m_display) {
        return;
    }
    Display* d = m_display.get();
    m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(d, m_window, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, m_window);
    XEvent event;
    // X refuses focus to a window that is not viewable, so wait until it is mapped.
    do {
        XNextEvent(d, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(d, m_window, RevertToParent, CurrentTime);
    XSync(d, False);
}

X11Desk::~X11Desk() = default;

void X11Desk::pressCtrlAlt(char letter)
{
    Display* d = m_display.get();
    const KeyCode keys[] = {XKeysymToKeycode(d, XK_Control_L), XKeysymToKeycode(d, XK_Alt_L),
                            XKeysymToKeycode(d, static_cast<KeySym>(letter))};
    for (KeyCode key : keys) {
        XTestFakeKeyEvent(d, key, True, CurrentTime);
    }
    // Released in reverse, so the modifiers outlast the letter.
    for (int i = 2; i >= 0; --i) {
        XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
    }
    XFlush(d);
}

void X11Desk::readTyped(std::string& typed)
{
    Display* d = m_display.get();
    // XNextEvent blocks on an empty queue; XPending prevents that.
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != KeyPress) {
            continue;
        }
        char text[8] = {};
        KeySym keysym = NoSymbol;
        const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        if (keysym == XK_Return) {
            typed += '\n';
        } else {
            typed.append(text, static_cast<std::size_t>(length));
        }
    }
}
