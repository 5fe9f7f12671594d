/*
 * Runs the hotkey as a chain of asynchronous portal calls: setCombination creates a session, its
 * answer leads to bind, and the answer to that leads to listShortcuts. Each callback carries the
 * generation it was started under and does nothing once clear() has raised m_generation. The
 * portal's signals arrive separately and are matched against m_session. State and trigger changes
 * are announced through statusChanged().
 */
#include "platform/hotkey_portal.h"

#include "platform/portal_request.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>

// The portal's shortcut entries, (sa{sv}): an id and its properties.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;
// Lets a QVariant carry the struct; the D-Bus registration in the constructor also needs it.
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order the writer above puts them, or the signature no longer
// matches.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The trigger_description of the type-code shortcut in a portal's a(sa{sv}) list; empty when
// the list does not name one.
QString typeCodeTrigger(const QDBusArgument& list)
{
    PortalShortcutList shortcuts;
    list >> shortcuts;
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id == QLatin1String(kTypeCodeShortcut)) {
            return shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        }
    }
    return {};
}

} // namespace

// The order is fixed whatever the bits: Control and Alt with 'N' give "CTRL+ALT+n".
QString portalTrigger(const HotkeyCombination& combination)
{
    QStringList parts;
    if (combination.modifiers & HotkeyControl) {
        parts << QStringLiteral("CTRL");
    }
    if (combination.modifiers & HotkeyAlt) {
        parts << QStringLiteral("ALT");
    }
    if (combination.modifiers & HotkeyShift) {
        parts << QStringLiteral("SHIFT");
    }
    parts << QString(QLatin1Char(combination.letter)).toLower();
    return parts.join(QLatin1Char('+'));
}

PortalGlobalHotkey::PortalGlobalHotkey(const QDBusConnection& bus, QObject* parent)
    : GlobalHotkey(parent), m_bus(bus)
{
    // The entry and its list are registered separately, and before any call is made, because
    // QtDBus cannot marshal an unregistered type.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    // Connected once for the object's lifetime rather than per session, so the slots must check
    // which session a signal belongs to.
    m_bus.connect(kPortalService, kPortalPath, kInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    m_bus.connect(kPortalService, kPortalPath, kInterface, QStringLiteral("Deactivated"), this,
                  SLOT(onDeactivated(QDBusMessage)));
    m_bus.connect(kPortalService, kPortalPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalGlobalHotkey::~PortalGlobalHotkey()
{
    closeSession();
}

bool PortalGlobalHotkey::setCombination(const HotkeyCombination& combination)
{
    // A session binds its shortcuts once; a new letter gets a new session.
    clear();
    // Taken after clear() has raised the counter. If that made it 4, this request's answers count
    // until the next clear() makes it 5.
    const unsigned generation = m_generation;
    setState(State::Binding);
    const QVariantMap options{{QStringLiteral("session_handle_token"), portalToken()}};
    callPortal(
        m_bus, kInterface, QStringLiteral("CreateSession"), {}, options,
        [this, generation, combination](PortalResponse response, const QVariantMap& results) {
            // A later setCombination() or clear() has taken over, so this answer must not change
            // its state or session.
            if (generation != m_generation) {
                return;
            }
            if (response != PortalResponse::Success) {
                setState(response == PortalResponse::NoAnswer ? State::NoPortal : State::Refused);
                return;
            }
            // Stored before binding, so closeSession() can close the session even if the bind is
            // refused or still pending.
            m_session = results.value(QStringLiteral("session_handle")).toString();
            bind(generation, m_session, combination);
        },
        this);
    return true;
}

void PortalGlobalHotkey::clear()
{
    // Raised first, so that answers still on their way are already out of date.
    ++m_generation;
    closeSession();
    // A release that arrives after this must not fire for a press seen in the old session.
    m_held = false;
    m_desktopTrigger.clear();
    // Comes last, so listeners to statusChanged() find the old session and trigger already gone.
    setState(State::Idle);
}

QString PortalGlobalHotkey::problem() const
{
    switch (m_state) {
    case State::Binding:
        return tr("Waiting for the desktop to confirm the global shortcut.");
    case State::Refused:
        return tr("The desktop did not grant the global shortcut: the hotkey does nothing. Choose the letter "
                  "again to be asked once more.");
    case State::NoPortal:
        return tr("The desktop's global shortcuts portal did not answer: the hotkey does nothing.");
    case State::Idle:
    case State::Bound:
        break;
    }
    return {};
}

void PortalGlobalHotkey::bind(unsigned generation, const QString& session,
                              const HotkeyCombination& combination)
{
    const PortalShortcutList shortcuts{{QString::fromLatin1(kTypeCodeShortcut),
                                        {{QStringLiteral("description"), tr("Type the one-time code")},
                                         {QStringLiteral("preferred_trigger"), portalTrigger(combination)}}}};
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session)),
                                 QVariant::fromValue(shortcuts), QString()};
    callPortal(
        m_bus, kInterface, QStringLiteral("BindShortcuts"), arguments, {},
        [this, generation, session](PortalResponse response, const QVariantMap& results) {
            // The session may have been replaced while the desktop was asking the user, which can
            // take long.
            if (generation != m_generation) {
                return;
            }
            if (response != PortalResponse::Success) {
                setState(response == PortalResponse::NoAnswer ? State::NoPortal : State::Refused);
                return;
            }
            // Taken before the state changes, so a trigger in the answer is already known when
            // Bound is announced.
            takeShortcuts(results.value(QStringLiteral("shortcuts")));
            setState(State::Bound);
            // The bind's answer may leave the trigger out; the list has the desktop's word.
            listShortcuts(generation, session);
        },
        this);
}

