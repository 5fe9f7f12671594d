/*
 * Decides whether the desktop portal is good enough by reading two of its properties with blocking
 * D-Bus calls. The second is asked only when the first answered, and each call has the full limit
 * to itself, so the whole probe can take twice that long. An error, a timeout and an empty reply
 * all count as a missing feature.
 */
#include "platform/portal_probe.h"

#include "platform/portal_request.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// The value of a property of the portal object, or an invalid QVariant when it does not answer.
QVariant portalProperty(const QDBusConnection& bus, const QString& interface, const QString& property,
                        std::chrono::milliseconds limit)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << interface << property;
    const QDBusMessage reply = bus.call(message, QDBus::Block, static_cast<int>(limit.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Get wraps the property in a D-Bus variant, which is unwrapped here to reach the plain value.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

bool portalsCarryHotkeyAndTyping(const QDBusConnection& bus, std::chrono::milliseconds limit)
{
    constexpr unsigned kKeyboardDevice = 1;
    if (!bus.isConnected()) {
        return false;
    }
    const QVariant shortcuts = portalProperty(bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                              QStringLiteral("version"), limit);
    // Any version will do; an answer alone shows that the interface exists.
    if (!shortcuts.isValid()) {
        return false;
    }
    const QVariant devices = portalProperty(bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"),
                                            QStringLiteral("AvailableDeviceTypes"), limit);
    // The property is a bit mask: 3 contains the keyboard bit and passes, 6 does not.
    return devices.isValid() && (devices.toUInt() & kKeyboardDevice) != 0;
}
