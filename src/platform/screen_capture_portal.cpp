#include "platform/screen_capture_portal.h"

#include "platform/portal_request.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <optional>

PortalScreenCapture captureScreenThroughPortal(const QDBusConnection& bus, std::chrono::milliseconds limit)
{
    QObject context;
    QEventLoop loop;
    std::optional<PortalResponse> response;
    QString uri;
    callPortal(
        bus, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
        {{QStringLiteral("interactive"), false}, {QStringLiteral("modal"), true}},
        [&](PortalResponse answer, const QVariantMap& results) {
            response = answer;
            uri = results.value(QStringLiteral("uri")).toString();
            loop.quit();
        },
        &context);
    if (!response) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }

    if (!response) {
        return {{}, QObject::tr("The desktop did not answer the request for a screenshot.")};
    }
    switch (*response) {
    case PortalResponse::Success:
        break;
    case PortalResponse::NoAnswer:
        return {{}, QObject::tr("The desktop offers no screenshot portal.")};
    case PortalResponse::Cancelled:
    case PortalResponse::Ended:
        return {{}, QObject::tr("The desktop did not allow a screenshot.")};
    }

    const QString path = QUrl(uri).toLocalFile();
    if (path.isEmpty()) {
        return {{}, QObject::tr("The desktop's screenshot is not a local file.")};
    }
    QImage image(path);
    QFile::remove(path);
    if (image.isNull()) {
        return {{}, QObject::tr("The desktop's screenshot could not be read.")};
    }
    return {image, {}};
}

bool screenCaptureNeedsPortal(const QProcessEnvironment& environment)
{
    return !environment.value("WAYLAND_DISPLAY").isEmpty();
}
