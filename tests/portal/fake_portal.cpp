/*
 * Runs a dbus-daemon and a scripted portal as child processes, and lets a test steer and question
 * that portal over D-Bus. The daemon prints its address, which is then used both for this
 * process's connections and for the portal's command line, so the bus has to be up before the
 * portal is created. The queries and commands go through control(), a blocking call on a
 * connection the portal object keeps for itself; the queries unpack the first argument of the
 * reply.
 */
#include "fake_portal.h"

#include "support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

#include <atomic>

namespace {

// Numbers the prefix from one counter shared by the whole process: if the first two calls pass "a"
// and "b", they give "a-1" and "b-2".
QString uniqueName(const char* prefix)
{
    static std::atomic<int> next{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++next);
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    // With --nofork the daemon stays the child process that the destructor terminates, and
    // --print-address=1 sends the address to standard output, where it is read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=/tmp")});
    if (!m_daemon.waitForStarted(5000)) {
        // The address stays empty, which is what isReady() reports as a failure.
        return;
    }
    // One limit of five seconds for the whole line: output without a line end goes round again
    // with only the time left. A timeout or the daemon's exit ends the loop too.
    QDeadlineTimer deadline(5000);
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

// Qt keeps named connections open until they are disconnected by name, so they are closed here,
// before the daemon goes away.
PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString& name : std::as_const(m_connections)) {
        QDBusConnection::disconnectFromBus(name);
    }
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

QDBusConnection PrivateSessionBus::connect(const QString& name)
{
    // Qt hands back an open connection of the same name, even one to an earlier bus.
    m_connections << uniqueName(qPrintable(name));
    // The name just added, which the destructor needs to close this connection.
    return QDBusConnection::connectToBus(m_address, m_connections.constLast());
}

FakePortal::FakePortal(PrivateSessionBus& bus, const QStringList& arguments)
    : m_bus(bus.connect(QStringLiteral("fake-portal-control")))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(
        QStringLiteral(FAKE_PORTAL_PYTHON),
        QStringList{QStringLiteral(FAKE_PORTAL_SCRIPT), QStringLiteral("--address"), bus.address()} +
            arguments);
    // A started process is not enough: the script is usable only once it owns the portal's name on
    // the bus, so that is polled for.
    m_ready =
        m_process.waitForStarted(5000) && WaitUntil([this] {
            return m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"));
        });
}

FakePortal::~FakePortal()
{
    m_process.terminate();
    m_process.waitForFinished(5000);
}

// Blocks until the portal has replied, so consecutive commands reach it in the order they were
// made.
QDBusMessage FakePortal::control(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("test.keywarden.FakePortal"), method);
    message.setArguments(arguments);
    return m_bus.call(message);
}

QStringList FakePortal::calls()
{
    return control(QStringLiteral("Calls")).arguments().value(0).toStringList();
}

std::vector<std::pair<QString, QString>> FakePortal::bindings()
{
    std::vector<std::pair<QString, QString>> bindings;
    // Being const selects the reading overloads of beginStructure() and endStructure(); on a
    // non-const QDBusArgument the writing ones would be called.
    const QDBusArgument list =
        control(QStringLiteral("Bindings")).arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString session;
        QString trigger;
        list.beginStructure();
        list >> session >> trigger;
        list.endStructure();
        bindings.emplace_back(session, trigger);
    }
    list.endArray();
    return bindings;
}

std::vector<std::pair<int, unsigned>> FakePortal::keysyms()
{
    std::vector<std::pair<int, unsigned>> keysyms;
    const QDBusArgument list = control(QStringLiteral("Keysyms")).arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        int keysym = 0;
        unsigned state = 0;
        list.beginStructure();
        // The types must match what the script sends: a signed keysym, then an unsigned state.
        list >> keysym >> state;
        list.endStructure();
        keysyms.emplace_back(keysym, state);
    }
    list.endArray();
    return keysyms;
}

QStringList FakePortal::restoreTokens()
{
    return control(QStringLiteral("RestoreTokens")).arguments().value(0).toStringList();
}

QStringList FakePortal::closedSessions()
{
    return control(QStringLiteral("ClosedSessions")).arguments().value(0).toStringList();
}

QStringList FakePortal::screenshots()
{
    return control(QStringLiteral("Screenshots")).arguments().value(0).toStringList();
}

// Returns once the portal has answered; what the code under test makes of the press has to be
// waited for separately.
void FakePortal::press(const QString& shortcut)
{
    control(QStringLiteral("Press"), {shortcut});
}

void FakePortal::release(const QString& shortcut)
{
    control(QStringLiteral("Release"), {shortcut});
}

void FakePortal::changeTrigger(const QString& description)
{
    control(QStringLiteral("ChangeTrigger"), {description});
}

void FakePortal::endTypingSession()
{
    control(QStringLiteral("EndTypingSession"));
}
