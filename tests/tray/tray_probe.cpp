// Shows the application's tray icon on the current X display and keeps it there, for the
// notification-area tests.
//
// Usage: tray_probe
// Prints "tray" when a notification area was there at start, "no tray" otherwise, then
// "command NAME" (Restore, HotkeySetting, Exit) for every command the icon or its menu gives.

#include "app/tray_icon.h"

#include <QApplication>
#include <QMetaEnum>
#include <QTimer>

#include <cstdio>

namespace {

// A forgotten probe must not outlive the test that started it.
constexpr int kLifetimeMs = 60'000;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TrayIcon tray;
    QPixmap square(32, 32);
    square.fill(Qt::darkCyan);
    const bool shown = tray.Create(QIcon(square), "R7M7 TOTP Authenticator", QString(), QString(),
                                   QSystemTrayIcon::Information, 10);
    std::puts(shown ? "tray" : "no tray");
    std::fflush(stdout);
    QObject::connect(&tray, &TrayIcon::command, [](TrayIcon::Command command) {
        std::printf("command %s\n", QMetaEnum::fromType<TrayIcon::Command>().valueToKey(int(command)));
        std::fflush(stdout);
    });
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    return app.exec();
}
