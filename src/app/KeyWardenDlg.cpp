/*
 * Builds the main window and ties the key monitor, the accounts page, the hotkey and the tray to
 * one shared session. The monitor's threads report through DeviceReady, DeviceRemoved and
 * OpenProblemChanged, which queue the work on m_monitorCalls so that their On... counterparts
 * touch the widgets and the page on the window's thread. The constructor builds the widgets first
 * and calls OnInitDialog last, which starts the monitor; DoModal then runs the event loop that
 * handles the queued calls. On the way out the threads are stopped before the key's handle is
 * closed, and the page is deleted after both.
 */
#include "KeyWardenDlg.h"

#include "AboutDlg.h"
#include "MyCDialogEx.h"
#include "ResizeWnd.h"
#include "TOTPProcess.h"
#include "TopStripDragger.h"
#include "app_paths.h"
#include "art.h"
#include "blocking_call.h"
#include "call_queue.h"
#include "instance_activation.h"
#include "key_access_help.h"
#include "settings_file.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>

CKeyWardenDlg::CKeyWardenDlg(MonitorDeviceAccess& access, AccountStoreDevice& store, QWidget* parent,
                             HotkeyDevices hotkeyDevices, StartMode startMode)
    : QDialog(parent), m_access(access), m_settings(AppPaths::SettingsFilePath()), m_startMode(startMode),
      m_monitor(m_session, access, *this)
{
    setWindowTitle(QStringLiteral("R7M7 TOTP Authenticator"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ArtIcon(ArtId::AppIcon));
    // Must exist before m_monitor.Start() in OnInitDialog, because the monitor's threads post
    // their reports to it.
    m_monitorCalls = new CallQueue(this);

    auto* menuBar = new QMenuBar(this);
    CreateMenu(menuBar);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("pageContainer"));
    // The page is a plain child of the container, not part of a layout, so eventFilter has to pass
    // each resize on to it.
    m_container->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    m_openProblem = new QLabel(this);
    m_openProblem->setObjectName(QStringLiteral("openProblem"));
    m_openProblem->setAccessibleName(QStringLiteral("Why the key cannot be used"));
    m_openProblem->setWordWrap(true);
    m_openProblem->setMargin(8);
    // The commands in it are meant to be copied into a terminal.
    m_openProblem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_openProblem->setStyleSheet(QStringLiteral("background: #fff4d6; color: #3a2a00;"));
    // A hidden widget takes no room in the layout, so the page has the whole window until
    // OnOpenProblemChanged shows the notice.
    m_openProblem->hide();
    layout->addWidget(m_openProblem);
    layout->addWidget(m_container);

    m_accountsPage = new CTOTPProcess(m_session, m_busy, m_autoType, store, m_container);
    // The page's tagged-account bookkeeping runs before every typing, so the code is current;
    // without a key (also while its tiles are still being cleared) nothing is typed.
    m_hotkey = std::make_unique<HotkeyController>(
        std::move(hotkeyDevices), m_settings,
        [this] {
            if (!m_session.KeyConnected()) {
                return std::string();
            }
            m_accountsPage->RefreshAutoTypeCode();
            return m_autoType.CodeToType().toStdString();
        },
        this);
    resize(kInitialSize);
    setMinimumSize(CResizeWnd::kMinWidth, CResizeWnd::kMinHeight);
    new TopStripDragger(this);
    m_resize = new CResizeWnd(this);
    // Last, because it uses the page and m_hotkey and starts the threads that call back into this
    // object.
    OnInitDialog();
}

CKeyWardenDlg::~CKeyWardenDlg()
{
    // After closeEvent this is a second call: the session then holds kNoDevice, so the handle is
    // not closed twice.
    StopMonitoring();
    // The page's worker threads use the state above, so the page goes first.
    delete m_accountsPage;
}

void CKeyWardenDlg::CreateMenu(QMenuBar* menuBar)
{
    QMenu* manage = menuBar->addMenu(QStringLiteral("Manage"));
    QAction* hotkeySetting = manage->addAction(QStringLiteral("Hotkey Setting"));
    hotkeySetting->setData(kHotkeySettingCommand);
    // m_hotkey is created after the menu, so the lambda looks it up when the item is chosen and
    // not while the menu is built.
    connect(hotkeySetting, &QAction::triggered, this, [this] { m_hotkey->RunSettingDialog(); });
    m_startAtLoginManage = manage->addAction(QStringLiteral("Start at login"));
    m_startAtLoginManage->setCheckable(true);
    // Connected to triggered, which only the user's choice emits. The setChecked calls in
    // ShowStartAtLoginState do not emit it, so refreshing the check mark never writes the entry
    // again.
    connect(m_startAtLoginManage, &QAction::triggered, this, &CKeyWardenDlg::SetStartAtLogin);
    connect(manage, &QMenu::aboutToShow, this, &CKeyWardenDlg::ShowStartAtLoginState);
    QAction* exit = manage->addAction(QStringLiteral("Exit"));
    exit->setData(kExitCommand);
    connect(exit, &QAction::triggered, this, [this] { done(IDOK); });

    QMenu* help = menuBar->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("&About this app..."));
    about->setData(kAboutCommand);
    connect(about, &QAction::triggered, this, [this] {
        CAboutDlg box(this);
        box.exec();
    });
}