void PortalGlobalHotkey::listShortcuts(unsigned generation, const QString& session)
{
    callPortal(
        m_bus, kInterface, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session))},
        {},
        [this, generation](PortalResponse response, const QVariantMap& results) {
            // A failed listing is not an error: the binding stands, and any trigger already known
            // is kept.
            if (generation == m_generation && response == PortalResponse::Success) {
                takeShortcuts(results.value(QStringLiteral("shortcuts")));
            }
        },
        this);
}

void PortalGlobalHotkey::takeShortcuts(const QVariant& shortcuts)
{
    // A missing "shortcuts" entry gives an invalid QVariant, which ends here.
    if (!shortcuts.canConvert<QDBusArgument>()) {
        return;
    }
    const QString trigger = typeCodeTrigger(shortcuts.value<QDBusArgument>());
    // An empty trigger here means the answer did not name one, so the known one stays.
    // onShortcutsChanged, by contrast, accepts an empty trigger as the new state.
    if (!trigger.isEmpty() && trigger != m_desktopTrigger) {
        m_desktopTrigger = trigger;
        emit statusChanged();
    }
}

bool PortalGlobalHotkey::isTypeCodeOfSession(const QDBusMessage& signal) const
{
    const QVariantList arguments = signal.arguments();
    // The empty check matters because an argument that is not an object path yields an empty path,
    // which would equal an unset m_session.
    return arguments.size() >= 2 && arguments[0].value<QDBusObjectPath>().path() == m_session &&
           !m_session.isEmpty() && arguments[1].toString() == QLatin1String(kTypeCodeShortcut);
}

void PortalGlobalHotkey::onActivated(const QDBusMessage& signal)
{
    if (m_state == State::Bound && isTypeCodeOfSession(signal)) {
        // The press is only noted; activated() waits for the release.
        m_held = true;
    }
}

void PortalGlobalHotkey::onDeactivated(const QDBusMessage& signal)
{
    // A release counts only after a press seen in this session, and clearing m_held makes each
    // press fire at most once.
    if (m_held && isTypeCodeOfSession(signal)) {
        m_held = false;
        emit activated();
    }
}

void PortalGlobalHotkey::onShortcutsChanged(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    // The argument count is tested first because the indexing below relies on it.
    if (arguments.size() < 2 || m_session.isEmpty() ||
        arguments[0].value<QDBusObjectPath>().path() != m_session) {
        return;
    }
    const QString trigger = typeCodeTrigger(arguments[1].value<QDBusArgument>());
    if (trigger != m_desktopTrigger) {
        m_desktopTrigger = trigger;
        emit statusChanged();
    }
}

void PortalGlobalHotkey::setState(State state)
{
    // Setting the same state again stays silent, so clear() on an idle hotkey emits nothing.
    if (state != m_state) {
        m_state = state;
        emit statusChanged();
    }
}

void PortalGlobalHotkey::closeSession()
{
    if (m_session.isEmpty()) {
        return;
    }
    // Sent without waiting for a reply, so neither a new combination nor the destructor blocks on
    // the desktop.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, m_session,
                                                   QStringLiteral("org.freedesktop.portal.Session"),
                                                   QStringLiteral("Close")));
    // Forgetting the handle keeps a second call from closing it again, and late signals of that
    // session no longer match.
    m_session.clear();
}
