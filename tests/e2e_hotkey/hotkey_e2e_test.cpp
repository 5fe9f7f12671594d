// End to end on a private X server: the application against the simulated key daemon's demo
// accounts, Ctrl+Alt+letter pressed with xdotool, and what a focused window receives, checked
// against oathtool's code for the tagged account.
#include "app_desktop.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>

#include <thread>

namespace {

using namespace std::chrono_literals;

// The demo account tagged "[A]": RFC 6238's SHA-1 secret, 6 digits, 30 seconds.
constexpr char kTaggedSecret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// oathtool's code for the tagged account now.
std::string taggedCodeNow()
{
    QProcess oathtool;
    oathtool.start("oathtool", {"--totp", "-b", kTaggedSecret});
    oathtool.waitForFinished(10000);
    return oathtool.readAllStandardOutput().trimmed().toStdString();
}

// Waits until the current 30-second step has begun a while ago and has a while to run, so that
// the application shows the step's code and the code does not change while it is typed.
void waitForQuietPartOfStep()
{
    AppDesktop::WaitFor(
        [] {
            const qint64 second = QDateTime::currentSecsSinceEpoch() % 30;
            return second >= 3 && second <= 24;
        },
        40s);
}

class HotkeyEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.IsReady()) << "Xvfb did not start";
        ASSERT_TRUE(m_desktop.StartKey({"--demo"})) << "the simulated key did not start";
        ASSERT_TRUE(m_desktop.StartApplication()) << "the application showed no codes";
        ASSERT_TRUE(m_desktop.StartTarget()) << "the recording window got no focus";
    }

    // Presses Ctrl+Alt+letter and waits until the window received `expected` in all.
    std::string PressAndWaitFor(char letter, const std::string& expected)
    {
        EXPECT_TRUE(m_desktop.Xdotool({"key", QStringLiteral("ctrl+alt+%1").arg(letter)}));
        AppDesktop::WaitFor([&] { return m_desktop.Record().size() >= expected.size(); }, 5s);
        return m_desktop.Record();
    }

    // Ends what the hotkey might still type with a "." of the user's, after a pause long enough
    // for the application to have typed anything it was going to; returns what the window got.
    std::string ReceivedBeforeAStop()
    {
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(m_desktop.Xdotool({"key", "period"}));
        AppDesktop::WaitFor([&] { return m_desktop.Record().ends_with('.'); }, 5s);
        std::string text = m_desktop.Record();
        if (text.ends_with('.')) {
            text.pop_back();
        }
        return text;
    }

    // Opens Manage > Hotkey Setting from the menu bar, as a user would with the mouse and keys.
    void OpenHotkeySetting()
    {
        const QString window = m_desktop.FindWindow("R7M7 TOTP Authenticator");
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(m_desktop.Xdotool({"mousemove", "--window", window, "20", "10", "click", "1"}));
        ASSERT_TRUE(m_desktop.Xdotool({"key", "Down", "Return"}));
        ASSERT_TRUE(AppDesktop::WaitFor([&] { return !m_desktop.FindWindow("Hotkey Setting").isEmpty(); }));
    }

    AppDesktop m_desktop{{KEYWARDEN_EXE, R7M7_SIM, TYPING_TARGET, KEYWARDEN_CLI}};
};

TEST_F(HotkeyEndToEnd, DefaultHotkeyTypesTheTaggedCodeThenReturn)
{
    waitForQuietPartOfStep();
    const std::string expected = taggedCodeNow() + "\n";
    EXPECT_EQ(PressAndWaitFor('z', expected), expected);
    EXPECT_EQ(ReceivedBeforeAStop(), expected);
}

TEST_F(HotkeyEndToEnd, AnotherLetterWithoutEnterFromTheDialog)
{
    OpenHotkeySetting();
    // The dialog opens with "Auto Enter" focused: untick it, then pick "A" from the letter list.
    ASSERT_TRUE(m_desktop.Xdotool({"key", "space", "Tab", "a"}));
    ASSERT_TRUE(AppDesktop::WaitFor([&] {
        return m_desktop.SettingsFile().contains("hotKey= 0\r\nautoEnter= 0\r\n");
    })) << m_desktop.SettingsFile().toStdString();
    ASSERT_TRUE(m_desktop.Xdotool({"key", "Escape"}));
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return m_desktop.FindWindow("Hotkey Setting").isEmpty(); }));
    ASSERT_TRUE(m_desktop.FocusTarget());

    waitForQuietPartOfStep();
    const std::string code = taggedCodeNow();
    // The old combination is no longer the application's: it reaches the window as it is.
    const std::string expected = "<Ctrl+Alt+Z>" + code;
    ASSERT_TRUE(m_desktop.Xdotool({"key", "ctrl+alt+z"}));
    EXPECT_EQ(PressAndWaitFor('a', expected), expected);
    EXPECT_EQ(ReceivedBeforeAStop(), expected) << "no Return after the code";
}

TEST_F(HotkeyEndToEnd, NothingIsTypedOnceTheKeyIsUnplugged)
{
    ASSERT_TRUE(m_desktop.ControlKey("unplug"));
    // The application looks for its key every 150 ms; give it time to notice.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(m_desktop.Xdotool({"key", "ctrl+alt+z"}));
    EXPECT_EQ(ReceivedBeforeAStop(), "");
}

// A flaky link that drops and stalls reports while the key is re-plugged three times: once the
// link is sound again the application must be back at work by itself, the hotkey included.
TEST_F(HotkeyEndToEnd, TheHotkeyTypesAgainAfterALossyLinkAndReplugs)
{
    ASSERT_TRUE(m_desktop.ControlKey("fault drop 0.03"));
    ASSERT_TRUE(m_desktop.ControlKey("fault hold 0.03 3000"));
    for (int replug = 0; replug < 3; ++replug) {
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(m_desktop.ControlKey("replug"));
    }
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(m_desktop.ControlKey("fault off"));
    ASSERT_TRUE(m_desktop.ControlKey("replug"));
    std::this_thread::sleep_for(2s);

    waitForQuietPartOfStep();
    const std::string expected = taggedCodeNow() + "\n";
    EXPECT_TRUE(m_desktop.Xdotool({"key", "ctrl+alt+z"}));
    AppDesktop::WaitFor([&] { return m_desktop.Record().size() >= expected.size(); }, 15s);
    EXPECT_EQ(ReceivedBeforeAStop(), expected);
}

TEST_F(HotkeyEndToEnd, DigitsArriveUnderAFrenchLayout)
{
    ASSERT_TRUE(m_desktop.Xdotool({"key", "ctrl+alt+z"})); // settle the US layout first
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return m_desktop.Record().ends_with('\n'); }, 5s));
    const std::size_t before = m_desktop.Record().size();

    ASSERT_EQ(QProcess::execute("setxkbmap", {"-display", QString::fromStdString(m_desktop.Display()), "fr"}),
              0);
    std::this_thread::sleep_for(300ms); // the application moves its grab to the layout's Z key
    waitForQuietPartOfStep();
    const std::string expected = taggedCodeNow() + "\n";
    ASSERT_TRUE(m_desktop.Xdotool({"key", "ctrl+alt+z"}));
    AppDesktop::WaitFor([&] { return m_desktop.Record().size() >= before + expected.size(); }, 5s);
    EXPECT_EQ(m_desktop.Record().substr(before), expected);
}

} // namespace
