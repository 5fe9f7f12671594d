// The application on a real X server with a notification area: --minimized keeps the window
// in the tray, and a second start brings it to the front and then ends.
#include "support/wait_until.h"
#include "tools/xvfb_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Gives each test its own X server and temporary directory, passed to every started process
// through m_environment, so the user's desktop and settings stay out of it. The panel has to be
// ready before the application starts.
class ActivationOnX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(m_dir.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("DISPLAY", QString::fromStdString(m_xvfb.display()));
        // Makes Qt use X11 even where the surrounding session would choose another platform.
        m_environment.insert("QT_QPA_PLATFORM", "xcb");
        // Both starts must share this directory: the test looks here for the socket on which the
        // first one awaits the second.
        m_environment.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_environment.insert("XDG_CONFIG_HOME", m_dir.path());
        m_environment.insert("KEYWARDEN_HID", "unix:" + m_dir.filePath("no-key.sock"));
        // Without a session bus, Qt's tray icon uses X11 docking, which is what the panel records.
        m_environment.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    void TearDown() override
    {
        // Runs after a failed assertion too, so no process outlives its test.
        for (QProcess* process : {&m_first, &m_panel}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void StartPanel()
    {
        m_panel.setProcessEnvironment(m_environment);
        m_panel.start(FAKE_TRAY_HOST, {m_dir.filePath("panel")});
        ASSERT_TRUE(WaitUntil([&] { return Record().startsWith("ready\n"); }, 10s))
            << "the panel did not start";
    }

    QString Record() const
    {
        QFile file(m_dir.filePath("panel"));
        // A file that does not exist yet reads as empty, so the waits just keep polling.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool WindowVisible() const
    {
        // xdotool exits with 0 when it finds a match; ^ and $ demand the whole title, not a part
        // of it.
        return runProgram({"xdotool", "search", "--onlyvisible", "--name", "^R7M7 TOTP Authenticator$"},
                          m_xvfb.display()) == 0;
    }

    // Members are destroyed in reverse order, so the X server goes only after the processes that
    // use it.
    XvfbServer m_xvfb;
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QProcess m_panel;
    QProcess m_first;
};

TEST_F(ActivationOnX11, MinimizedStartWaitsInTheTrayUntilASecondStartBringsItForward)
{
    StartPanel();
    m_first.setProcessEnvironment(m_environment);
    m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_first.start(KEYWARDEN_EXECUTABLE, {"--minimized"});
    ASSERT_TRUE(m_first.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return Record().contains("dock "); }, 10s)) << "the icon did not dock";
    const QString socket = m_dir.filePath("VARNEL-KwdSingleRun.activate");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(socket).exists(); }, 10s))
        << "nobody listens for a second start";
    // Checked only after the icon has docked and the socket exists. Any earlier, a window that was
    // merely slow to appear would pass as hidden.
    EXPECT_FALSE(WindowVisible()) << "--minimized showed the window";

    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(KEYWARDEN_EXECUTABLE, {});
    // The second start has to end by itself, with code 0 and no error output, while the first
    // keeps running.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); }, 10s)) << "the running window did not come forward";
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

} // namespace
