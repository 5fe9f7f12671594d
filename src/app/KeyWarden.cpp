/*
 * Sets the application's names for Qt, then builds the main window over the system's key access
 * and account store and stays in its modal loop until it ends.
 */
#include "KeyWarden.h"

#include "KeyWardenDlg.h"
#include "account_store_device.h"

#include <memory>

CKeyWardenApp::CKeyWardenApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("keywarden"));
    setApplicationDisplayName(QStringLiteral("R7M7 TOTP Authenticator"));
}

bool CKeyWardenApp::InitInstance()
{
    auto window = std::make_unique<CKeyWardenDlg>(SystemMonitorDeviceAccess(), SystemAccountStore());
    window->DoModal();
    return false;
}
