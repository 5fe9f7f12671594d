#include "app/tray_icon.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

// Trays that speak StatusNotifier over D-Bus hand messages to the desktop's notifications,
// which place them themselves.
bool trayPlacesMessages()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_menu(QStringLiteral("Tray"))
{
    AddMenuItem(QStringLiteral("Restore"), QStringLiteral("restoreAction"), Command::Restore);
    AddMenuItem(QStringLiteral("Hotkey Setting"), QStringLiteral("hotkeySettingAction"),
                Command::HotkeySetting);
    m_startAtLogin = m_menu.addAction(QStringLiteral("Start at login"));
    m_startAtLogin->setObjectName(QStringLiteral("startAtLoginAction"));
    m_startAtLogin->setCheckable(true);
    AddMenuItem(QStringLiteral("Exit"), QStringLiteral("exitAction"), Command::Exit);
    QAction* restore = m_menu.actions().constFirst();
    // Not every style marks the default item, so it is made bold explicitly.
    QFont bold = restore->font();
    bold.setBold(true);
    restore->setFont(bold);
    m_menu.setDefaultAction(restore);
}

TrayIcon::~TrayIcon()
{
    // The icon goes before the menu it refers to.
    delete m_icon;
}

bool TrayIcon::Create(const QIcon& icon, const QString& tip, const QString& balloonText,
                      const QString& balloonTitle, QSystemTrayIcon::MessageIcon balloonIcon,
                      int balloonTimeoutSeconds)
{
    if (m_icon != nullptr) {
        return false;
    }
    m_icon = new QSystemTrayIcon(icon);
    m_icon->setToolTip(tip.left(kMaxTipLength));
    m_icon->setContextMenu(&m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::HandleIconActivation);
    // Shown even without a notification area: Qt docks the icon as soon as a panel appears,
    // and again whenever the panel restarts.
    m_icon->show();
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available && !balloonText.isEmpty() && CanPlaceMessages()) {
        m_icon->showMessage(balloonTitle.left(kMaxBalloonTitleLength),
                            balloonText.left(kMaxBalloonTextLength), balloonIcon,
                            balloonTimeoutSeconds * 1000);
    }
    return available;
}

bool TrayIcon::CanPlaceMessages() const
{
    if (m_icon == nullptr || !QSystemTrayIcon::supportsMessages()) {
        return false;
    }
    // Elsewhere Qt draws its own balloon at the icon, which it knows only once the panel has
    // placed it; before that the balloon would stand in the screen's corner.
    const QRect placed = m_icon->geometry();
    return trayPlacesMessages() || (!placed.isEmpty() && placed.topLeft() != QPoint(0, 0));
}

void TrayIcon::Notify(const QString& title, const QString& text)
{
    if (m_icon != nullptr && QSystemTrayIcon::isSystemTrayAvailable() && CanPlaceMessages()) {
        m_icon->showMessage(title.left(kMaxBalloonTitleLength), text.left(kMaxBalloonTextLength),
                            QSystemTrayIcon::Warning);
    }
}

void TrayIcon::HandleIconActivation(QSystemTrayIcon::ActivationReason reason)
{
    // Trays that speak the StatusNotifier protocol report a single activation only, never a
    // double-click, so both restore.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
        m_menu.defaultAction()->trigger();
    }
}

void TrayIcon::AddMenuItem(const QString& text, const QString& objectName, Command command)
{
    QAction* action = m_menu.addAction(text);
    action->setObjectName(objectName);
    connect(action, &QAction::triggered, this, [this, command] { emit this->command(command); });
}
