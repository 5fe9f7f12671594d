// The main window's hotkey: registration from the settings file, the dialog's changes rewriting
// the file and swapping the combination, and what a press types.
#include "app/hotkey_controller.h"
#include "app/hotkey_settings_dialog.h"
#include "platform/settings_file.h"
#include "support/hotkey_fake.h"
#include "support/typing_recorder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>

namespace {

// Drives a HotkeyController through a fake hotkey and a recording typer, with a temporary settings
// file and a code source owned by the fixture. A press runs the fixture's callback, which hands
// back a future; what the controller then types is kept by the recorder as a plan, and spelled()
// turns that into text. The settings are loaded before a press, since loading registers the
// combination. The pending promise lets a test hold the answer back and move the focus, cancel or
// let time run out in between.
constexpr unsigned kCtrlAlt = HotkeyControl | HotkeyAlt;

// What a recorded plan types, one character per stroke: "^" lets go of Ctrl and Alt, "\n" is
// Return.
std::string spelled(const TypingPlan& plan)
{
    std::string text;
    for (const TypedKey& key : plan) {
        switch (key.kind) {
        case TypedKeyKind::ReleaseHotkeyModifiers:
            text += '^';
            break;
        case TypedKeyKind::Return:
            text += '\n';
            break;
        case TypedKeyKind::Character:
            text += static_cast<char>(key.character);
            break;
        }
    }
    return text;
}

class HotkeyControllerTest : public testing::Test
{
protected:
    // The controller takes ownership of both fakes, so the raw pointers must be taken before the
    // moves. They are the tests' way to press and to look at what was typed, and must not outlive
    // m_controller.
    HotkeyControllerTest()
    {
        auto hotkeyOwned = std::make_unique<FakeGlobalHotkey>();
        auto typerOwned = std::make_unique<RecordingTyper>();
        m_hotkey = hotkeyOwned.get();
        m_typer = typerOwned.get();
        m_controller.emplace(
            HotkeyDevices{std::move(hotkeyOwned), std::move(typerOwned)}, m_settings,
            [this] {
                // Counts the requests for a code, which tells a press that was ignored from one
                // that asked and typed nothing.
                ++m_bookkeepingRuns;
                // The future shares its state with the promise, so a test can answer later and can
                // also see a cancellation made by the controller. Without a promise the future is
                // already finished and carries m_code as it stands at this press.
                if (m_pendingCode) {
                    return m_pendingCode->future();
                }
                return QtFuture::makeReadyFuture(m_code);
            },
            nullptr);
    }

