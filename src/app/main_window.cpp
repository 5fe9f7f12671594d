/*
 * Ties the key's state to the window: KeyService signals that a key arrived, left or failed to
 * open, and the handlers here enable menu items, refresh or clear the pages and choose the one
 * shown. The constructor builds the key service, the pages and the hotkey, then StartServices
 * starts the watching and the tray. The pages share the session by reference and their worker
 * threads use it, so the destructor stops the watching and deletes the pages while the members are
 * still alive. Closing and exiting both lead to Shutdown, which releases the hotkey and the key
 * before it emits closed().
 */
#include "app/main_window.h"

#include "accounts/accounts_page.h"
#include "app/about_dialog.h"
#include "keyaccess/key_access_help.h"
#include "keypages/fingerprints_page.h"
#include "keypages/hotp_slot_page.h"
#include "keypages/interfaces_page.h"
#include "keypages/key_info_page.h"
#include "keypages/pin_page.h"
#include "platform/app_paths.h"
#include "platform/instance_activation.h"
#include "platform/settings_file.h"
#include "ui/art/art.h"
#include "ui/resize_grip.h"
#include "ui/skinned_dialog.h"
#include "ui/top_strip_dragger.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

// The order of construction matters: the key service exists before the pages that take a reference
// to it, the pages exist before the hotkey whose code source calls the accounts page, and
// StartServices comes last because it uses all of them.
MainWindow::MainWindow(MonitorDeviceAccess& access, AccountStoreDevice& store, QWidget* parent,
                       HotkeyDevices hotkeyDevices, StartMode startMode,
                       std::shared_ptr<ManageDevice> manageDevice)
    : QMainWindow(parent), m_access(access), m_settings(AppPaths::SettingsFilePath()), m_startMode(startMode)
{
    setWindowTitle(QStringLiteral("R7M7 TOTP Authenticator"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ArtIcon(ArtId::AppIcon));

    auto* menuBar = new QMenuBar(this);
    setMenuBar(menuBar);
    // Comes before CreateKeyMenu, which finds its place among the menus added here.
    CreateMenu(menuBar);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    m_pageStack = new QStackedWidget(central);
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_openProblem = new QLabel(central);
    m_openProblem->setObjectName(QStringLiteral("openProblem"));
    m_openProblem->setAccessibleName(QStringLiteral("Why the key cannot be used"));
    m_openProblem->setWordWrap(true);
    m_openProblem->setMargin(8);
    // The commands in it are meant to be copied into a terminal.
    m_openProblem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_openProblem->setStyleSheet(QStringLiteral("background: #fff4d6; color: #3a2a00;"));
    m_openProblem->hide();
    layout->addWidget(m_openProblem);
    layout->addWidget(m_pageStack);

    // The callback reads the session at each call, so the service gets the handle current at that
    // moment and not the one from start-up.
    m_keyService = std::make_unique<KeyService>([this] { return m_session.CurrentDevice(); });
    connect(m_keyService.get(), &KeyService::keyArrived, this, &MainWindow::OnKeyArrived);
    connect(m_keyService.get(), &KeyService::keyRemoved, this, &MainWindow::OnKeyRemoved);
    connect(m_keyService.get(), &KeyService::openProblemChanged, this, &MainWindow::OnOpenProblemChanged);
    m_keyInfoPage = new KeyInfoPage(m_session, m_autoType, m_pageStack);
    m_pinPage = new PinPage(m_session, *m_keyService, manageDevice, m_pageStack);
    m_hotpSlotPage = new HotpSlotPage(m_session, *m_keyService, manageDevice, m_pageStack);
    m_fingerprintsPage = new FingerprintsPage(m_session, *m_keyService, manageDevice, m_pageStack);
    m_interfacesPage = new InterfacesPage(m_session, *m_keyService, manageDevice, m_pageStack);
    m_accountsPage = new AccountsPage(m_session, m_autoType, store, *m_keyService, m_pageStack);
    // In PageId order, so a page's id is its index in the stack.
    for (QWidget* page :
         std::initializer_list<QWidget*>{m_accountsPage, m_keyInfoPage, m_pinPage, m_fingerprintsPage,
                                         m_hotpSlotPage, m_interfacesPage}) {
        m_pageStack->addWidget(page);
    }
    CreateKeyMenu(menuBar);
    // The page's tagged-account bookkeeping runs on every press, so the code typed is current.
    m_hotkey = std::make_unique<HotkeyController>(
        std::move(hotkeyDevices), m_settings,
        [this] {
            // Without a key (also while its tiles are still being cleared) nothing is typed.
            if (!m_session.KeyConnected()) {
                return QtFuture::makeReadyFuture(std::string());
            }
            return m_accountsPage->CodeForHotkey();
        },
        this);
    connect(m_hotkey.get(), &HotkeyController::pressTypedNothing, this,
            [this](const QString& reason) { m_tray.Notify(windowTitle(), reason); });
    resize(kInitialSize);
    setMinimumSize(ResizeGrip::kMinWidth, ResizeGrip::kMinHeight);
    new TopStripDragger(this);
    m_resize = new ResizeGrip(this);
    StartServices();
}

MainWindow::~MainWindow()
{
    // Comes first because it calls through m_keyService, which is reset next.
    StopMonitoring();
    // Requests still queued for the key go with the service, before the pages they would answer.
    m_keyService.reset();
    // The pages' worker threads use the state above, so the pages go first.
    while (QWidget* page = m_pageStack->widget(0)) {
        // Deleting a page also takes it out of the stack, so widget(0) moves on to the next one
        // until it is null. Left to the base class, the pages would be deleted only after
        // m_session and the other members were gone.
        delete page;
    }
}

QWidget* MainWindow::Page(PageId page) const
{
    return m_pageStack->widget(int(page));
}

QAction* MainWindow::PageAction(PageId page) const
{
    return m_pageActions[std::size_t(page)];
}

MainWindow::PageId MainWindow::ShownPage() const
{
    return PageId(m_pageStack->currentIndex());
}

void MainWindow::CreateKeyMenu(QMenuBar* menuBar)
{
    // In PageId order.
    static constexpr const char* kItemTexts[kPageCount] = {"Accounts",     "Key information", "PIN",
                                                           "Fingerprints", "HOTP slot",       "Interfaces"};
    QMenu* key = new QMenu(QStringLiteral("Key"), menuBar);
    for (int index = 0; index < kPageCount; ++index) {
        QAction* action = key->addAction(QString::fromLatin1(kItemTexts[index]));
        // The digit key codes are consecutive: index 0 gives Ctrl+1 for Accounts, index 5 gives
        // Ctrl+6 for Interfaces.
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, index] { ShowPage(PageId(index)); });
        m_pageActions[index] = action;
        addAction(action); // the shortcut works while the menu is closed
    }
    // Beside "Manage": before whatever menu follows it.
    const QList<QAction*> menus = menuBar->actions();
    // With Manage and Help in the bar, at(1) is Help, so Key lands between them. A null position
    // appends the menu at the end.
    menuBar->insertMenu(menus.size() > 1 ? menus.at(1) : nullptr, key);
    UpdatePageActions();
}

