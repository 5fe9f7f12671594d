// The tray icon on a desktop whose tray speaks the StatusNotifier protocol over D-Bus: a
// stand-in watcher on a private session bus takes the icon's registration, and an activation
// of the item, all such a tray sends for a click, restores the window.
#include "support/wait_until.h"
#include "tools/xvfb_server.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class TrayOnStatusNotifier : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(m_dir.isValid());
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                // The address may arrive in pieces, so output is collected until the newline that
                // ends it; trimmed() below then drops that newline.
                m_busAddress += QString::fromUtf8(m_bus.readAllStandardOutput());
                return m_busAddress.contains('\n');
            },
            10s))
            << "no private session bus";
        m_busAddress = m_busAddress.trimmed();

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("DISPLAY", QString::fromStdString(m_xvfb.display()));
        m_environment.insert("QT_QPA_PLATFORM", "xcb");
        m_environment.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
        m_environment.remove("QT_QPA_PLATFORMTHEME");
    }

    void TearDown() override
    {
        // The bus goes last, after the two processes that use it. This also runs when SetUp failed
        // halfway, and killing a process that never started does nothing.
        for (QProcess* process : {&m_probe, &m_watcher, &m_bus}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QString Record() const
    {
        // Read afresh on every poll. A file that does not exist yet gives an empty string, which
        // the waiting conditions take as not ready.
        QFile file(m_dir.filePath("watcher"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    XvfbServer m_xvfb;
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_busAddress;
    QProcessEnvironment m_environment;
    QProcess m_watcher;
    QProcess m_probe;
};

TEST_F(TrayOnStatusNotifier, ActivatingTheItemRestoresTheWindow)
{
    m_watcher.setProcessEnvironment(m_environment);
    m_watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_watcher.start(DBUS_PYTHON, {STATUS_NOTIFIER_WATCHER, m_dir.filePath("watcher")});
    // The watcher has to be up before the probe starts, since the probe decides between "tray" and
    // "no tray" once, at its start.
    ASSERT_TRUE(WaitUntil([&] { return Record().startsWith("ready\n"); }, 10s))
        << "the stand-in tray did not start";

    m_probe.setProcessEnvironment(m_environment);
    m_probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_probe.start(TRAY_PROBE);
    QString said;
    ASSERT_TRUE(WaitUntil(
        [&] {
            said += QString::fromUtf8(m_probe.readAllStandardOutput());
            return said.contains('\n');
        },
        10s));
    EXPECT_EQ(said.trimmed(), "tray");

    // The first group is the service and the second the object path: "item :1.5 /Item" gives
    // ":1.5" and "/Item". The multiline option lets ^ and $ match at each line of the record.
    const QRegularExpression registered("^item (\\S+) (\\S+)$", QRegularExpression::MultilineOption);
    QRegularExpressionMatch item;
    ASSERT_TRUE(WaitUntil([&] { return (item = registered.match(Record())).hasMatch(); }, 10s))
        << "the icon did not register with the watcher: " << Record().toStdString();

    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, "test");
    ASSERT_TRUE(bus.isConnected());
    QDBusMessage activate = QDBusMessage::createMethodCall(item.captured(1), item.captured(2),
                                                           "org.kde.StatusNotifierItem", "Activate");
    // Activate takes two integers, an x and a y position.
    activate << 10 << 10;
    const QDBusMessage reply = bus.call(activate, QDBus::Block, 5000);
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();

    EXPECT_TRUE(WaitUntil(
        [&] {
            said += QString::fromUtf8(m_probe.readAllStandardOutput());
            return said.contains(QStringLiteral("command Restore\n"));
        },
        10s))
        << said.toStdString();
    // Qt keeps the connection under the name "test" until it is dropped here; connecting again by
    // that name would return the old one.
    QDBusConnection::disconnectFromBus("test");
}

} // namespace
