// The notification-area icon: tip, start-up balloon, the "Tray" menu and double-click as Restore.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

// Owned by the main window, which carries out the commands the icon sends. The menu exists
// whether or not the desktop has a notification area, so the commands stay one code path.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    // What the menu's items ask of the window.
    enum class Command
    {
        Restore,
        HotkeySetting,
        Exit,
    };
    Q_ENUM(Command)

    // Texts longer than the notification area takes are cut to these lengths.
    static constexpr int kMaxTipLength = 127;
    static constexpr int kMaxBalloonTextLength = 255;
    static constexpr int kMaxBalloonTitleLength = 63;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon with its tip and, when balloonText is not empty and the balloon can stand
    // at the icon (CanPlaceMessages), a balloon for balloonTimeoutSeconds. Returns false where the desktop
    // has no notification area now; the application carries on without it, and the icon appears should a
    // panel start later.
    bool Create(const QIcon& icon, const QString& tip, const QString& balloonText,
                const QString& balloonTitle, QSystemTrayIcon::MessageIcon balloonIcon,
                int balloonTimeoutSeconds);

    // The icon's menu, "Tray": "Restore" (the default item), "Hotkey Setting", "Start at login",
    // "Exit".
    QMenu* Menu() { return &m_menu; }
    // The check item "Start at login"; its owner decides what it means and when it is checked.
    QAction* StartAtLoginItem() { return m_startAtLogin; }

    // A notification from the icon, where the desktop shows them at the icon; nothing otherwise.
    void Notify(const QString& title, const QString& text);
    // Whether a message would appear at the icon: through the desktop's notifications on a
    // StatusNotifier tray, or as Qt's balloon beside an icon the panel has placed.
    bool CanPlaceMessages() const;

    // The icon's mouse events: a double-click is the menu's default item; others do nothing
    // (the menu itself opens on a right-click).
    void HandleIconActivation(QSystemTrayIcon::ActivationReason reason);

signals:
    void command(TrayIcon::Command command);

private:
    void AddMenuItem(const QString& text, const QString& objectName, Command command);

    QMenu m_menu;
    QAction* m_startAtLogin = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
};