// A pathLength of 0 in the session's info means no key. Accounts and KeyInfo stay enabled even
// then; a connected key without a fingerprint sensor leaves only Fingerprints disabled. ShowPage
// refuses disabled pages, so this must run whenever the key's state changes.
void MainWindow::UpdatePageActions()
{
    const DeviceInfo info = m_session.Info();
    const bool connected = info.pathLength != 0;
    for (int index = 0; index < kPageCount; ++index) {
        bool enabled = true;
        switch (PageId(index)) {
        case PageId::Pin:
        case PageId::HotpSlot:
        case PageId::Interfaces:
            enabled = connected;
            break;
        case PageId::Fingerprints:
            enabled = connected && info.fingerprintSensor != 0;
            break;
        case PageId::Accounts:
        case PageId::KeyInfo:
            break;
        }
        m_pageActions[index]->setEnabled(enabled);
    }
}

// Does nothing for a page whose menu item is disabled, so a caller reacting to a key change has to
// update the items first. The page becomes current before it gets the focus and loads its content.
void MainWindow::ShowPage(PageId page)
{
    if (!PageAction(page)->isEnabled()) {
        return;
    }
    QWidget* shown = Page(page);
    m_pageStack->setCurrentWidget(shown);
    if (page != PageId::Accounts) {
        // Keyboard users start on the page's first control.
        for (QWidget* next = shown->nextInFocusChain(); next != shown; next = next->nextInFocusChain()) {
            if (shown->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
                next->isVisibleTo(shown) && next->isEnabled()) {
                next->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    m_accountsPage->SetActive(page == PageId::Accounts);
    switch (page) {
    case PageId::Accounts:
        m_accountsPage->RunPendingRefresh();
        break;
    case PageId::KeyInfo:
        m_keyInfoPage->ShowPresence();
        break;
    case PageId::Pin:
        m_pinPage->RefreshFromDevice();
        break;
    case PageId::HotpSlot:
        m_hotpSlotPage->RefreshFromDevice();
        break;
    // These two load nothing when shown: ShowKeyState brings them up to date when a key arrives or
    // leaves, and the interfaces page also follows the window's expose events.
    case PageId::Fingerprints:
    case PageId::Interfaces:
        break;
    }
}

void MainWindow::CreateMenu(QMenuBar* menuBar)
{
    QMenu* manage = menuBar->addMenu(QStringLiteral("Manage"));
    QAction* hotkeySetting = manage->addAction(QStringLiteral("Hotkey Setting"));
    hotkeySetting->setObjectName(QStringLiteral("hotkeySettingAction"));
    // m_hotkey is still null when the menu is built; it is used only once the item is chosen.
    connect(hotkeySetting, &QAction::triggered, this, [this] { m_hotkey->RunSettingDialog(); });
    m_startAtLoginManage = manage->addAction(QStringLiteral("Start at login"));
    m_startAtLoginManage->setCheckable(true);
    connect(m_startAtLoginManage, &QAction::triggered, this, &MainWindow::SetStartAtLogin);
    // The check mark is read afresh each time the menu opens, so a change to the entry made
    // elsewhere shows up.
    connect(manage, &QMenu::aboutToShow, this, &MainWindow::ShowStartAtLoginState);
    QAction* exit = manage->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("exitAction"));
    connect(exit, &QAction::triggered, this, &MainWindow::Exit);

    QMenu* help = menuBar->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("&About this app..."));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog box(this);
        box.exec();
    });
}