    void WriteFile(const QByteArray& text)
    {
        // WriteOnly truncates, so earlier contents are replaced, and the destructor closes the
        // file before the caller goes on to load it.
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QByteArray FileBytes()
    {
        QFile file(m_path);
        // A file that cannot be opened comes back as empty bytes and so looks the same as an empty
        // file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Everything typed since the last call, one entry per press that typed something.
    std::vector<std::string> TakeTyped()
    {
        std::vector<std::string> typed;
        // m_consumed is the index of the first plan not yet handed out: after two typed presses
        // and one call it is 2, and the next call starts at the third plan. The recorder's own
        // list is left as it is.
        for (std::size_t i = m_consumed; i < m_typer->typed().size(); ++i) {
            typed.push_back(spelled(m_typer->typed()[i]));
        }
        m_consumed = m_typer->typed().size();
        return typed;
    }

    static HotkeyCombination CtrlAlt(char letter) { return {kCtrlAlt, letter}; }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath("VLTOTP.ini");
    // Initialised in declaration order: m_path needs m_dir, and m_settings needs m_path.
    SettingsFile m_settings{m_path};
    std::string m_code;
    // While set, a press waits for this code, as while the key is asked for it.
    std::optional<QPromise<std::string>> m_pendingCode;
    int m_bookkeepingRuns = 0;
    FakeGlobalHotkey* m_hotkey = nullptr;
    RecordingTyper* m_typer = nullptr;
    std::size_t m_consumed = 0;
    // Declared last so that it is destroyed first, while m_settings and the members its callback
    // touches still exist.
    std::optional<HotkeyController> m_controller;
};

struct LoadCase
{
    const char* name;
    std::optional<QByteArray> file;
    std::optional<char> letter; // none: nothing registered
    bool autoEnter;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in
// testing::Test a second time.
class HotkeyLoad : public HotkeyControllerTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(HotkeyLoad, RegistersTheStoredLetter)
{
    if (GetParam().file) {
        WriteFile(*GetParam().file);
    }
    m_controller->LoadHotkeySettings();
    const auto expected = GetParam().letter ? std::optional(CtrlAlt(*GetParam().letter)) : std::nullopt;
    EXPECT_EQ(m_hotkey->combination(), expected);
    EXPECT_EQ(m_controller->AutoEnter(), GetParam().autoEnter);
}

// The stored number is a zero-based index into the dialog's letters, not a place in the alphabet:
// 0 is A, 3 is F and 9 is Z. Outside the table, as with 12 or -1, nothing is registered, yet Auto
// Enter is still read. A value of 2 for autoEnter counts as off, and section and key names match
// in any case. No file at all gives A without Enter.
INSTANTIATE_TEST_SUITE_P(
    Files, HotkeyLoad,
    testing::Values(
        LoadCase{"FirstRunDefaults", QByteArray("[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n"), 'Z',
                 true},
        LoadCase{"FirstInTable", QByteArray("[TOTP_SETTINGS]\r\nhotKey= 0\r\nautoEnter= 0\r\n"), 'A', false},
        LoadCase{"Middle", QByteArray("[totp_settings]\r\nHOTKEY= 3\r\nautoenter= 1\r\n"), 'F', true},
        LoadCase{"OutsideTable", QByteArray("[TOTP_SETTINGS]\r\nhotKey= 12\r\nautoEnter= 1\r\n"),
                 std::nullopt, true},
        LoadCase{"NoneSelected", QByteArray("[TOTP_SETTINGS]\r\nhotKey= -1\r\nautoEnter= 2\r\n"),
                 std::nullopt, false},
        LoadCase{"NoFile", std::nullopt, 'A', false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

struct TypeCase
{
    const char* name;
    const char* code;
    bool autoEnter;
    // An empty list means that no plan reached the typer; an empty plan would show up as one ""
    // entry.
    std::vector<std::string> typed;
};

class HotkeyPress : public HotkeyControllerTest, public testing::WithParamInterface<TypeCase>
{
};

TEST_P(HotkeyPress, TypesTheCurrentCode)
{
    WriteFile(GetParam().autoEnter ? "[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n"
                                   : "[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 0\r\n");
    m_controller->LoadHotkeySettings();
    m_code = GetParam().code;
    m_hotkey->press(CtrlAlt('Z'));
    EXPECT_EQ(m_bookkeepingRuns, 1) << "the tagged account is looked at again on every press";
    EXPECT_EQ(TakeTyped(), GetParam().typed);
}

// The leading "^" is expected wherever something is typed, because Ctrl and Alt are still held at
// the press and would turn the digits into shortcuts. "12a456" must type nothing at all, not the
// digits before the letter.
INSTANTIATE_TEST_SUITE_P(Codes, HotkeyPress,
                         testing::Values(TypeCase{"WithEnter", "123456", true, {"^123456\n"}},
                                         TypeCase{"WithoutEnter", "123456", false, {"^123456"}},
                                         TypeCase{"EightDigits", "12345678", true, {"^12345678\n"}},
                                         TypeCase{"LeadingZeros", "000123", true, {"^000123\n"}},
                                         TypeCase{"AllZeros", "000000", true, {"^000000\n"}},
                                         TypeCase{"NoCode", "", true, {}},
                                         TypeCase{"NotACode", "12a456", true, {}}),
                         [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST_F(HotkeyControllerTest, FollowsTheCodeFromPressToPress)
{
    m_controller->LoadHotkeySettings(); // no file: Ctrl+Alt+A, no Enter
    m_code = "111111";
    m_hotkey->press(CtrlAlt('A'));
    m_code = "222222";
    m_hotkey->press(CtrlAlt('A'));
    // The third press must not fall back on 222222. It adds no entry, so the list below ends at
    // two.
    m_code.clear(); // the key went away
    m_hotkey->press(CtrlAlt('A'));
    EXPECT_EQ(TakeTyped(), (std::vector<std::string>{"^111111", "^222222"}));
}

// The code is asked of the key: a press meanwhile is ignored, the answer types once, and only
// into the window that had the focus at the press.
TEST_F(HotkeyControllerTest, ACodeOnItsWayIsTypedOnceIntoTheWindowOfThePress)
{
    struct Case
    {
        const char* name;
        // No value stands for a desktop that does not tell which window has the focus. There is
        // then nothing to compare, and the code is typed.
        std::optional<std::uint64_t> focusAtPress;
        std::optional<std::uint64_t> focusAtAnswer;
        std::vector<std::string> typed;
        bool saysFocusMoved;
    };
    const Case cases[] = {
        {"same window", 11, 11, {"^654321"}, false},
        {"focus moved", 11, 12, {}, true},
        {"desktop does not say", std::nullopt, std::nullopt, {"^654321"}, false},
    };
    m_controller->LoadHotkeySettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case so that its count starts at zero.
        QSignalSpy typedNothing(&*m_controller, &HotkeyController::pressTypedNothing);
        m_typer->setFocusedWindow(c.focusAtPress);
        m_pendingCode.emplace();
        // Started but without a result, so the press below gets a future that is still running.
        m_pendingCode->start();
        m_hotkey->press(CtrlAlt('A'));
        m_hotkey->press(CtrlAlt('A')); // impatient: a second press while the key answers
        // Two presses, one request: the second press must not even reach the code source.
        EXPECT_EQ(m_bookkeepingRuns, 1);
        EXPECT_TRUE(TakeTyped().empty());

        // The focus has to move before the answer arrives, since the two windows are compared for
        // the answer and not for the press.
        m_typer->setFocusedWindow(c.focusAtAnswer);
        m_pendingCode->addResult(std::string("654321"));
        m_pendingCode->finish();
        // Lets queued events run, so that a reaction delivered through the event loop has taken
        // place before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(TakeTyped(), c.typed);
        EXPECT_EQ(m_controller->StatusText().contains("another window took the focus"), c.saysFocusMoved);
        EXPECT_EQ(typedNothing.size(), c.saysFocusMoved ? 1 : 0);

        // Answered: the next press asks again.
        m_pendingCode.reset();
        m_code = "111111";
        m_typer->setFocusedWindow(c.focusAtAnswer);
        m_hotkey->press(CtrlAlt('A'));
        EXPECT_EQ(m_bookkeepingRuns, 2);
        EXPECT_EQ(TakeTyped(), std::vector<std::string>{"^111111"});
        // A press that types also clears the message left by the "focus moved" case.
        EXPECT_FALSE(m_controller->StatusText().contains("typed nothing"));
        // The fixture lives through all the cases, so the counter goes back to zero for the
        // expected counts of 1 and 2 to hold again.
        m_bookkeepingRuns = 0;
    }
}

TEST_F(HotkeyControllerTest, AKeyThatDoesNotAnswerInTimeTypesNothingAndSaysSo)
{
    m_controller->LoadHotkeySettings();
    QSignalSpy typedNothing(&*m_controller, &HotkeyController::pressTypedNothing);
    m_pendingCode.emplace();
    m_pendingCode->start();
    m_hotkey->press(CtrlAlt('A'));
    // Cancelling through a future reaches the state shared with the promise. Finishing it then
    // gives the controller a finished future that holds no result to read.
    m_pendingCode->future().cancel(); // the deadline passed before the key's turn
    m_pendingCode->finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(TakeTyped().empty());
    EXPECT_TRUE(m_controller->StatusText().contains("the key did not answer in time"));
    ASSERT_EQ(typedNothing.size(), 1);
    // The first argument of the first signal: the reason travels with the signal as well as in the
    // status text.
    EXPECT_TRUE(typedNothing.at(0).at(0).toString().contains("did not answer in time"));

    // Not stuck: the next press is served.
    m_pendingCode.reset();
    m_code = "222222";
    m_hotkey->press(CtrlAlt('A'));
    EXPECT_EQ(TakeTyped(), std::vector<std::string>{"^222222"});
}

// The key's queue is held up (a request before it waits for the device): the press is given up
// at the controller's own limit, and a late answer types nothing.
TEST_F(HotkeyControllerTest, ACodeStuckBehindTheKeysQueueIsGivenUpAtTheLimit)
{
    m_controller->LoadHotkeySettings();
    m_pendingCode.emplace();
    m_pendingCode->start();
    m_hotkey->press(CtrlAlt('A'));
    // qWait keeps the event loop running, which a plain sleep would not, so the limit can take
    // effect; the extra 200 ms leave room for a late timer.
    QTest::qWait(int(HotkeyController::kCodeWaitLimit.count()) + 200);
    EXPECT_TRUE(m_controller->StatusText().contains("the key did not answer in time"));
    EXPECT_TRUE(m_pendingCode->future().isCanceled()) << "the request is dropped from the queue";
    m_pendingCode->addResult(std::string("333333"));
    m_pendingCode->finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(TakeTyped().empty());

    m_pendingCode.reset();
    m_code = "444444";
    m_hotkey->press(CtrlAlt('A'));
    EXPECT_EQ(TakeTyped(), std::vector<std::string>{"^444444"});
}

TEST_F(HotkeyControllerTest, ApplyRewritesTheFileAndSwapsTheCombination)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n");
    m_controller->LoadHotkeySettings();
    m_code = "654321";

    m_controller->ApplyHotkeySettings(1, false);
    // The comparison is byte for byte, with CRLF line ends and a space after each equals sign. The
    // header is expected although the file written above had none, so the whole file is rewritten
    // and not just the values.
    const QByteArray header = ";------------------------------------------------\r\n"
                              ";VARNEL R7M7 TOTP Authenticator \r\n"
                              ";------------------------------------------------\r\n"
                              "[TOTP_SETTINGS]\r\n";
    EXPECT_EQ(FileBytes(), header + "hotKey= 1\r\nautoEnter= 0\r\n");
    m_hotkey->press(CtrlAlt('Z'));
    EXPECT_TRUE(TakeTyped().empty()) << "the old combination no longer reaches the application";
    // Index 1 is B. The missing "\n" in the typed text shows that the Auto Enter value passed to
    // Apply took effect without another load.
    m_hotkey->press(CtrlAlt('B'));
    EXPECT_EQ(TakeTyped(), (std::vector<std::string>{"^654321"}));

    // With no letter selected the combination is dropped, but the Auto Enter choice is still
    // stored.
    m_controller->ApplyHotkeySettings(-1, true);
    EXPECT_EQ(FileBytes(), header + "hotKey= -1\r\nautoEnter= 1\r\n");
    EXPECT_EQ(m_hotkey->combination(), std::nullopt);
}

TEST_F(HotkeyControllerTest, ALetterHeldElsewhereLeavesNoHotkey)
{
    m_controller->LoadHotkeySettings();
    m_hotkey->takeByOtherProgram(CtrlAlt('Q'));
    m_controller->ApplyHotkeySettings(5, true);
    // Index 5 is Q. The load had registered A, so this also shows that the old combination is not
    // kept when the new one is refused.
    EXPECT_EQ(m_hotkey->combination(), std::nullopt);
    m_code = "123456";
    m_hotkey->press(CtrlAlt('A'));
    m_hotkey->press(CtrlAlt('Q'));
    EXPECT_TRUE(TakeTyped().empty());
    // Index 6 is S: a refused letter does not stand in the way of the next change.
    m_controller->ApplyHotkeySettings(6, true);
    EXPECT_EQ(m_hotkey->combination(), CtrlAlt('S'));
}

TEST_F(HotkeyControllerTest, UnregisterSilencesTheHotkey)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n");
    m_controller->LoadHotkeySettings();
    m_controller->Unregister();
    // With a code at hand, an empty result can only come from the missing registration.
    m_code = "123456";
    m_hotkey->press(CtrlAlt('Z'));
    EXPECT_EQ(m_hotkey->combination(), std::nullopt);
    EXPECT_TRUE(TakeTyped().empty());
}

TEST_F(HotkeyControllerTest, EachChangeInTheDialogIsAppliedAtOnce)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 12\r\nautoEnter= 1\r\n");
    m_controller->LoadHotkeySettings();
    HotkeySettingsDialog& dialog = m_controller->SettingDialog();
    std::vector<QByteArray> filesSeen;
    std::vector<std::optional<HotkeyCombination>> combinationsSeen;
    const auto look = [&] {
        // Drops the three header lines and the section name, leaving the two values. Splitting at
        // "\n" keeps each "\r", so joining restores the CRLF ends.
        filesSeen.push_back(FileBytes().split('\n').mid(4).join('\n'));
        combinationsSeen.push_back(m_hotkey->combination());
    };
    // RunSettingDialog does not return until the dialog ends, so the steps are queued first and
    // run inside the dialog's own event loop.
    QTimer::singleShot(0, &dialog, [&] {
        // No letter selected: changing only "Auto Enter" stores index -1.
        QTest::mouseClick(dialog.findChild<QCheckBox*>("autoEnter"), Qt::LeftButton);
        look();
        // Index 8 is X. The combo box signals a changed index also when it is set from code, so
        // this counts as a user's choice.
        dialog.findChild<QComboBox*>("hotkeyLetter")->setCurrentIndex(8);
        look();
        QTest::mouseClick(dialog.findChild<QCheckBox*>("autoEnter"), Qt::LeftButton);
        look();
        dialog.accept();
    });
    // Ends the run if the steps above did not, so that a failure shows up in the checks below and
    // not as a hanging test.
    QTimer::singleShot(2000, &dialog, [&] { dialog.reject(); });
    m_controller->RunSettingDialog();

    EXPECT_EQ(filesSeen,
              (std::vector<QByteArray>{"hotKey= -1\r\nautoEnter= 0\r\n", "hotKey= 8\r\nautoEnter= 0\r\n",
                                       "hotKey= 8\r\nautoEnter= 1\r\n"}));
    EXPECT_EQ(combinationsSeen,
              (std::vector<std::optional<HotkeyCombination>>{std::nullopt, CtrlAlt('X'), CtrlAlt('X')}));
    EXPECT_TRUE(m_controller->AutoEnter());
}

} // namespace
