#include "accounts/screen_capture.h"

#include "platform/screen_capture_portal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kUnmapWaitMs = 1000;

// QDialog's own hide would end the dialog's modal run (and the main window's, which runs
// modally too): the plain widget hide and show leave the runs going.
void setShown(QWidget* window, bool shown)
{
    window->QWidget::setVisible(shown);
}

bool stillOnScreen(const QList<QWidget*>& windows)
{
    return std::any_of(windows.begin(), windows.end(), [](QWidget* window) {
        const QWindow* handle = window->windowHandle();
        return handle != nullptr && handle->isExposed();
    });
}

} // namespace

QImage GrabScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() == 1) {
        return screens.front()->grabWindow(0).toImage();
    }
    QRect desktop;
    for (const QScreen* screen : screens) {
        desktop |= screen->geometry();
    }
    if (desktop.isEmpty()) {
        return {};
    }
    QImage composed(desktop.size(), QImage::Format_RGB32);
    composed.fill(Qt::white);
    QPainter painter(&composed);
    for (QScreen* screen : screens) {
        const QPixmap grab = screen->grabWindow(0);
        painter.drawPixmap(QRect(screen->geometry().topLeft() - desktop.topLeft(), screen->geometry().size()),
                           grab);
    }
    return composed;
}

QImage GrabDesktop()
{
    if (screenCaptureNeedsPortal(QProcessEnvironment::systemEnvironment())) {
        // The desktop may ask the user first: allow time for an answer.
        return captureScreenThroughPortal(QDBusConnection::sessionBus(), std::chrono::minutes(1)).image;
    }
    return GrabScreens();
}

QImage CaptureWithoutWindows(const QList<QWidget*>& windows, const ScreenCapture& capture)
{
    QList<QWidget*> hidden;
    for (QWidget* window : windows) {
        if (window != nullptr && window->isVisible() && !hidden.contains(window)) {
            setShown(window, false);
            hidden.append(window);
        }
    }
    const QDeadlineTimer deadline(kUnmapWaitMs);
    while (stillOnScreen(hidden) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    }
    QImage image = capture();
    // Shown in the order given, so the last (the dialog) comes back on top, with the focus.
    for (QWidget* window : hidden) {
        setShown(window, true);
    }
    if (!hidden.isEmpty()) {
        hidden.back()->raise();
        hidden.back()->activateWindow();
    }
    return image;
}
