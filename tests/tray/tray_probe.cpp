// Shows the application's tray icon on the current X display and keeps it there, for the
// notification-area tests.
//
// Usage: tray_probe [--balloon]
// Prints "tray" when a notification area was there at start, "no tray" otherwise, then
// "command NAME" (Restore, HotkeySetting, Exit) for every command the icon or its menu gives.
// With --balloon the icon starts with the start-up balloon, and a second later the probe prints
// where the balloon stands ("balloon at X,Y") or "no balloon".

#include "app/tray_icon.h"

#include <QApplication>
#include <QMetaEnum>
#include <QTimer>
#include <QWidget>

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
    const bool balloon = app.arguments().contains(QStringLiteral("--balloon"));
    const QString name = QStringLiteral("R7M7 TOTP Authenticator");
    const bool shown = tray.Create(QIcon(square), name, balloon ? name : QString(), QString(),
                                   QSystemTrayIcon::Information, 10);
    std::puts(shown ? "tray" : "no tray");
    std::fflush(stdout);
    QObject::connect(&tray, &TrayIcon::command, [](TrayIcon::Command command) {
        std::printf("command %s\n", QMetaEnum::fromType<TrayIcon::Command>().valueToKey(int(command)));
        std::fflush(stdout);
    });
    if (balloon) {
        QTimer::singleShot(1000, [] {
            QString said = QStringLiteral("no balloon");
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && qstrcmp(window->metaObject()->className(), "QBalloonTip") == 0) {
                    said = QStringLiteral("balloon at %1,%2").arg(window->x()).arg(window->y());
                }
            }
            std::printf("%s\n", qPrintable(said));
            std::fflush(stdout);
        });
    }
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    return app.exec();
}
