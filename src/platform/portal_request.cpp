/*
 * Makes portal calls whose real answer arrives later as a Response signal on a Request object.
 * callPortal works out that object's path beforehand, subscribes to it through a PendingRequest
 * and only then sends the call. The method reply merely confirms or corrects the path, or reports
 * that the call failed. Both the signal and a failed call end in finish, which reports at most
 * once and deletes the PendingRequest.
 */
#include "platform/portal_request.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <atomic>

namespace {

// Waits for the Response of one Request, then deletes itself.
class PendingRequest : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(PortalResponse, const QVariantMap&)>;

    PendingRequest(const QDBusConnection& bus, Done done, QObject* context)
        : QObject(nullptr), m_bus(bus), m_done(std::move(done)), m_context(context)
    {}

    // Moves the subscription to path. When the portal confirms the predicted path nothing changes,
    // so the signal is neither missed in a gap nor connected twice.
    void listenOn(const QString& path)
    {
        if (path == m_path) {
            return;
        }
        if (!m_path.isEmpty()) {
            m_bus.disconnect(kPortalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                             QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        }
        m_path = path;
        m_bus.connect(kPortalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    void finish(PortalResponse response, const QVariantMap& results)
    {
        // The Response and a failed call are independent events; whichever comes second is dropped
        // here.
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_bus.disconnect(kPortalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        // The pointer turns null when the context is destroyed, so done, which may refer to it, is
        // then skipped; the cleanup still runs.
        if (m_context) {
            m_done(response, results);
        }
        // finish runs inside this object's own slot or its watcher's handler, so deletion has to
        // wait for the event loop.
        deleteLater();
    }

public slots:
    void onResponse(uint response, const QVariantMap& results)
    {
        // Codes above 2 become Ended; a plain cast would turn a 3 from the portal into NoAnswer,
        // which is kept for calls that failed.
        finish(response <= 2 ? static_cast<PortalResponse>(response) : PortalResponse::Ended, results);
    }

private:
    QDBusConnection m_bus;
    Done m_done;
    QPointer<QObject> m_context;
    QString m_path;
    bool m_finished = false;
};

// The Request path the portal will use: the caller's unique name without ':' and with '.' as '_'.
QString predictedRequestPath(const QDBusConnection& bus, const QString& token)
{
    // For example, the unique name :1.42 becomes 1_42, and the path ends in request/1_42/ followed
    // by the token.
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPortalPath), sender, token);
}

} // namespace

QString portalToken()
{
    static std::atomic<unsigned> next{0};
    return QStringLiteral("keywarden%1").arg(++next);
}

void callPortal(const QDBusConnection& bus, const QString& interface, const QString& method,
                const QVariantList& arguments, QVariantMap options,
                std::function<void(PortalResponse, const QVariantMap&)> done, QObject* context)
{
    const QString token = portalToken();
    // This replaces any handle_token the caller put in, since the predicted path depends on this
    // very token.
    options.insert(QStringLiteral("handle_token"), token);

    auto* request = new PendingRequest(bus, std::move(done), context);
    request->listenOn(predictedRequestPath(bus, token));

    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    message.setArguments(QVariantList(arguments) << options);
    // As a child of the request, the watcher goes away with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                     [request](QDBusPendingCallWatcher* call) {
                         const QDBusPendingReply<QDBusObjectPath> reply = *call;
                         if (reply.isError()) {
                             request->finish(PortalResponse::NoAnswer, {});
                         } else {
                             // An older portal may not honour the token; follow the path it names.
                             request->listenOn(reply.value().path());
                         }
                         call->deleteLater();
                     });
}

#include "portal_request.moc"
