// The X calls of the keyboard grab, apart from Qt: Xlib's macros clash with Qt's names.
#pragma once

struct _XDisplay;

// XGrabKeyboard for the window on that connection; whether the server granted it.
bool GrabX11Keyboard(_XDisplay* display, unsigned long window);
void UngrabX11Keyboard(_XDisplay* display);
