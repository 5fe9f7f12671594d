/*
 * Asks the RemoteDesktop portal for a keyboard session and sends key strokes through it. prepare()
 * begins a chain of asynchronous calls, CreateSession, SelectDevices and Start, where the handler
 * of one reply makes the next call and fail() ends the chain when a reply is not a success.
 * m_session names the session in use and m_state records how far the chain got; type() sends only
 * in the Allowed state. State changes go through setState(), which tells the listener.
 */
#include "platform/typing_portal.h"

#include "platform/typing_keymap.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// Used both as the device type asked for in SelectDevices and as the bit tested in the devices
// that Start reports.
constexpr unsigned kKeyboardDevice = 1;
constexpr unsigned kPersistUntilRevoked = 2;
constexpr int kReturnKeysym = 0xff0d;

// The portal expects the session as a D-Bus object path; a bare QString would be sent as a string,
// which is a different D-Bus type.
QVariant sessionPath(const QString& session)
{
    return QVariant::fromValue(QDBusObjectPath(session));
}

} // namespace

PortalTyper::PortalTyper(const QDBusConnection& bus, PortalTokenFile tokens, QObject* parent)
    : QObject(parent), m_bus(bus), m_tokens(std::move(tokens))
{}

PortalTyper::~PortalTyper()
{
    closeSession();
}

// True means that the strokes were handed to the bus, not that they arrived: sendKeysym() does not
// wait for a reply.
bool PortalTyper::type(const TypingPlan& plan)
{
    if (m_state != State::Allowed) {
        return false;
    }
    for (const TypedKey& key : plan) {
        // The hotkey is reported only once released: there is no held modifier to let go of.
        if (key.kind == TypedKeyKind::ReleaseHotkeyModifiers) {
            continue;
        }
        const int keysym = key.kind == TypedKeyKind::Return
                               ? kReturnKeysym
                               : static_cast<int>(keysymForCharacter(key.character));
        sendKeysym(keysym, true);
        sendKeysym(keysym, false);
    }
    return true;
}

void PortalTyper::prepare()
{
    // A second chain beside a pending or allowed one would ask the user again. After a refusal or
    // an ended session the call goes through and starts afresh.
    if (m_state == State::Asking || m_state == State::Allowed) {
        return;
    }
    // Set before the call, so that another prepare() during the wait returns early.
    setState(State::Asking);
    const QVariantMap options{{QStringLiteral("session_handle_token"), portalToken()}};
    callPortal(
        m_bus, kInterface, QStringLiteral("CreateSession"), {}, options,
        [this](PortalResponse response, const QVariantMap& results) {
            if (response != PortalResponse::Success) {
                fail(response);
                return;
            }
            m_session = results.value(QStringLiteral("session_handle")).toString();
            // The session's path is known only from this reply. Subscribing before the next step
            // lets a session that ends during the consent dialog be noticed too.
            m_bus.connect(kPortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                          QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
            selectDevices(m_session);
        },
        this);
}

QString PortalTyper::problem() const
{
    switch (m_state) {
    case State::NotAsked:
        return tr("Typing has not been set up: choose a letter to enable the hotkey.");
    case State::Asking:
        return tr("Waiting for the desktop to allow this application to type; until then a press types "
                  "nothing.");
    case State::Refused:
        return tr("The desktop did not allow this application to type, so a press types nothing. Choose the "
                  "letter again to be asked once more.");
    case State::NoKeyboard:
        return tr("The desktop allowed a session without the keyboard, so a press types nothing.");
    case State::NoPortal:
        return tr("The desktop's remote desktop portal did not answer, so a press types nothing.");
    case State::Ended:
        return tr("The desktop ended the typing session; choose the letter again to start a new one.");
    case State::Allowed:
        break;
    }
    return {};
}

void PortalTyper::selectDevices(const QString& session)
{
    QVariantMap options{{QStringLiteral("types"), kKeyboardDevice},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    if (const QString token = m_tokens.read(); !token.isEmpty()) {
        options.insert(QStringLiteral("restore_token"), token);
    }
    callPortal(
        m_bus, kInterface, QStringLiteral("SelectDevices"), {sessionPath(session)}, options,
        [this, session](PortalResponse response, const QVariantMap&) {
            // The session may have ended while this request was pending. onSessionClosed() clears
            // m_session, so a late reply no longer matches and cannot overwrite the Ended state or
            // carry on with a dead session.
            if (session != m_session) {
                return;
            }
            if (response != PortalResponse::Success) {
                fail(response);
                return;
            }
            start(session);
        },
        this);
}

void PortalTyper::start(const QString& session)
{
    callPortal(
        m_bus, kInterface, QStringLiteral("Start"), {sessionPath(session), QString()}, {},
        [this, session](PortalResponse response, const QVariantMap& results) {
            if (session != m_session) {
                return;
            }
            if (response != PortalResponse::Success) {
                fail(response);
                return;
            }
            // A token is good for one restore: the new one replaces it (none: nothing to keep).
            m_tokens.write(results.value(QStringLiteral("restore_token")).toString());
            // A missing entry reads as 0 and so counts as no keyboard.
            const unsigned devices = results.value(QStringLiteral("devices")).toUInt();
            setState(devices & kKeyboardDevice ? State::Allowed : State::NoKeyboard);
        },
        this);
}

// The session is closed before the state changes, so a listener that runs from setState() finds
// m_session already empty. When CreateSession itself failed there may be no session, and
// closeSession() then does nothing.
void PortalTyper::fail(PortalResponse response)
{
    closeSession();
    setState(response == PortalResponse::NoAnswer ? State::NoPortal : State::Refused);
}

void PortalTyper::onSessionClosed()
{
    // The session is already gone on the desktop's side, so no Close is sent. The subscription is
    // found by its path, which is why m_session is cleared only afterwards.
    m_bus.disconnect(kPortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                     QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    m_session.clear();
    setState(State::Ended);
}

void PortalTyper::setState(State state)
{
    if (state != m_state) {
        // Stored before the listener runs, so that problem() called from it gives the new text.
        // Setting the same state again stays silent.
        m_state = state;
        if (m_listener) {
            m_listener();
        }
    }
}

void PortalTyper::sendKeysym(int keysym, bool pressed)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kInterface,
                                                          QStringLiteral("NotifyKeyboardKeysym"));
    // The order and the types are part of the portal's signature: session path, options, signed
    // keysym, unsigned state with 1 for pressed and 0 for released.
    message << sessionPath(m_session) << QVariantMap() << keysym << static_cast<unsigned>(pressed ? 1 : 0);
    // Calls from one connection arrive in the order they were sent.
    m_bus.asyncCall(message);
}

void PortalTyper::closeSession()
{
    if (m_session.isEmpty()) {
        return;
    }
    // Unsubscribed before Close is sent: a Closed signal answering our own call would otherwise
    // reach onSessionClosed() and replace the state set by fail() with Ended.
    m_bus.disconnect(kPortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                     QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    m_bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, m_session,
                                                   QStringLiteral("org.freedesktop.portal.Session"),
                                                   QStringLiteral("Close")));
    m_session.clear();
}
