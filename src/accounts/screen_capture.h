// What "read QR" looks at: the screen's contents, grabbed with the application's own windows
// out of the way.
#pragma once

#include <QImage>
#include <QList>

#include <functional>

class QWidget;

// One picture of everything on the screen, or a null image when nothing could be grabbed.
// The grab through Qt is the default; another source (a desktop portal, a test picture)
// stands in by being passed instead.
using ScreenCapture = std::function<QImage()>;

// Every screen through Qt, composed at the screens' places in the virtual desktop. On a
// Wayland session this sees only XWayland windows.
QImage GrabScreens();

// What "read QR" grabs by default: the desktop's Screenshot portal on a Wayland session (the
// picture file read and deleted at once; a null image when the desktop refuses), else
// GrabScreens.
QImage GrabDesktop();

// Hides the visible windows among `windows`, waits (at most a second) until the display no
// longer shows them, runs `capture`, and shows them again in the order given, the last one on
// top. A modal run of a hidden dialog goes on undisturbed.
QImage CaptureWithoutWindows(const QList<QWidget*>& windows, const ScreenCapture& capture);
