#include "app/application.h"

#include "accounts/account_store_device.h"

#include <QProxyStyle>

#include <memory>

namespace {

// Tooltips of the accounts page come up after half a second.
class TooltipDelayStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return 500;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("keywarden"));
    setApplicationDisplayName(QStringLiteral("R7M7 TOTP Authenticator"));
    setStyle(new TooltipDelayStyle); // the application takes ownership
    // The window decides when the application ends, also while it waits in the tray.
    setQuitOnLastWindowClosed(false);
}

int Application::Run(StartMode startMode, const QString& activationSocket)
{
    auto window = std::make_unique<MainWindow>(SystemMonitorDeviceAccess(), SystemAccountStore(), nullptr,
                                               DesktopHotkeyDevices(), startMode);
    connect(window.get(), &MainWindow::closed, this, &QCoreApplication::quit);
    window->ListenForActivation(activationSocket);
    window->Start();
    return exec();
}
