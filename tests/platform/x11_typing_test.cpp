// End to end on a private Xvfb: the hotkey grabbed on the root window, the code typed through
// XTest, and what a real window receives.
#include "platform/hotkey_x11.h"
#include "platform/typing_plan.h"
#include "platform/typing_x11.h"
#include "support/wait_until.h"
#include "tools/xvfb_server.h"
#include "x11_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kWaitLimit = 10s;
constexpr HotkeyCombination kCtrlAltZ{HotkeyControl | HotkeyAlt, 'Z'};
constexpr HotkeyCombination kCtrlAltQ{HotkeyControl | HotkeyAlt, 'Q'};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "x11_typing_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Lets the hotkey read what the server has already sent it (a layout change, say).
void settle()
{
    WaitUntil([] { return false; }, 200ms);
}

class X11TypingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        m_target.kill();
        m_target.waitForFinished(5000);
    }

    const char* display() const { return m_xvfb.display().c_str(); }

    // Starts the recording window and waits until it has the keyboard focus.
    void startTarget()
    {
        m_record = m_dir.filePath("record.txt");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(m_xvfb.display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_target.setProcessEnvironment(environment);
        m_target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_target.start(TYPING_TARGET, {m_record});
        ASSERT_TRUE(WaitUntil([this] { return QFile::exists(m_record); }, kWaitLimit))
            << "the target window got no focus";
    }

    // The hotkey and the typer as the application wires them: each activation types `code`.
    void armHotkey(const std::string& code, bool pressReturn)
    {
        m_hotkey = std::make_unique<X11GlobalHotkey>(display());
        m_typer = std::make_unique<X11Typer>(display());
        ASSERT_TRUE(m_hotkey->isConnected());
        ASSERT_TRUE(m_typer->isConnected());
        QObject::connect(m_hotkey.get(), &GlobalHotkey::activated, [this, code, pressReturn] {
            ++m_activations;
            m_typer->type(planCodeTyping(code, pressReturn));
        });
    }

    // Keys pressed the way a user would, in xdotool's words ("key ctrl+alt+z").
    void xdotool(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "xdotool");
        ASSERT_EQ(runProgram(arguments, m_xvfb.display()), 0);
    }

    // Presses Ctrl+Alt+`letter` and keeps the keys down until the hotkey has fired
    // `activations` times in all, as a user's fingers still are while the code is typed.
    void holdHotkey(char letter, int activations)
    {
        const std::string l(1, letter);
        xdotool({"keydown", "ctrl+alt+" + l});
        EXPECT_TRUE(WaitUntil([&] { return m_activations >= activations; }, kWaitLimit))
            << "Ctrl+Alt+" << l << " did not fire";
        xdotool({"keyup", l + "+alt+ctrl"});
    }

    std::string record() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // All the window received, read once a final "." typed after it has come through.
    std::string received()
    {
        xdotool({"key", "period"});
        WaitUntil([this] { return record().ends_with('.'); }, kWaitLimit);
        std::string text = record();
        if (text.ends_with('.')) {
            text.pop_back();
        }
        return text;
    }

    XvfbServer m_xvfb;
    QTemporaryDir m_dir;
    QString m_record;
    QProcess m_target;
    std::unique_ptr<X11GlobalHotkey> m_hotkey;
    std::unique_ptr<X11Typer> m_typer;
    int m_activations = 0;
};

TEST_F(X11TypingTest, TheTyperSeesWhichWindowHasTheFocusAndWhenItMoves)
{
    startTarget();
    X11Typer typer(display());
    const std::optional<std::uint64_t> target = typer.focusedWindow();
    ASSERT_TRUE(target.has_value());
    EXPECT_GT(*target, 1u) << "a window, not None or PointerRoot";
    m_target.kill();
    m_target.waitForFinished(5000);
    EXPECT_TRUE(WaitUntil([&] { return typer.focusedWindow() != target; }, kWaitLimit));
}

TEST_F(X11TypingTest, HotkeyTypesTheCodeThenReturn)
{
    startTarget();
    armHotkey("12345678", true);
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    holdHotkey('z', 1);
    EXPECT_EQ(received(), "12345678\n");
}

