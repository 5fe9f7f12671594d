// The application's only top-level window: it hosts the accounts page, watches for the key
// with two monitor threads, and tells the page when a key arrives or leaves.
#pragma once

#include "app/auto_type_state.h"
#include "app/autostart_entry.h"
#include "app/device_busy.h"
#include "app/device_monitor.h"
#include "app/device_session.h"
#include "app/hotkey_controller.h"
#include "app/settings_file.h"
#include "app/tray_icon.h"
#include "keypages/manage_device.h"

#include <QDialog>

#include <array>

class AccountsPage;
class AccountStoreDevice;
class ActivationListener;
class CallQueue;
class FingerprintsPage;
class HotpSlotPage;
class InterfacesPage;
class KeyInfoPage;
class PinPage;
class QAction;
class QLabel;
class QMenuBar;
class ResizeGrip;

// How the window starts: shown, or in the tray (minimised where the desktop has no tray).
enum class StartMode
{
    Shown,
    InTray,
};

class MainWindow : public QDialog, private DeviceEventSink
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kPageContainerId = 1010;
    // Menu commands.
    static constexpr int kHotkeySettingCommand = 32774;
    static constexpr int kExitCommand = 32772;
    static constexpr int kAboutCommand = 16;
    // Results of DoModal.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    // The window's first size; resizing by its edges keeps it within the resize limits.
    static constexpr QSize kInitialSize{323, 549};

    // hotkeyDevices: the global hotkey and the typer (those of the chosen desktop backend unless a
    // test gives others); manageDevice: what the management pages send to the key.
    MainWindow(MonitorDeviceAccess& access, AccountStoreDevice& store, QWidget* parent = nullptr,
               HotkeyDevices hotkeyDevices = DesktopHotkeyDevices(), StartMode startMode = StartMode::Shown,
               std::shared_ptr<ManageDevice> manageDevice = SystemManageDevice());
    ~MainWindow() override;

    // Shows the window (or puts it in the tray, as the start mode says) and runs it until it
    // closes: IDOK after "Exit", IDCANCEL when closed.
    int DoModal();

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
    // The page with this number (DeviceSession's page numbers); null for one not built.
    QWidget* Page(int number) const;
    // The "Key" menu's item that shows the page with this number.
    QAction* PageAction(int number) const;
    // The page on show.
    int ShownPage() const { return m_shownPage; }
    DeviceSession& Session() { return m_session; }
    DeviceBusy& Busy() { return m_busy; }
    AutoTypeState& AutoType() { return m_autoType; }
    HotkeyController& Hotkey() { return *m_hotkey; }
    TrayIcon& Tray() { return m_tray; }

    // What the monitor's two messages do, on the window's thread.
    void OnDeviceReady(int wParam);
    void OnDeviceRemoved();
    // Makes the accounts page the active one while a key is connected.
    void ShowAccountsPage();
    // Shows the page with this number and hides the others, as the "Key" menu does.
    void ShowPage(int number);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sent by DevicePresenceThread; each returns once the window has handled it.
    void DeviceReady(int wParam, std::stop_token stop) override;
    void DeviceRemoved(std::stop_token stop) override;
    void OpenProblemChanged(int result, const std::string& path) override;

    void CreateMenu(QMenuBar* menuBar);
    void CreateKeyMenu(QMenuBar* menuBar);
    // Which pages the "Key" menu offers for the key attached (or for none).
    void UpdatePageActions();
    void OnInitDialog();
    void OnTrayCommand(int command);
    void SetStartAtLogin(bool enabled);
    void ShowStartAtLoginState();
    // Tells the accounts page whether it is on the screen.
    void UpdateOnScreen();
    // Stops and joins both monitor threads, then closes the key. Safe to run twice.
    void StopMonitoring();

    MonitorDeviceAccess& m_access;
    DeviceSession m_session;
    DeviceBusy m_busy;
    AutoTypeState m_autoType;
    CallQueue* m_monitorCalls = nullptr; // what the monitor threads send the window
    QWidget* m_container = nullptr;
    AccountsPage* m_accountsPage = nullptr;
    KeyInfoPage* m_keyInfoPage = nullptr;
    PinPage* m_pinPage = nullptr;
    HotpSlotPage* m_hotpSlotPage = nullptr;
    FingerprintsPage* m_fingerprintsPage = nullptr;
    InterfacesPage* m_interfacesPage = nullptr;
    std::array<QWidget*, DeviceSession::kAccountsPage> m_pages{}; // by page number - 1
    std::array<QAction*, DeviceSession::kAccountsPage> m_pageActions{}; // by page number - 1
    int m_shownPage = DeviceSession::kAccountsPage;
    ResizeGrip* m_resize = nullptr;
    SettingsFile m_settings;
    TrayIcon m_tray;
    std::unique_ptr<HotkeyController> m_hotkey;
    bool m_lastMaximised = false; // the last size state, restored by the tray's "Restore"
    const StartMode m_startMode;
    AutostartEntry m_autostart;
    QAction* m_startAtLoginTray = nullptr;
    QAction* m_startAtLoginManage = nullptr;
    QLabel* m_openProblem = nullptr;
    ActivationListener* m_activation = nullptr;
    DeviceMonitor m_monitor;
};
