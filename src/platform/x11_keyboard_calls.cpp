/*
 * Takes and gives back the keyboard grab on the caller's connection.
 */
#include "platform/x11_keyboard_calls.h"

#include <X11/Xlib.h>

bool GrabX11Keyboard(_XDisplay* display, unsigned long window)
{
    return XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

void UngrabX11Keyboard(_XDisplay* display)
{
    XUngrabKeyboard(display, CurrentTime);
    // Otherwise the request could wait in Xlib's buffer while the keyboard stays grabbed.
    XFlush(display);
}
