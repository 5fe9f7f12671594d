// The Qt platform for the X11 hotkey backend: the global hotkey and the typing need X11.
#pragma once

#include <QProcessEnvironment>
#include <QString>

// "xcb" for a Wayland session that offers XWayland (DISPLAY set), where native Wayland clients
// can neither grab a key for the whole desktop nor type into other windows; empty when Qt's
// own choice stands (an X11 session, no XWayland, or a platform the user named in
// QT_QPA_PLATFORM).
QString PlatformForGlobalHotkey(const QProcessEnvironment& environment);
