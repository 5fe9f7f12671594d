// The global hotkey through the desktop's GlobalShortcuts portal, for native Wayland sessions.
#pragma once

#include "platform/hotkey.h"

#include <QDBusConnection>
#include <QDBusMessage>

// The shortcut's id in the portal session.
inline constexpr char kTypeCodeShortcut[] = "type-code";

// The combination in the form the portal's preferred_trigger takes ("CTRL+ALT+z").
QString portalTrigger(const HotkeyCombination& combination);

// The desktop, not the application, has the last word on the trigger: it may ask the user
// to confirm or change it. activated() fires when the trigger is released (the portal's
// Deactivated), so the keys the user held for it are up before anything is typed.
class PortalGlobalHotkey : public GlobalHotkey
{
    Q_OBJECT
public:
    explicit PortalGlobalHotkey(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalGlobalHotkey() override;

    // Asks the desktop for the combination in a new session and answers true: whether it was
    // granted arrives later, as statusChanged(). The previous session is closed at once.
    bool setCombination(const HotkeyCombination& combination) override;
    void clear() override;

    QString desktopTrigger() const override { return m_desktopTrigger; }
    QString problem() const override;

private slots:
    // The portal's signals, (session, shortcut id, ...) and (session, shortcuts), read from the
    // message itself: a slot with typed parameters was not connected for them.
    void onActivated(const QDBusMessage& signal);
    void onDeactivated(const QDBusMessage& signal);
    void onShortcutsChanged(const QDBusMessage& signal);

private:
    enum class State
    {
        Idle,
        Binding,
        Bound,
        Refused,
        NoPortal,
    };

    void bind(unsigned generation, const QString& session, const HotkeyCombination& combination);
    void listShortcuts(unsigned generation, const QString& session);
    void takeShortcuts(const QVariant& shortcuts);
    // Whether a signal names this session's type-code shortcut.
    bool isTypeCodeOfSession(const QDBusMessage& signal) const;
    void setState(State state);
    void closeSession();

    QDBusConnection m_bus;
    State m_state = State::Idle;
    unsigned m_generation = 0; // answers to an earlier setCombination() or clear() are dropped
    QString m_session;
    QString m_desktopTrigger;
    bool m_held = false;
};
