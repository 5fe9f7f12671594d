// One call to the desktop portal that answers later, through a Request object's Response.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// The Response codes of a portal Request.
enum class PortalResponse : unsigned
{
    Success = 0,
    Cancelled = 1, // the user said no
    Ended = 2,     // refused or failed in another way
    NoAnswer = 3,  // not the portal's: the call itself failed (no portal, no such method)
};

// Calls `method` of `interface` with `arguments` followed by `options` (to which the request's
// handle_token is added) and hands the Response to `done`, once. The subscription to the
// Response comes before the call, so an answer sent at once is not missed. `done` is never
// called after `context` is destroyed.
void callPortal(const QDBusConnection& bus, const QString& interface, const QString& method,
                const QVariantList& arguments, QVariantMap options,
                std::function<void(PortalResponse response, const QVariantMap& results)> done,
                QObject* context);

// A token unique in this process, for handle_token and session_handle_token.
QString portalToken();
