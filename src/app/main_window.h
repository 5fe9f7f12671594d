// The application's only top-level window: it holds the pages in a stack, watches for the key
// with two monitor threads, and tells the pages when a key arrives or leaves.
#pragma once

#include "app/autostart_entry.h"
#include "app/hotkey_controller.h"
#include "app/tray_icon.h"
#include "keypages/manage_device.h"
#include "keyservice/key_service.h"
#include "keyservice/monitor_device_access.h"
#include "platform/settings_file.h"
#include "session/auto_type_state.h"
#include "session/device_session.h"

#include <QMainWindow>

#include <array>

class AccountsPage;
class AccountStoreDevice;
class ActivationListener;
class FingerprintsPage;
class HotpSlotPage;
class InterfacesPage;
class KeyInfoPage;
class PinPage;
class QAction;
class QLabel;
class QMenuBar;
class QStackedWidget;
class ResizeGrip;

// How the window starts: shown, or in the tray (minimised where the desktop has no tray).
enum class StartMode
{
    Shown,
    InTray,
};

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The pages, in the order of the "Key" menu and its Ctrl+1 ... Ctrl+6 shortcuts.
    enum class PageId
    {
        Accounts,
        KeyInfo,
        Pin,
        Fingerprints,
        HotpSlot,
        Interfaces,
    };
    static constexpr int kPageCount = 6;

    // The window's first size; resizing by its edges keeps it within the resize limits.
    static constexpr QSize kInitialSize{323, 549};

    // hotkeyDevices: the global hotkey and the typer (those of the chosen desktop backend unless a
    // test gives others); manageDevice: what the management pages send to the key.
    MainWindow(MonitorDeviceAccess& access, AccountStoreDevice& store, QWidget* parent = nullptr,
               HotkeyDevices hotkeyDevices = DesktopHotkeyDevices(), StartMode startMode = StartMode::Shown,
               std::shared_ptr<ManageDevice> manageDevice = SystemManageDevice());
    ~MainWindow() override;

    // Shows the window, or leaves it in the tray (minimised where the desktop has no tray), as
    // the start mode says.
    void Start();

    // Brings the window to the front, restored to its last size state, also from the tray.
    void Activate();
    // Listens for second starts, which then bring this window to the front.
    bool ListenForActivation(const QString& socketPath);

    // "Start at login", in the tray menu and in "Manage"; checked while the entry exists.
    QAction* StartAtLoginTrayItem() const { return m_startAtLoginTray; }
    QAction* StartAtLoginManageItem() const { return m_startAtLoginManage; }
    // The text that replaces the empty accounts page when a key is listed but does not open.
    QLabel* OpenProblemBanner() const { return m_openProblem; }
    void OnOpenProblemChanged(int result, const QString& devicePath);

    AccountsPage* accountsPage() const { return m_accountsPage; }
    KeyInfoPage* keyInfoPage() const { return m_keyInfoPage; }
    PinPage* pinPage() const { return m_pinPage; }
    HotpSlotPage* hotpSlotPage() const { return m_hotpSlotPage; }
    FingerprintsPage* fingerprintsPage() const { return m_fingerprintsPage; }
    InterfacesPage* interfacesPage() const { return m_interfacesPage; }
    QWidget* Page(PageId page) const;
    // The "Key" menu's item that shows the page.
    QAction* PageAction(PageId page) const;
    PageId ShownPage() const;
    DeviceSession& Session() { return m_session; }
    AutoTypeState& AutoType() { return m_autoType; }
    HotkeyController& Hotkey() { return *m_hotkey; }
    TrayIcon& Tray() { return m_tray; }

    // What the key's arrival and removal do.
    void OnKeyArrived();
    void OnKeyRemoved();
    // Makes the accounts page the active one while a key is connected.
    void ShowAccountsPage();
    // Shows the page, as the "Key" menu does.
    void ShowPage(PageId page);
    // "Exit": closes the window, also from the tray, and so ends the application.
    void Exit();

signals:
    // "Exit" was chosen or the window was closed: the application ends.
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pages and the "Key" menu follow the key's arrival or removal.
    void ShowKeyState();
    void CreateMenu(QMenuBar* menuBar);
    void CreateKeyMenu(QMenuBar* menuBar);
    // Which pages the "Key" menu offers for the key attached (or for none).
    void UpdatePageActions();
    // What runs once the pages exist: timers, monitor, settings, tray, hotkey.
    void StartServices();
    void OnTrayCommand(TrayIcon::Command command);
    void SetStartAtLogin(bool enabled);
    void ShowStartAtLoginState();
    // Tells the accounts page whether it is on the screen.
    void UpdateOnScreen();
    // Lets go of the hotkey and the key and says the window has closed.
    void Shutdown();
    // Stops and joins both monitor threads, then closes the key. Safe to run twice.
    void StopMonitoring();

    MonitorDeviceAccess& m_access;
    DeviceSession m_session;
    AutoTypeState m_autoType;
    QStackedWidget* m_pageStack = nullptr;
    AccountsPage* m_accountsPage = nullptr;
    KeyInfoPage* m_keyInfoPage = nullptr;
    PinPage* m_pinPage = nullptr;
    HotpSlotPage* m_hotpSlotPage = nullptr;
    FingerprintsPage* m_fingerprintsPage = nullptr;
    InterfacesPage* m_interfacesPage = nullptr;
    std::array<QAction*, kPageCount> m_pageActions{}; // by PageId
    ResizeGrip* m_resize = nullptr;
    SettingsFile m_settings;
    TrayIcon m_tray;
    std::unique_ptr<HotkeyController> m_hotkey;
    std::unique_ptr<KeyService> m_keyService;
    // The management page shown when the key was pulled, shown again when a key comes back.
    PageId m_pageBeforeRemoval = PageId::Accounts;
    bool m_lastMaximised = false; // the last size state, restored by the tray's "Restore"
    bool m_placed = false;
    const StartMode m_startMode;
    AutostartEntry m_autostart;
    QAction* m_startAtLoginTray = nullptr;
    QAction* m_startAtLoginManage = nullptr;
    QLabel* m_openProblem = nullptr;
    ActivationListener* m_activation = nullptr;
};