void MainWindow::StartServices()
{
    // Switches the stack directly instead of through ShowPage, so the page is not marked active
    // here; that follows when a key arrives.
    m_pageStack->setCurrentWidget(m_accountsPage);
    m_accountsPage->StartTimers();
    UpdateOnScreen(); // not shown yet: the rings wait for the window
    m_keyService->StartWatching(m_session, m_access);
    m_settings.WriteDefaultSettings();
    const QString name = QStringLiteral("R7M7 TOTP Authenticator");
    // A start in the tray is meant to go unnoticed: no balloon.
    const QString balloon = m_startMode == StartMode::InTray ? QString() : name;
    m_tray.Create(ArtIcon(ArtId::AppIcon), name, balloon, QString(), QSystemTrayIcon::Information, 10);
    connect(&m_tray, &TrayIcon::command, this, &MainWindow::OnTrayCommand);
    // Asked for only after Create. Until this line m_startAtLoginTray is null, which
    // ShowStartAtLoginState allows for.
    m_startAtLoginTray = m_tray.StartAtLoginItem();
    connect(m_startAtLoginTray, &QAction::triggered, this, &MainWindow::SetStartAtLogin);
    connect(m_tray.Menu(), &QMenu::aboutToShow, this, &MainWindow::ShowStartAtLoginState);
    ShowStartAtLoginState();
    // Reads the settings file, so it runs after WriteDefaultSettings.
    m_hotkey->LoadHotkeySettings();
}

