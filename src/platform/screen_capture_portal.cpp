/*
 * Takes a screenshot through the portal and delivers it as a future. captureScreenThroughPortal
 * creates a ScreenshotRequest, hands out its future and passes the portal's answer to answered.
 * The answer and the time limit compete to fill the promise through give, where the first one
 * wins. The request outlives the limit because a late answer still brings a file that has to be
 * deleted.
 */
#include "platform/screen_capture_portal.h"

#include "platform/portal_request.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QTimer>
#include <QUrl>

namespace {

// The capture an answer brings; its file is gone afterwards.
PortalScreenCapture readAnswer(PortalResponse response, const QVariantMap& results)
{
    switch (response) {
    case PortalResponse::Success:
        break;
    case PortalResponse::NoAnswer:
        return {{}, QObject::tr("The desktop offers no screenshot portal.")};
    case PortalResponse::Cancelled:
        return {{}, QObject::tr("The screenshot was cancelled.")};
    case PortalResponse::Ended:
        return {{}, QObject::tr("The desktop did not allow a screenshot.")};
    }
    // A missing uri or one that is not a file URL gives an empty path, so nothing is loaded or
    // removed.
    const QString path = QUrl(results.value(QStringLiteral("uri")).toString()).toLocalFile();
    if (path.isEmpty()) {
        return {{}, QObject::tr("The desktop's screenshot is not a local file.")};
    }
    QImage image(path);
    // Removed after loading but before the check, so an unreadable picture does not stay on disk
    // either.
    QFile::remove(path);
    if (image.isNull()) {
        return {{}, QObject::tr("The desktop's screenshot could not be read.")};
    }
    return {image, {}};
}

// One screenshot request. It gives its future one capture, at the answer or at the limit, and
// stays until the portal answers, so that a file written after the limit is deleted as well;
// the application takes it with it when the portal never answers.
class ScreenshotRequest : public QObject
{
public:
    // The application as parent cleans up a request that is never answered.
    explicit ScreenshotRequest(std::chrono::milliseconds limit) : QObject(QCoreApplication::instance())
    {
        m_promise.start();
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] {
            give({{}, QObject::tr("The desktop did not answer the request for a screenshot.")});
        });
        m_limit.start(limit);
    }

    QFuture<PortalScreenCapture> future() { return m_promise.future(); }

    void answered(PortalResponse response, const QVariantMap& results)
    {
        m_limit.stop();
        // readAnswer runs before give looks at m_given, so a late file is deleted even though its
        // picture is dropped.
        give(readAnswer(response, results));
        deleteLater();
    }

private:
    void give(PortalScreenCapture capture)
    {
        // A promise may be finished just once, and after a timeout the portal can still answer.
        if (m_given) {
            return;
        }
        m_given = true;
        m_promise.addResult(std::move(capture));
        m_promise.finish();
    }

    QPromise<PortalScreenCapture> m_promise;
    QTimer m_limit;
    bool m_given = false;
};

} // namespace

QFuture<PortalScreenCapture> captureScreenThroughPortal(const QDBusConnection& bus,
                                                        std::chrono::milliseconds limit)
{
    auto* request = new ScreenshotRequest(limit);
    QFuture<PortalScreenCapture> capture = request->future();
    // The request is also the context, so the callback cannot run on a request that has been
    // destroyed.
    callPortal(
        bus, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
        {{QStringLiteral("interactive"), false}, {QStringLiteral("modal"), true}},
        [request](PortalResponse response, const QVariantMap& results) {
            request->answered(response, results);
        },
        request);
    // Only the future goes to the caller; the request deletes itself once answered.
    return capture;
}

bool screenCaptureNeedsPortal(const QProcessEnvironment& environment)
{
    // A variable that is set but empty counts the same as one that is not set.
    return !environment.value("WAYLAND_DISPLAY").isEmpty();
}