TEST_F(X11TypingTest, WithoutAutoEnterOnlyTheDigitsAreTyped)
{
    startTarget();
    armHotkey("00042", false);
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    // Quick taps: the keys are up again before the hotkey is handled.
    xdotool({"key", "ctrl+alt+z"});
    xdotool({"key", "ctrl+alt+z"});
    ASSERT_TRUE(WaitUntil([this] { return m_activations == 2; }, kWaitLimit));
    EXPECT_EQ(received(), "0004200042");
}

TEST_F(X11TypingTest, NewLetterReleasesTheOldCombinationAtOnce)
{
    startTarget();
    armHotkey("12345678", true);
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltQ));
    xdotool({"key", "ctrl+alt+z"});
    holdHotkey('q', 1);
    // The old combination went on to the focused window like any other key.
    EXPECT_EQ(received(), "<Ctrl+Alt+Z>12345678\n");
    EXPECT_EQ(m_activations, 1);
}

TEST_F(X11TypingTest, ClearedHotkeyLetsTheCombinationThrough)
{
    startTarget();
    armHotkey("12345678", true);
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    m_hotkey->clear();
    xdotool({"key", "ctrl+alt+z"});
    EXPECT_EQ(received(), "<Ctrl+Alt+Z>");
    EXPECT_EQ(m_activations, 0);
}

TEST_F(X11TypingTest, CombinationHeldByAnotherProgramFailsQuietly)
{
    startTarget();
    X11Client other(m_xvfb.display());
    ASSERT_TRUE(other.isConnected());
    other.grabCtrlAlt('q');

    armHotkey("12345678", true);
    EXPECT_FALSE(m_hotkey->setCombination(kCtrlAltQ));
    xdotool({"key", "ctrl+alt+q"});
    // Another letter still works afterwards.
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    holdHotkey('z', 1);
    EXPECT_EQ(received(), "12345678\n");
    EXPECT_EQ(m_activations, 1);
}

TEST_F(X11TypingTest, HotkeyFollowsTheLetterWhenTheLayoutChanges)
{
    ASSERT_TRUE(m_xvfb.setLayout("us"));
    startTarget();
    armHotkey("12345678", true);
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    // Z moves to another key in the German layout.
    ASSERT_TRUE(m_xvfb.setLayout("de"));
    settle();
    holdHotkey('z', 1);
    EXPECT_EQ(received(), "12345678\n");
}

TEST_F(X11TypingTest, CharactersMissingFromTheLayoutAreTypedAndTheKeyboardIsRestored)
{
    ASSERT_TRUE(m_xvfb.setLayout("us"));
    startTarget();
    X11Client observer(m_xvfb.display());
    ASSERT_TRUE(observer.isConnected());
    const std::vector<unsigned long> before = observer.keyboardMapping();

    auto typer = std::make_unique<X11Typer>(display());
    const TypingPlan plan = {{TypedKeyKind::Character, U'\u00e9'},
                             {TypedKeyKind::Character, U'\u20ac'},
                             {TypedKeyKind::Character, U'7'},
                             {TypedKeyKind::Character, U'\u00e9'}};
    ASSERT_TRUE(typer->type(plan));
    EXPECT_EQ(received(), "\u00e9\u20ac7\u00e9");
    typer.reset();
    EXPECT_EQ(observer.keyboardMapping(), before);
}

struct LayoutCase
{
    const char* layout;
    bool locksOn; // Caps Lock and Num Lock
};

class X11LayoutTest : public X11TypingTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(X11LayoutTest, DigitsArriveAsDigits)
{
    ASSERT_TRUE(m_xvfb.setLayout(GetParam().layout));
    startTarget();
    if (GetParam().locksOn) {
        xdotool({"key", "Caps_Lock", "Num_Lock"});
    }
    armHotkey("1234567890", true);
    ASSERT_TRUE(m_hotkey->setCombination(kCtrlAltZ));
    holdHotkey('z', 1);
    EXPECT_EQ(received(), "1234567890\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11LayoutTest,
                         ::testing::Values(LayoutCase{"us", false}, LayoutCase{"fr", false},
                                           LayoutCase{"de", false}, LayoutCase{"us", true},
                                           LayoutCase{"fr", true}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.layout) + (info.param.locksOn ? "_LocksOn" : "");
                         });

} // namespace