void CKeyWardenDlg::OnInitDialog()
{
    m_accountsPage->Create();
    m_accountsPage->setGeometry(m_container->rect());
    m_accountsPage->show();
    m_accountsPage->StartTimers();
    UpdateOnScreen(); // not shown yet: the rings wait for the window
    m_monitor.Start();
    // Comes before LoadHotkeySettings at the end of this method, which reads through the same
    // settings object.
    m_settings.WriteDefaultSettings();
    const QString name = QStringLiteral("R7M7 TOTP Authenticator");
    // A start in the tray is meant to go unnoticed: no balloon.
    const QString balloon = m_startMode == StartMode::InTray ? QString() : name;
    m_tray.Create(ArtIcon(ArtId::AppIcon), name, balloon, QString(), QSystemTrayIcon::Information, 10);
    connect(&m_tray, &CSystemTray::command, this, &CKeyWardenDlg::OnTrayCommand);
    m_startAtLoginTray = m_tray.StartAtLoginItem();
    connect(m_startAtLoginTray, &QAction::triggered, this, &CKeyWardenDlg::SetStartAtLogin);
    connect(m_tray.Menu(), &QMenu::aboutToShow, this, &CKeyWardenDlg::ShowStartAtLoginState);
    ShowStartAtLoginState();
    m_hotkey->LoadHotkeySettings();
}

void CKeyWardenDlg::OnTrayCommand(int command)
{
    switch (command) {
    case CSystemTray::CommandRestore:
        Activate();
        break;
    case CSystemTray::CommandHotkeySetting:
        m_hotkey->RunSettingDialog();
        break;
    case CSystemTray::CommandExit:
        done(IDOK);
        break;
    }
}

