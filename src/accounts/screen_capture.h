// What "read QR" looks at: the screen's contents, grabbed with the application's own windows
// out of the way.
#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

// One picture of everything on the screen, or a null image with the reason the user is told
// (empty when the grab simply gave nothing).
struct ScreenGrab
{
    QImage image;
    QString problem;
};

// A grab that may finish later (the desktop may ask the user first); its future finishes on
// the GUI thread. The grab through Qt is the default; another source (a desktop portal, a
// test picture) stands in by being passed instead.
using ScreenCapture = std::function<QFuture<ScreenGrab>()>;

// Every screen through Qt, composed at the screens' places in the virtual desktop. On a
// Wayland session this sees only XWayland windows.
QImage GrabScreens();

// What "read QR" grabs by default: the desktop's Screenshot portal on a Wayland session (the
// picture file read and deleted at once; no image and the desktop's reason when it refuses),
// else GrabScreens, finished at once.
QFuture<ScreenGrab> GrabDesktop();

// Hides the visible windows among `windows`, waits (at most a second) until the display no
// longer shows them, starts `capture`, and once it has its picture shows them again in the
// order given, the last one on top; a window destroyed meanwhile is left out. A modal run of
// a hidden dialog goes on undisturbed. The future gives the capture's picture after the
// windows are back.
QFuture<ScreenGrab> CaptureWithoutWindows(const QList<QWidget*>& windows, const ScreenCapture& capture);

// The same with a capture that has its picture at once.
QImage CaptureWithoutWindows(const QList<QWidget*>& windows, const std::function<QImage()>& capture);
