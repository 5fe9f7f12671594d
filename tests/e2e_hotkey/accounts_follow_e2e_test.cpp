// End to end on a private X server: while the application shows the simulated key's accounts
// through one interface, keywarden-cli adds and deletes an account through the other, and the
// application's list follows at its next periodic refresh. What the list holds is read the way
// a user sees it: the hotkey types the code of the last account tagged "[A]" in the list.
#include "app_desktop.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QTemporaryFile>

#include <thread>

namespace {

using namespace std::chrono_literals;

// The demo's tagged account ("Example Mail [A]"): RFC 6238's SHA-1 secret.
constexpr char kDemoTaggedSecret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// The account added from the command line; its issuer sorts after the demo's tagged one.
constexpr char kAddedSecret[] = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
const QString kAddedIssuer = QStringLiteral("Zeta Bank [A]");
// The key's CTAPHID interface (interface 1), as the device layer names the daemon's.
const QString kCtaphidPath = QStringLiteral("hid#vid_349e&pid_0022&mi_01#sim/0/1");

std::string codeNow(const char* secret)
{
    QProcess oathtool;
    oathtool.start("oathtool", {"--totp", "-b", secret});
    oathtool.waitForFinished(10000);
    return oathtool.readAllStandardOutput().trimmed().toStdString();
}

qint64 secondInStep()
{
    return QDateTime::currentSecsSinceEpoch() % 30;
}

// Well inside a 30-second step: at least 2 s from either boundary.
void waitForMiddleOfStep()
{
    AppDesktop::WaitFor(
        [] {
            const qint64 second = secondInStep();
            return second >= 3 && second <= 24;
        },
        40s);
}

// Until the application's next periodic refresh has run, a few seconds into the next step.
void waitForNextRefresh()
{
    const qint64 step = QDateTime::currentSecsSinceEpoch() / 30;
    AppDesktop::WaitFor([step] { return QDateTime::currentSecsSinceEpoch() / 30 > step; }, 40s);
    waitForMiddleOfStep();
}

class AccountsFollowTheKey : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.IsReady()) << "Xvfb did not start";
        // Both interfaces, so that the command line has one of its own.
        ASSERT_TRUE(m_desktop.StartKey({"--demo"})) << "the simulated key did not start";
        ASSERT_TRUE(m_desktop.StartApplication()) << "the application showed no codes";
        ASSERT_TRUE(m_desktop.StartTarget()) << "the recording window got no focus";
        QString info;
        ASSERT_TRUE(m_desktop.RunCommandLine({"--device", kCtaphidPath, "info"}, {}, &info));
        ASSERT_TRUE(info.contains("(CTAPHID)")) << info.toStdString();
    }

    // Presses the hotkey and returns what the window received for it.
    std::string Typed()
    {
        const std::size_t before = m_desktop.Record().size();
        EXPECT_TRUE(m_desktop.Xdotool({"key", "ctrl+alt+z"}));
        AppDesktop::WaitFor(
            [&] { return m_desktop.Record().ends_with('\n') && m_desktop.Record().size() > before; }, 5s);
        return m_desktop.Record().substr(before);
    }

    bool CommandLine(const QStringList& arguments)
    {
        return m_desktop.RunCommandLine(QStringList{"--device", kCtaphidPath} + arguments);
    }

    AppDesktop m_desktop{{KEYWARDEN_EXE, R7M7_SIM, TYPING_TARGET, KEYWARDEN_CLI}};
};

TEST_F(AccountsFollowTheKey, AnAccountAddedAndDeletedElsewhereAppearsAndGoesWithinOneRefresh)
{
    // The tool takes a secret from a file, never from its command line.
    QTemporaryFile secretFile;
    ASSERT_TRUE(secretFile.open());
    secretFile.write(kAddedSecret);
    secretFile.flush();
    waitForMiddleOfStep();
    ASSERT_TRUE(CommandLine(
        {"add", "--issuer", kAddedIssuer, "--name", "bob", "--secret-file", secretFile.fileName()}));
    // Before the refresh the application's list is the one it read.
    EXPECT_EQ(Typed(), codeNow(kDemoTaggedSecret) + "\n");

    waitForNextRefresh();
    EXPECT_EQ(Typed(), codeNow(kAddedSecret) + "\n") << "the added account did not reach the list";

    ASSERT_TRUE(CommandLine({"delete", "--issuer", kAddedIssuer, "--name", "bob"}));
    waitForNextRefresh();
    EXPECT_EQ(Typed(), codeNow(kDemoTaggedSecret) + "\n") << "the deleted account stayed in the list";
}

} // namespace
