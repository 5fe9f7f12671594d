// Typing through the desktop's RemoteDesktop portal: a keyboard-only session the user allows.
#pragma once

#include "platform/portal_request.h"
#include "platform/portal_token_file.h"
#include "platform/typing.h"

#include <QDBusConnection>
#include <QObject>

// The session is started by prepare() and lives until the desktop ends it. The permission is
// asked to persist; the desktop's restore token is kept in `tokens` and offered next time.
class PortalTyper : public QObject, public Typer
{
    Q_OBJECT
public:
    PortalTyper(const QDBusConnection& bus, PortalTokenFile tokens, QObject* parent = nullptr);
    ~PortalTyper() override;

    // Sends each character as its keysym, pressed and released, then Return when planned.
    // Types nothing and answers false until the desktop has allowed the session.
    bool type(const TypingPlan& plan) override;
    // Starts a session unless one is running or being asked for.
    void prepare() override;
    QString problem() const override;
    void onProblemChanged(std::function<void()> listener) override { m_listener = std::move(listener); }

private slots:
    void onSessionClosed();

private:
    enum class State
    {
        NotAsked,
        Asking,
        Allowed,
        Refused,
        NoKeyboard, // allowed, but without a keyboard device
        NoPortal,
        Ended, // the desktop closed the session
    };

    void selectDevices(const QString& session);
    void start(const QString& session);
    void fail(PortalResponse response);
    void setState(State state);
    void sendKeysym(int keysym, bool pressed);
    void closeSession();

    QDBusConnection m_bus;
    PortalTokenFile m_tokens;
    State m_state = State::NotAsked;
    QString m_session;
    std::function<void()> m_listener;
};
