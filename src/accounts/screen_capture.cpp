#include "accounts/screen_capture.h"

#include "platform/screen_capture_portal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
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

bool stillOnScreen(const QList<QPointer<QWidget>>& windows)
{
    return std::any_of(windows.begin(), windows.end(), [](const QPointer<QWidget>& window) {
        const QWindow* handle = window ? window->windowHandle() : nullptr;
        return handle != nullptr && handle->isExposed();
    });
}

// Hides the visible windows and waits until the display no longer shows them.
QList<QPointer<QWidget>> hideWindows(const QList<QWidget*>& windows)
{
    QList<QPointer<QWidget>> hidden;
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
    return hidden;
}

// Shown in the order given, so the last (the dialog) comes back on top, with the focus.
void showWindows(const QList<QPointer<QWidget>>& hidden)
{
    QWidget* last = nullptr;
    for (const QPointer<QWidget>& window : hidden) {
        if (window) {
            setShown(window, true);
            last = window;
        }
    }
    if (last != nullptr) {
        last->raise();
        last->activateWindow();
    }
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

QFuture<ScreenGrab> GrabDesktop()
{
    if (screenCaptureNeedsPortal(QProcessEnvironment::systemEnvironment())) {
        // The desktop may ask the user first: allow time for an answer.
        return captureScreenThroughPortal(QDBusConnection::sessionBus(), std::chrono::minutes(1))
            .then([](const PortalScreenCapture& capture) {
                return ScreenGrab{capture.image, capture.problem};
            });
    }
    return QtFuture::makeReadyFuture(ScreenGrab{GrabScreens(), {}});
}

QFuture<ScreenGrab> CaptureWithoutWindows(const QList<QWidget*>& windows, const ScreenCapture& capture)
{
    const QList<QPointer<QWidget>> hidden = hideWindows(windows);
    QFuture<ScreenGrab> grab = capture();
    if (grab.isFinished()) {
        showWindows(hidden);
        return grab;
    }
    // The windows come back when the picture does, before anyone goes on with it, and also when
    // whoever asked for it has gone.
    QObject* application = QCoreApplication::instance();
    return grab
        .then(application,
              [hidden](const ScreenGrab& picture) {
                  showWindows(hidden);
                  return picture;
              })
        .onCanceled(application, [hidden] {
            showWindows(hidden);
            return ScreenGrab{};
        });
}

QImage CaptureWithoutWindows(const QList<QWidget*>& windows, const std::function<QImage()>& capture)
{
    const QList<QPointer<QWidget>> hidden = hideWindows(windows);
    QImage image = capture();
    showWindows(hidden);
    return image;
}