// Returns IDOK after done(IDOK), as "Exit" does in both menus, and IDCANCEL when the dialog was
// rejected. For a start in the tray exec() cannot be used, because it would show the window; a
// local loop waits for the finished signal instead.
int CKeyWardenDlg::DoModal()
{
    if (m_startMode == StartMode::Shown) {
        return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    }
    // Never unreachable: without a tray to restore it from, the window waits on the taskbar.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
    }
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return result() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Brings the window back from the tray, the taskbar or behind other windows, in the size state it
// last had. A window that was maximised and then minimised still has m_lastMaximised set, so it
// returns maximised.
void CKeyWardenDlg::Activate()
{
    if (m_lastMaximised) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

// The listener is created and connected once. A further call only listens again, so one request
// does not run Activate twice.
bool CKeyWardenDlg::ListenForActivation(const QString& socketPath)
{
    if (m_activation == nullptr) {
        m_activation = new ActivationListener(this);
        connect(m_activation, &ActivationListener::activationRequested, this, &CKeyWardenDlg::Activate);
    }
    return m_activation->Listen(socketPath);
}

void CKeyWardenDlg::SetStartAtLogin(bool enabled)
{
    // The result is not used here: the line below reads the state back from the file, so after a
    // failed write both check marks return to what is really on disk.
    m_autostart.SetEnabled(enabled);
    ShowStartAtLoginState();
}

void CKeyWardenDlg::ShowStartAtLoginState()
{
    const bool enabled = m_autostart.IsEnabled();
    for (QAction* item : {m_startAtLoginTray, m_startAtLoginManage}) {
        if (item != nullptr) {
            item->setChecked(enabled);
        }
    }
}

void CKeyWardenDlg::OpenProblemChanged(int result, const std::string& path)
{
    // Only a notice: the monitor does not wait for the window to show it.
    const QString devicePath = QString::fromStdString(path);
    // The path is captured as a copy, since the lambda runs after this call has returned and the
    // caller's string may be gone.
    m_monitorCalls->Post([this, result, devicePath] { OnOpenProblemChanged(result, devicePath); });
}

// A result of 0 means that the problem is over and takes the notice away; any other value replaces
// its text. The last argument of DescribeOpenFailure tells whether a udev rule is already
// installed.
void CKeyWardenDlg::OnOpenProblemChanged(int result, const QString& devicePath)
{
    if (result == 0) {
        m_openProblem->clear();
        m_openProblem->hide();
        return;
    }
    m_openProblem->setText(QString::fromStdString(
        DescribeOpenFailure(result, devicePath.toStdString(), !InstalledUdevRule().empty())));
    m_openProblem->show();
}

// Holds the monitor's thread until the window has handled the event, so the thread does not run
// ahead of the page. The stop token ends the wait early: StopMonitoring waits for that thread on
// the window's thread, which cannot run queued calls meanwhile.
void CKeyWardenDlg::DeviceReady(int wParam, std::stop_token stop)
{
    CallAndWait(
        *m_monitorCalls, [this, wParam] { OnDeviceReady(wParam); }, stop);
}

void CKeyWardenDlg::DeviceRemoved(std::stop_token stop)
{
    CallAndWait(
        *m_monitorCalls, [this] { OnDeviceRemoved(); }, stop);
}

void CKeyWardenDlg::OnDeviceReady(int wParam)
{
    // Only kKeyArrived reloads the accounts; any other value clears them.
    m_accountsPage->RefreshAccounts(wParam == kKeyArrived ? RefreshMode::Reload : RefreshMode::Clear);
    ShowAccountsPage();
}

void CKeyWardenDlg::ShowAccountsPage()
{
    // Tested here as well as in paintEvent, because the key may go between the queued call and its
    // run.
    if (!m_session.KeyConnected()) {
        return;
    }
    m_accountsPage->show();
    // The page becomes current before its pending refresh runs. This also makes the test in
    // paintEvent false, so repaints stop queueing this method.
    m_session.SetCurrentPage(DeviceSession::kAccountsPage);
    m_accountsPage->RunPendingRefresh();
}

// Empties the session before the page changes, so KeyConnected() no longer lets the hotkey or
// ShowAccountsPage through. The page widget stays visible; only the session's page number moves to
// kNoKeyPage, which lets paintEvent activate the page again for the next key.
void CKeyWardenDlg::OnDeviceRemoved()
{
    m_session.ClearInfo();
    m_accountsPage->show();
    m_session.SetCurrentPage(DeviceSession::kNoKeyPage);
    // Without a key the hotkey has nothing to type.
    m_autoType.ClearValue();
    m_accountsPage->CloseOpenDialog();
}

void CKeyWardenDlg::StopMonitoring()
{
    // Stop waits for both threads to end, so neither can still be using the handle when it is
    // closed below. Keep this order.
    m_monitor.Stop();
    const DeviceHandle device = m_session.CurrentDevice();
    if (device != kNoDevice) {
        m_access.CloseDevice(device);
        m_session.SetCurrentDevice(kNoDevice);
    }
}

void CKeyWardenDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // While minimised the old value is kept, as Activate needs the state from before.
        if (!isMinimized()) {
            m_lastMaximised = isMaximized();
        }
        UpdateOnScreen();
    }
    QDialog::changeEvent(event);
}

void CKeyWardenDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    UpdateOnScreen();
}

void CKeyWardenDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    UpdateOnScreen();
}

void CKeyWardenDlg::UpdateOnScreen()
{
    // Both tests are needed: Qt counts a minimised window as visible.
    m_accountsPage->SetOnScreen(isVisible() && !isMinimized());
}

void CKeyWardenDlg::closeEvent(QCloseEvent* event)
{
    // The hotkey is released before the key is closed. The base class comes last, since it ends
    // the dialog and with it DoModal.
    m_hotkey->Unregister();
    StopMonitoring();
    QDialog::closeEvent(event);
}

void CKeyWardenDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape closes the window.
    if (MyCDialogEx::IsEnterOrEscape(event)) {
        // The event stops here because QDialog's own handler would reject the dialog on Escape.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CKeyWardenDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CImageOperation::DrawStretched(painter, QRect(QPoint(0, -3), size()), ArtId::MainBackground);
    // Every repaint makes the accounts page active again while a key is connected; the page's
    // pending refresh then runs outside the paint.
    if (m_session.KeyConnected() && m_session.CurrentPage() != DeviceSession::kAccountsPage) {
        QMetaObject::invokeMethod(this, &CKeyWardenDlg::ShowAccountsPage, Qt::QueuedConnection);
    }
}

bool CKeyWardenDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The pages follow the container's size.
    if (watched == m_container && event->type() == QEvent::Resize) {
        m_accountsPage->resize(m_container->size());
    }
    // The resize is only observed; the base class decides whether the event goes on, so the
    // container still gets it.
    return QDialog::eventFilter(watched, event);
}
