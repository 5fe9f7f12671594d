// End to end on a private X server: the "Key" menu's PIN page reached from the keyboard, a
// PIN set and then changed through the window, each checked with keywarden-cli.
#include "app_desktop.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

class ManageEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.IsReady()) << "Xvfb did not start";
        ASSERT_TRUE(desktop.StartKey({"--demo"})) << "the simulated key did not start";
        ASSERT_TRUE(desktop.StartApplication()) << "the application showed no codes";
        window = desktop.FindWindow("R7M7 TOTP Authenticator");
        ASSERT_FALSE(window.isEmpty());
        // No window manager runs here: focus the window directly.
        ASSERT_TRUE(desktop.Xdotool({"windowfocus", "--sync", window}));
    }

    // Keys as a user presses them, with a pause for the window to follow.
    void Keys(const QStringList& keys)
    {
        ASSERT_TRUE(desktop.Xdotool(QStringList{"key", "--delay", "60"} + keys));
        std::this_thread::sleep_for(300ms);
    }

    void Type(const QString& text)
    {
        ASSERT_TRUE(desktop.Xdotool({"type", "--delay", "40", text}));
        std::this_thread::sleep_for(200ms);
    }

    // Whether the key holds this PIN: "pin change" from it to itself succeeds only then.
    bool KeyHoldsPin(const QString& pin)
    {
        return desktop.RunCommandLine({"pin", "change"}, (pin + "\n" + pin + "\n").toUtf8());
    }

    // A dialog's window with this title, once it is shown.
    bool WaitForWindow(const QString& title)
    {
        return AppDesktop::WaitFor([&] { return !desktop.FindWindow(title).isEmpty(); }, 10s);
    }

    AppDesktop desktop{{KEYWARDEN_EXE, R7M7_SIM, TYPING_TARGET, KEYWARDEN_CLI}};
    QString window;
};

TEST_F(ManageEndToEnd, SetAndChangeThePinThroughThePinPage)
{
    const QString first = "246810";
    const QString second = "1357913";
    Keys({"ctrl+3"}); // "Key" > "PIN": the page shows with its PIN button focused
    Keys({"space"});  // "Set PIN"
    ASSERT_TRUE(WaitForWindow("Set PIN"));
    Type(first);
    Keys({"Tab"});
    Type(first);
    Keys({"Return"});
    Keys({"space"}); // the success message's OK
    // Safe to ask again and again: a key without a PIN counts no wrong one.
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return KeyHoldsPin(first); }, 10s))
        << "the key does not hold the PIN set";

    Keys({"space"}); // now "Change PIN"
    ASSERT_TRUE(WaitForWindow("Change PIN"));
    Type(first);
    Keys({"Tab"});
    Type(second);
    Keys({"Tab"});
    Type(second);
    Keys({"Return"});
    // One check only: each wrong PIN counts against the key's retries.
    std::this_thread::sleep_for(2s);
    Keys({"space"});
    EXPECT_TRUE(KeyHoldsPin(second)) << "the PIN was not changed";
    EXPECT_FALSE(KeyHoldsPin(first));
}

} // namespace
