// A picture of the screen through the desktop's Screenshot portal (for reading a QR code).
#pragma once

#include <QDBusConnection>
#include <QFuture>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>

struct PortalScreenCapture
{
    QImage image;    // null when there is none
    QString problem; // why there is no image, in words for the user
};

// Asks for a non-interactive screenshot (the desktop may still ask the user) and returns at
// once: the future gives the picture, or why there is none, when the desktop answers or
// `limit` has passed, whichever comes first, on the calling thread's event loop. The file the
// portal writes is read and deleted as soon as its answer comes, whether or not it holds a
// readable image, and also when it comes after the limit.
QFuture<PortalScreenCapture> captureScreenThroughPortal(const QDBusConnection& bus,
                                                        std::chrono::milliseconds limit);

// Screen captures go through the Screenshot portal on every Wayland session, whichever
// platform the application runs on: XWayland sees only its own windows.
bool screenCaptureNeedsPortal(const QProcessEnvironment& environment);
