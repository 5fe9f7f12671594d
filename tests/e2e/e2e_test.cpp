// The application on a real X server (Xvfb) against the simulated key daemon: the key is
// pulled and plugged back through the daemon's control request, and the application must
// neither crash nor hang, and end cleanly when its window is closed.
#include "support/wait_until.h"
#include "tools/xvfb_server.h"
#include "window_close.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kWindowTitle = QStringLiteral("R7M7 TOTP Authenticator");

// Each test gets its own X server, temporary directory and processes. The members' order matters:
// they are destroyed in reverse, so both processes go before the directory with their socket and
// before the X server.
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(m_home.isValid());
        m_socketPath = m_home.filePath("sim.sock");
    }

    void TearDown() override
    {
        // The simulator is still running even after a passing test, and a failed assertion can
        // leave the application running as well. The application is ended first, then the key it
        // talks to.
        for (QProcess* process : {&m_app, &m_simulator}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    QProcessEnvironment Environment() const
    {
        // Starting from the system environment keeps PATH, through which xdotool is found.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(m_xvfb.display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.path());
        env.insert("KEYWARDEN_HID", "unix:" + m_socketPath);
        env.insert("KEYWARDEN_REPORT_STARTUP", "1");
        return env;
    }

    // Runs a short helper program to its end; its standard output, or nothing on failure.
    std::optional<QString> Run(const QString& program, const QStringList& arguments, int limitMs = 10000)
    {
        QProcess helper;
        helper.setProcessEnvironment(Environment());
        helper.start(program, arguments);
        // The wait comes first because the exit status and code mean something only once the
        // program has ended. A program that could not be started fails here as well.
        if (!helper.waitForFinished(limitMs) || helper.exitStatus() != QProcess::NormalExit ||
            helper.exitCode() != 0) {
            helper.kill();
            helper.waitForFinished();
            return std::nullopt;
        }
        return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
    }

    bool Control(const QString& command)
    {
        // Success is the exit code alone: a command that prints nothing still yields an empty
        // string, which counts as a value.
        return Run(QStringLiteral(SIMULATOR_EXECUTABLE), {"ctl", m_socketPath, command}).has_value();
    }

    XvfbServer m_xvfb;
    QTemporaryDir m_home;
    QString m_socketPath;
    QProcess m_simulator;
    QProcess m_app;
};

TEST_F(EndToEndTest, SurvivesTheKeyLeavingAndComingBackAndEndsCleanlyWhenClosed)
{
    m_simulator.setProcessEnvironment(Environment());
    m_simulator.start(QStringLiteral(SIMULATOR_EXECUTABLE), {"--demo", "--socket", m_socketPath});
    // The application is started only once the daemon's socket exists.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(m_socketPath); }, 10s));

    m_app.setProcessEnvironment(Environment());
    m_app.start(QStringLiteral(KEYWARDEN_EXECUTABLE), {});
    ASSERT_TRUE(m_app.waitForStarted());
    // With --sync, xdotool itself waits until a window matches, hence the longer limit.
    const std::optional<QString> windows =
        Run(QStringLiteral("xdotool"), {"search", "--sync", "--name", kWindowTitle}, 20000);
    ASSERT_TRUE(windows.has_value()) << "the window did not appear";
    // Several windows may match, one id per line; the first is taken. Text that is not a number
    // becomes 0, which the next check rejects.
    const unsigned long window = windows->split('\n').first().toULong();
    ASSERT_NE(window, 0u);

    // Kept across reads, since the awaited line may arrive in pieces.
    QByteArray errors;
    auto codesPainted = [&] {
        errors += m_app.readAllStandardError();
        return errors.contains("first codes painted");
    };
    // No event loop runs here, so waitForReadyRead is what fetches the output. Its own result is
    // dropped; only codesPainted decides.
    ASSERT_TRUE(WaitUntil([&] { return m_app.waitForReadyRead(50), codesPainted(); }, 10s));

    for (const QString& step : {QStringLiteral("unplug"), QStringLiteral("plug"), QStringLiteral("unplug"),
                                QStringLiteral("plug")}) {
        ASSERT_TRUE(Control(step)) << step.toStdString();
        // The wait is meant to run out: false means the application lived through the 1.5 seconds
        // after the step.
        EXPECT_FALSE(m_app.waitForFinished(1500)) << "the application ended after " << step.toStdString();
        ASSERT_EQ(m_app.state(), QProcess::Running);
    }

    ASSERT_TRUE(SendDeleteWindow(m_xvfb.display(), window));
    ASSERT_TRUE(m_app.waitForFinished(10000)) << "the application did not end after its window was closed";
    // A crash shows in the exit status, a failure the application reports itself in the exit code.
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
}

} // namespace
