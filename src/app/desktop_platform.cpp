/*
 * Decides between the portal and the X11 backend, and on which Qt platform the application runs.
 * ChooseDesktopPlatform is the pure decision over an environment and a probe; ApplyDesktopPlatform
 * feeds it the real ones, stores the result in chosenPlatform() and exports QT_QPA_PLATFORM, which
 * Qt reads when the QApplication is created.
 */
#include "app/desktop_platform.h"

#include "app/hotkey_platform.h"
#include "platform/portal_probe.h"

#include <QDBusConnection>

#include <chrono>

namespace {

// Native Wayland, or XWayland where Qt has no Wayland plugin.
const QString kWaylandFirst = QStringLiteral("wayland;xcb");

DesktopPlatform& chosenPlatform()
{
    static DesktopPlatform platform;
    return platform;
}

QString fallbackNote(const QProcessEnvironment& environment)
{
    if (environment.value("DISPLAY").isEmpty()) {
        return QObject::tr(
            "The desktop's portals for global shortcuts and typing did not answer, and there is "
            "no XWayland: the hotkey and the typing do not work in this session.");
    }
    return QObject::tr(
        "The desktop's portals for global shortcuts and typing did not answer: the application "
        "runs on XWayland, so the hotkey is seen only while an XWayland window has the focus and "
        "the code is typed only into XWayland windows.");
}

} // namespace

DesktopPlatform ChooseDesktopPlatform(const QProcessEnvironment& environment,
                                      const std::function<bool()>& portalsAnswer)
{
    const QString forced = environment.value("KEYWARDEN_PLATFORM").toLower();
    const bool wayland = !environment.value("WAYLAND_DISPLAY").isEmpty();
    const bool userChosePlatform = !environment.value("QT_QPA_PLATFORM").isEmpty();
    // Empty when the user named a platform, so that ApplyDesktopPlatform leaves the variable
    // alone. With WAYLAND_DISPLAY=wayland-0 and no QT_QPA_PLATFORM this is "wayland;xcb"; with
    // QT_QPA_PLATFORM=xcb it is empty.
    const QString nativePlatform = wayland && !userChosePlatform ? kWaylandFirst : QString();

    // The forced choices and a session without Wayland return before the probe, which can take
    // seconds. Any other value of KEYWARDEN_PLATFORM is ignored.
    if (forced == QLatin1String("portal")) {
        return {HotkeyBackend::Portal, nativePlatform, {}};
    }
    if (forced == QLatin1String("x11") || !wayland) {
        return {HotkeyBackend::X11, PlatformForGlobalHotkey(environment), {}};
    }
    if (portalsAnswer()) {
        return {HotkeyBackend::Portal, nativePlatform, {}};
    }
    // Only this fallback carries a note, since here the user loses something without having asked
    // for X11.
    return {HotkeyBackend::X11, PlatformForGlobalHotkey(environment), fallbackNote(environment)};
}

void ApplyDesktopPlatform()
{
    const auto probe = [] {
        // A connection of its own, closed again: the application's session bus connection
        // belongs to the QApplication that comes next.
        const QString name = QStringLiteral("keywarden-portal-probe");
        bool answer = false;
        {
            // The inner block destroys this object before disconnectFromBus, because a connection
            // stays open while a QDBusConnection still refers to it.
            const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            answer = portalsCarryHotkeyAndTyping(bus, std::chrono::seconds(2));
        }
        QDBusConnection::disconnectFromBus(name);
        return answer;
    };
    DesktopPlatform& platform = chosenPlatform();
    platform = ChooseDesktopPlatform(QProcessEnvironment::systemEnvironment(), probe);
    if (!platform.qtPlatform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform.qtPlatform.toUtf8());
    }
}

const DesktopPlatform& CurrentDesktopPlatform()
{
    return chosenPlatform();
}
