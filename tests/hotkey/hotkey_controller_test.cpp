// The main window's hotkey: registration from the settings file, the dialog's changes rewriting
// the file and swapping the combination, and what a press types.
#include "HotkeySettingDlg.h"
#include "hotkey_controller.h"
#include "hotkey_fake.h"
#include "settings_file.h"
#include "typing_recorder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>

namespace {

constexpr unsigned kCtrlAlt = HotkeyControl | HotkeyAlt;

// What a recorded plan types, one character per stroke: "^" lets go of Ctrl and Alt, "\n" is
// Return.
std::string Spelled(const TypingPlan& plan)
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
    HotkeyControllerTest()
    {
        auto hotkeyOwned = std::make_unique<FakeGlobalHotkey>();
        auto typerOwned = std::make_unique<RecordingTyper>();
        hotkey = hotkeyOwned.get();
        typer = typerOwned.get();
        controller.emplace(
            HotkeyDevices{std::move(hotkeyOwned), std::move(typerOwned)}, settings,
            [this] {
                ++bookkeepingRuns;
                return code;
            },
            nullptr);
    }

    void WriteFile(const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QByteArray FileBytes()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Everything typed since the last call, one entry per press that typed something.
    std::vector<std::string> TakeTyped()
    {
        std::vector<std::string> typed;
        for (std::size_t i = consumed; i < typer->typed().size(); ++i) {
            typed.push_back(Spelled(typer->typed()[i]));
        }
        consumed = typer->typed().size();
        return typed;
    }

    static HotkeyCombination CtrlAlt(char letter) { return {kCtrlAlt, letter}; }

    QTemporaryDir dir;
    QString path = dir.filePath("VLTOTP.ini");
    SettingsFile settings{path};
    std::string code;
    int bookkeepingRuns = 0;
    FakeGlobalHotkey* hotkey = nullptr;
    RecordingTyper* typer = nullptr;
    std::size_t consumed = 0;
    std::optional<HotkeyController> controller;
};

struct LoadCase
{
    const char* name;
    std::optional<QByteArray> file;
    std::optional<char> letter; // none: nothing registered
    bool autoEnter;
};

class HotkeyLoad : public HotkeyControllerTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(HotkeyLoad, RegistersTheStoredLetter)
{
    if (GetParam().file) {
        WriteFile(*GetParam().file);
    }
    controller->LoadHotkeySettings();
    const auto expected = GetParam().letter ? std::optional(CtrlAlt(*GetParam().letter)) : std::nullopt;
    EXPECT_EQ(hotkey->combination(), expected);
    EXPECT_EQ(controller->AutoEnter(), GetParam().autoEnter);
}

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
    std::vector<std::string> typed;
};

class HotkeyPress : public HotkeyControllerTest, public testing::WithParamInterface<TypeCase>
{
};

TEST_P(HotkeyPress, TypesTheCurrentCode)
{
    WriteFile(GetParam().autoEnter ? "[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n"
                                   : "[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 0\r\n");
    controller->LoadHotkeySettings();
    code = GetParam().code;
    hotkey->press(CtrlAlt('Z'));
    EXPECT_EQ(bookkeepingRuns, 1) << "the tagged account is looked at again on every press";
    EXPECT_EQ(TakeTyped(), GetParam().typed);
}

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
    controller->LoadHotkeySettings(); // no file: Ctrl+Alt+A, no Enter
    code = "111111";
    hotkey->press(CtrlAlt('A'));
    code = "222222";
    hotkey->press(CtrlAlt('A'));
    code.clear(); // the key went away
    hotkey->press(CtrlAlt('A'));
    EXPECT_EQ(TakeTyped(), (std::vector<std::string>{"^111111", "^222222"}));
}

TEST_F(HotkeyControllerTest, ApplyRewritesTheFileAndSwapsTheCombination)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n");
    controller->LoadHotkeySettings();
    code = "654321";

    controller->ApplyHotkeySettings(1, false);
    const QByteArray header = ";------------------------------------------------\r\n"
                              ";VARNEL R7M7 TOTP Authenticator \r\n"
                              ";------------------------------------------------\r\n"
                              "[TOTP_SETTINGS]\r\n";
    EXPECT_EQ(FileBytes(), header + "hotKey= 1\r\nautoEnter= 0\r\n");
    hotkey->press(CtrlAlt('Z'));
    EXPECT_TRUE(TakeTyped().empty()) << "the old combination no longer reaches the application";
    hotkey->press(CtrlAlt('B'));
    EXPECT_EQ(TakeTyped(), (std::vector<std::string>{"^654321"}));

    controller->ApplyHotkeySettings(-1, true);
    EXPECT_EQ(FileBytes(), header + "hotKey= -1\r\nautoEnter= 1\r\n");
    EXPECT_EQ(hotkey->combination(), std::nullopt);
}

TEST_F(HotkeyControllerTest, ALetterHeldElsewhereLeavesNoHotkey)
{
    controller->LoadHotkeySettings();
    hotkey->takeByOtherProgram(CtrlAlt('Q'));
    controller->ApplyHotkeySettings(5, true);
    EXPECT_EQ(hotkey->combination(), std::nullopt);
    code = "123456";
    hotkey->press(CtrlAlt('A'));
    hotkey->press(CtrlAlt('Q'));
    EXPECT_TRUE(TakeTyped().empty());
    controller->ApplyHotkeySettings(6, true);
    EXPECT_EQ(hotkey->combination(), CtrlAlt('S'));
}

TEST_F(HotkeyControllerTest, UnregisterSilencesTheHotkey)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n");
    controller->LoadHotkeySettings();
    controller->Unregister();
    code = "123456";
    hotkey->press(CtrlAlt('Z'));
    EXPECT_EQ(hotkey->combination(), std::nullopt);
    EXPECT_TRUE(TakeTyped().empty());
}

TEST_F(HotkeyControllerTest, EachChangeInTheDialogIsAppliedAtOnce)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 12\r\nautoEnter= 1\r\n");
    controller->LoadHotkeySettings();
    HotkeySettingDlg& dialog = controller->SettingDialog();
    std::vector<QByteArray> filesSeen;
    std::vector<std::optional<HotkeyCombination>> combinationsSeen;
    const auto look = [&] {
        filesSeen.push_back(FileBytes().split('\n').mid(4).join('\n'));
        combinationsSeen.push_back(hotkey->combination());
    };
    QTimer::singleShot(0, &dialog, [&] {
        // No letter selected: changing only "Auto Enter" stores index -1.
        QTest::mouseClick(dialog.findChild<QCheckBox*>("autoEnter"), Qt::LeftButton);
        look();
        dialog.findChild<QComboBox*>("hotkeyLetter")->setCurrentIndex(8);
        look();
        QTest::mouseClick(dialog.findChild<QCheckBox*>("autoEnter"), Qt::LeftButton);
        look();
        dialog.accept();
    });
    QTimer::singleShot(2000, &dialog, [&] { dialog.reject(); });
    controller->RunSettingDialog();

    EXPECT_EQ(filesSeen,
              (std::vector<QByteArray>{"hotKey= -1\r\nautoEnter= 0\r\n", "hotKey= 8\r\nautoEnter= 0\r\n",
                                       "hotKey= 8\r\nautoEnter= 1\r\n"}));
    EXPECT_EQ(combinationsSeen,
              (std::vector<std::optional<HotkeyCombination>>{std::nullopt, CtrlAlt('X'), CtrlAlt('X')}));
    EXPECT_TRUE(controller->AutoEnter());
}

} // namespace
