// Closing an X window the way its title bar's close button does. Kept apart from the tests:
// Xlib's macros clash with the test framework's and Qt's names.
#pragma once

#include <string>

// Sends WM_DELETE_WINDOW to the window on the display. False when the display is unreachable.
bool SendDeleteWindow(const std::string& display, unsigned long window);