void MainWindow::OnTrayCommand(TrayIcon::Command command)
{
    switch (command) {
    case TrayIcon::Command::Restore:
        Activate();
        break;
    case TrayIcon::Command::HotkeySetting:
        m_hotkey->RunSettingDialog();
        break;
    case TrayIcon::Command::Exit:
        Exit();
        break;
    }
}

// For a tray start on a desktop with a tray neither branch runs, and the window stays hidden until
// Activate shows it.
void MainWindow::Start()
{
    if (m_startMode == StartMode::Shown) {
        show();
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Never unreachable: without a tray to restore it from, the window waits on the taskbar.
        showMinimized();
    }
}

void MainWindow::Activate()
{
    if (m_lastMaximised) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

bool MainWindow::ListenForActivation(const QString& socketPath)
{
    // The listener is created and connected once. Connecting again on a repeated call would run
    // Activate twice for each request.
    if (m_activation == nullptr) {
        m_activation = new ActivationListener(this);
        connect(m_activation, &ActivationListener::activationRequested, this, &MainWindow::Activate);
    }
    return m_activation->Listen(socketPath);
}

void MainWindow::SetStartAtLogin(bool enabled)
{
    m_autostart.SetEnabled(enabled);
    // The click has already toggled the item, so the real state is read back: if the entry could
    // not be changed, the check mark returns to what it was.
    ShowStartAtLoginState();
}

void MainWindow::ShowStartAtLoginState()
{
    const bool enabled = m_autostart.IsEnabled();
    for (QAction* item : {m_startAtLoginTray, m_startAtLoginManage}) {
        if (item != nullptr) {
            // setChecked emits toggled but not triggered, so this does not call SetStartAtLogin
            // again.
            item->setChecked(enabled);
        }
    }
}

void MainWindow::OnOpenProblemChanged(int result, const QString& devicePath)
{
    // Result 0 means there is no problem to report, and the banner goes away.
    if (result == 0) {
        m_openProblem->clear();
        m_openProblem->hide();
        return;
    }
    // The last argument says whether a udev rule is installed. It is looked up at each report, so
    // a rule added since the last one counts.
    m_openProblem->setText(QString::fromStdString(
        DescribeOpenFailure(result, devicePath.toStdString(), !InstalledUdevRule().empty())));
    m_openProblem->show();
}

void MainWindow::OnKeyArrived()
{
    m_accountsPage->RefreshAccounts(RefreshMode::Reload);
    // Has to run before the isEnabled test below: the removal disabled the management items, and
    // with that old state the remembered page would be refused.
    ShowKeyState();
    // A key plugged back returns to the management page it left (its reset, for one, is
    // possible only in the first seconds after plug-in); the page reloads as it is shown.
    const PageId page = std::exchange(m_pageBeforeRemoval, PageId::Accounts);
    // The exchange has already reset the memory, so a page is restored only once. If Fingerprints
    // was left and the key now attached has no sensor, its item is disabled and the accounts page
    // shows instead.
    if (page != PageId::Accounts && PageAction(page)->isEnabled()) {
        ShowPage(page);
    } else {
        ShowAccountsPage();
    }
}

// Runs for arrival and removal alike, so the hotp slot page's OnKeyArrived is also called when a
// key has left.
void MainWindow::ShowKeyState()
{
    UpdatePageActions();
    m_keyInfoPage->RefreshFromDevice();
    m_pinPage->RefreshFromDevice();
    m_hotpSlotPage->OnKeyArrived();
    m_fingerprintsPage->RefreshFromDevice();
    m_interfacesPage->DiscardPendingChoices();
}

void MainWindow::ShowAccountsPage()
{
    // The Accounts item is always enabled, so ShowPage would not stop a call made without a key.
    if (!m_session.KeyConnected()) {
        return;
    }
    ShowPage(PageId::Accounts);
}

void MainWindow::OnKeyRemoved()
{
    // Read before the stack switches below. After that switch Accounts is the shown page, so a
    // repeated removal does not overwrite the remembered one.
    if (ShownPage() != PageId::Accounts) {
        m_pageBeforeRemoval = ShownPage();
    }
    UpdatePageActions();
    // Without a key the accounts page shows, asking for one, but is not the active page.
    m_pageStack->setCurrentWidget(m_accountsPage);
    m_accountsPage->SetActive(false);
    // The no-key view; without a key the hotkey has nothing to type.
    m_keyInfoPage->ShowPresence();
    m_pinPage->CloseOpenDialog();
    m_hotpSlotPage->CloseOpenDialog();
    m_fingerprintsPage->CloseOpenDialog();
    m_interfacesPage->CloseOpenDialog();
    m_accountsPage->CloseOpenDialog();
    m_accountsPage->RefreshAccounts(RefreshMode::Clear);
    ShowKeyState();
}

void MainWindow::StopMonitoring()
{
    // The monitor threads must have ended before the handle they may be using is closed.
    m_keyService->StopWatching();
    const DeviceHandle device = m_session.CurrentDevice();
    if (device != kNoDevice) {
        m_access.CloseDevice(device);
        // Makes a second call skip CloseDevice: Shutdown and the destructor both come through
        // here, and the handle is closed once.
        m_session.SetCurrentDevice(kNoDevice);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, such as a restore, and must not move the
    // window. Later shows keep the place the user gave it.
    if (!m_placed && !event->spontaneous()) {
        // The first time, the middle of the screen, where the window has always opened.
        m_placed = true;
        if (const QScreen* shownOn = screen()) {
            // On a 1920x1040 area at the origin the centre is (959, 519), and that of the 323x549
            // window is (161, 274), so it moves to (798, 245).
            move(shownOn->availableGeometry().center() - rect().center());
        }
    }
    QMainWindow::showEvent(event);
    // Exposes come from the window system only (being uncovered, restored), never from a
    // control's own repaint.
    if (QWindow* window = windowHandle()) {
        // The native window handle may not exist before the first show, so the filter is installed
        // here. Removing it first keeps a single filter however often the window is shown.
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
    UpdateOnScreen();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // The minimised state is skipped so that the size state before it is kept: a window
        // maximised and then minimised comes back maximised from Activate.
        if (!isMinimized()) {
            m_lastMaximised = isMaximized();
        }
        UpdateOnScreen();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    UpdateOnScreen();
}

void MainWindow::UpdateOnScreen()
{
    // A minimised window still counts as visible in Qt, so both conditions are needed.
    m_accountsPage->SetOnScreen(isVisible() && !isMinimized());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    Shutdown();
}

// Either way Shutdown runs: close() reaches it through closeEvent, a hidden window calls it
// directly. A minimised window counts as visible and takes the first way.
void MainWindow::Exit()
{
    // A window that is not on the screen (waiting in the tray) gets no close event.
    if (isVisible()) {
        close();
    } else {
        Shutdown();
    }
}

void MainWindow::Shutdown()
{
    // The hotkey goes first, so that no new press asks for a code while the key is being closed.
    m_hotkey->Unregister();
    StopMonitoring();
    emit closed();
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The picture starts 3 pixels above the window, so its top three rows are cut off.
    ArtDrawing::DrawStretched(painter, QRect(QPoint(0, -3), size()), ArtId::MainBackground);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window shown again after being covered or minimised: the interfaces page shows the
    // key's state again.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        m_interfacesPage->DiscardPendingChoices();
    }
    // The event is only observed here; passing it on lets the window handle its expose as usual.
    return QMainWindow::eventFilter(watched, event);
}
