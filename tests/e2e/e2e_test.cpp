// The application on a real X server (Xvfb) against the simulated key daemon: the key is
// pulled and plugged back through the daemon's control request, and the application must
// neither crash nor hang, and end cleanly when its window is closed.
#include "wait_until.h"
#include "window_close.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kWindowTitle = QStringLiteral("R7M7 TOTP Authenticator");

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        socketPath = home.filePath("sim.sock");
    }

    void TearDown() override
    {
        for (QProcess* process : {&app, &simulator}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(xvfb.display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("KEYWARDEN_HID", "unix:" + socketPath);
        env.insert("KEYWARDEN_REPORT_STARTUP", "1");
        return env;
    }

    // Runs a short helper program to its end; its standard output, or nothing on failure.
    std::optional<QString> Run(const QString& program, const QStringList& arguments, int limitMs = 10000)
    {
        QProcess helper;
        helper.setProcessEnvironment(Environment());
        helper.start(program, arguments);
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
        return Run(QStringLiteral(SIMULATOR_EXECUTABLE), {"ctl", socketPath, command}).has_value();
    }

    XvfbServer xvfb;
    QTemporaryDir home;
    QString socketPath;
    QProcess simulator;
    QProcess app;
};

TEST_F(EndToEndTest, SurvivesTheKeyLeavingAndComingBackAndEndsCleanlyWhenClosed)
{
    simulator.setProcessEnvironment(Environment());
    simulator.start(QStringLiteral(SIMULATOR_EXECUTABLE), {"--demo", "--socket", socketPath});
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(socketPath); }, 10s));

    app.setProcessEnvironment(Environment());
    app.start(QStringLiteral(KEYWARDEN_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted());
    const std::optional<QString> windows =
        Run(QStringLiteral("xdotool"), {"search", "--sync", "--name", kWindowTitle}, 20000);
    ASSERT_TRUE(windows.has_value()) << "the window did not appear";
    const unsigned long window = windows->split('\n').first().toULong();
    ASSERT_NE(window, 0u);

    QByteArray errors;
    auto codesPainted = [&] {
        errors += app.readAllStandardError();
        return errors.contains("first codes painted");
    };
    ASSERT_TRUE(WaitUntil([&] { return app.waitForReadyRead(50), codesPainted(); }, 10s));

    for (const QString& step : {QStringLiteral("unplug"), QStringLiteral("plug"), QStringLiteral("unplug"),
                                QStringLiteral("plug")}) {
        ASSERT_TRUE(Control(step)) << step.toStdString();
        EXPECT_FALSE(app.waitForFinished(1500)) << "the application ended after " << step.toStdString();
        ASSERT_EQ(app.state(), QProcess::Running);
    }

    ASSERT_TRUE(SendDeleteWindow(xvfb.display(), window));
    ASSERT_TRUE(app.waitForFinished(10000)) << "the application did not end after its window was closed";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
