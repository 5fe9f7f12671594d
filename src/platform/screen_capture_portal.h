// A picture of the screen through the desktop's Screenshot portal (for reading a QR code).
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>

struct PortalScreenCapture
{
    QImage image;    // null when there is none
    QString problem; // why there is no image, in words for the user
};

// Asks for a non-interactive screenshot (the desktop may still ask the user) and waits for
// the answer, running the event loop, at most `limit`. The file the portal writes is read and
// deleted at once, whether or not it holds a readable image.
PortalScreenCapture captureScreenThroughPortal(const QDBusConnection& bus, std::chrono::milliseconds limit);

// Screen captures go through the Screenshot portal on every Wayland session, whichever
// platform the application runs on: XWayland sees only its own windows.
bool screenCaptureNeedsPortal(const QProcessEnvironment& environment);
