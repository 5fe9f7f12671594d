// The PIN page and its dialogs against the simulated key: length limits, mismatches, Enter,
// the change-PIN answers, the blocked PIN, and the reset with its 10-second rule.
#include "keypages/change_pin_dialog.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/pin_page.h"
#include "keypages/set_pin_dialog.h"
#include "manage_fixture.h"
#include "ui/confirm_dialog.h"

#include <QKeyEvent>

namespace {

class PinPageTest : public ManageFixture
{
protected:
    void OpenPage(const ManageKeyOptions& options = {})
    {
        PlugKey(options);
        page = std::make_unique<PinPage>(session, device, nullptr);
        page->Create();
        page->show();
    }

    void TearDown() override
    {
        page.reset();
        ManageFixture::TearDown();
    }

    // Fills the set-PIN dialog and submits it with its button.
    static ModalDriver::Step SubmitSetPin(const QString& pin, const QString& confirmation)
    {
        return [pin, confirmation](QWidget* dialog) {
            BoxOf(dialog, SetPinDialog::kNewPinId)->setText(pin);
            BoxOf(dialog, SetPinDialog::kConfirmId)->setText(confirmation);
            ClickOn(dialog, SetPinDialog::kSubmitId);
        };
    }

    std::unique_ptr<PinPage> page;
};

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct LengthCase
{
    const char* name;
    std::string pin; // UTF-8
    bool accepted;
    const char* status; // the status line when refused
};

class PinLengthTest : public PinPageTest, public ::testing::WithParamInterface<LengthCase>
{
};

// 4 characters to 63 UTF-8 bytes: an accepted PIN is stored on the key and opens it;
// a short one does nothing, a long one says so.
TEST_P(PinLengthTest, SetPinDialogKeepsToTheLimits)
{
    const LengthCase& c = GetParam();
    OpenPage();
    const QString pin = QString::fromUtf8(c.pin);
    bool stayedOpen = false;
    QString status;
    QString message;
    driver.Then([&](QWidget* dialog) {
        SubmitSetPin(pin, pin)(dialog);
        stayedOpen = dialog->isVisible();
        status = static_cast<SetPinDialog*>(dialog)->StatusText();
        if (stayedOpen) {
            ClickOn(dialog, SetPinDialog::kBackId);
        }
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_EQ(stayedOpen, !c.accepted);
    EXPECT_EQ(status, QString::fromLatin1(c.status));
    if (c.accepted) {
        EXPECT_EQ(message, "Set PIN: Set PIN successfully!");
        EXPECT_TRUE(page->PinIsSet());
        EXPECT_EQ(session.Info().pinSet, 1);
        EXPECT_TRUE(KeyOpensWith(c.pin));
    } else {
        EXPECT_EQ(device->setPinCalls, 0);
        EXPECT_FALSE(key->HasPin());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PinLengthTest,
    ::testing::Values(LengthCase{"ThreeCharacters", "123", false, ""},
                      LengthCase{"FourCharacters", "1234", true, ""},
                      LengthCase{"ThreeTwoByteCharacters", Repeat("\xC3\xA9", 3), false, ""},
                      LengthCase{"FourTwoByteCharacters", Repeat("\xC3\xA9", 4), true, ""},
                      LengthCase{"SixtyThreeBytes", std::string(63, '7'), true, ""},
                      LengthCase{"SixtyFourBytes", std::string(64, '7'), false, "PIN is too long"},
                      LengthCase{"SixtyThreeBytesNonAscii", Repeat("\xC3\xA9", 31) + "x", true, ""},
                      LengthCase{"SixtyFourBytesNonAscii", Repeat("\xC3\xA9", 32), false, "PIN is too long"},
                      LengthCase{"FourBytesEach", Repeat("\xF0\x9F\x94\x91", 4), true, ""}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST_F(PinPageTest, AMismatchKeepsTheDialogOpenWithEmptiedBoxes)
{
    OpenPage();
    QString message;
    driver.Then([&](QWidget* dialog) {
        SubmitSetPin("24680", "24681")(dialog);
        EXPECT_TRUE(dialog->isVisible());
        auto* setPin = static_cast<SetPinDialog*>(dialog);
        EXPECT_EQ(setPin->StatusText(), "Set PIN failed!");
        EXPECT_TRUE(setPin->FailureShown());
        EXPECT_TRUE(BoxOf(dialog, SetPinDialog::kNewPinId)->text().isEmpty());
        EXPECT_TRUE(BoxOf(dialog, SetPinDialog::kConfirmId)->text().isEmpty());
        EXPECT_EQ(dialog->focusWidget(), BoxOf(dialog, SetPinDialog::kNewPinId));
        SubmitSetPin("24680", "24680")(dialog);
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_EQ(message, "Set PIN: Set PIN successfully!");
    EXPECT_TRUE(KeyOpensWith("24680"));
}

// Enter submits from the boxes and the submit button, never from the back button.
TEST_F(PinPageTest, EnterSubmitsFromTheBoxesOnly)
{
    OpenPage();
    bool openAfterBackEnter = false;
    QString message;
    driver.Then([&](QWidget* dialog) {
        BoxOf(dialog, SetPinDialog::kNewPinId)->setText("13579");
        BoxOf(dialog, SetPinDialog::kConfirmId)->setText("13579");
        auto* back = static_cast<SkinnedDialog*>(dialog)->GetDlgItem(SetPinDialog::kBackId);
        back->setFocus();
        QTest::keyClick(back, Qt::Key_Return);
        openAfterBackEnter = dialog->isVisible();
        QLineEdit* confirm = BoxOf(dialog, SetPinDialog::kConfirmId);
        confirm->setFocus();
        QTest::keyClick(confirm, Qt::Key_Return);
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_TRUE(openAfterBackEnter);
    EXPECT_EQ(message, "Set PIN: Set PIN successfully!");
    EXPECT_TRUE(KeyOpensWith("13579"));
}

TEST_F(PinPageTest, ChangePinThroughTheDialog)
{
    OpenPage({.pin = "1234"});
    ASSERT_TRUE(page->PinIsSet());
    QString message;
    driver.Then([](QWidget* dialog) {
        ASSERT_NE(qobject_cast<ChangePinDialog*>(dialog), nullptr);
        EXPECT_EQ(dialog->focusWidget(), BoxOf(dialog, ChangePinDialog::kCurrentPinId));
        BoxOf(dialog, ChangePinDialog::kCurrentPinId)->setText("1234");
        BoxOf(dialog, ChangePinDialog::kNewPinId)
            ->setText("\xC3\xB8"
                      "5678");
        BoxOf(dialog, ChangePinDialog::kConfirmId)
            ->setText("\xC3\xB8"
                      "5678");
        ClickOn(dialog, ChangePinDialog::kSubmitId);
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_EQ(message, "Change PIN: Change PIN successfully!");
    EXPECT_TRUE(KeyOpensWith("\xC3\xB8"
                             "5678"));
}

struct ChangeCase
{
    const char* name;
    int result;
    const char* message;
    bool blocks;
};

class ChangePinResultTest : public PinPageTest, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(ChangePinResultTest, EachAnswerHasItsMessage)
{
    const ChangeCase& c = GetParam();
    OpenPage({.pin = "1234"});
    device->changePin = [&c] { return c.result; };
    QString message;
    driver.Then([](QWidget* dialog) {
        for (int id :
             {ChangePinDialog::kCurrentPinId, ChangePinDialog::kNewPinId, ChangePinDialog::kConfirmId}) {
            BoxOf(dialog, id)->setText("98765");
        }
        ClickOn(dialog, ChangePinDialog::kSubmitId);
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_EQ(message, QString::fromLatin1(c.message));
    EXPECT_EQ(session.Info().pinBlocked, c.blocks ? 1 : 0);

    // A blocked PIN: the button only says so from now on; otherwise it opens the dialog again.
    bool changeDialog = false;
    QString second;
    driver.Then([&](QWidget* dialog) {
        changeDialog = qobject_cast<ChangePinDialog*>(dialog) != nullptr;
        ReadMessage(second)(dialog);
    });
    page->OnPinButton();
    EXPECT_EQ(changeDialog, !c.blocks);
    EXPECT_EQ(second, c.blocks ? "Error: PIN has been blocked!" : "");
    EXPECT_EQ(device->changePinCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChangePinResultTest,
    ::testing::Values(ChangeCase{"Success", 0, "Change PIN: Change PIN successfully!", false},
                      ChangeCase{"Invalid", 0x31, "Error: PIN invalid!", false},
                      ChangeCase{"Blocked", 0x32, "Error: PIN has been blocked!", true},
                      ChangeCase{"AuthBlocked", 0x34,
                                 "Error: PIN has failed more than 3 times,please unplug and try again!",
                                 false},
                      ChangeCase{"Other", 1, "Error: Change PIN failed!", false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(PinPageTest, AWrongCurrentPinOnTheKeyIsReportedInvalid)
{
    OpenPage({.pin = "1234"});
    QString message;
    driver.Then([](QWidget* dialog) {
        BoxOf(dialog, ChangePinDialog::kCurrentPinId)->setText("0000");
        BoxOf(dialog, ChangePinDialog::kNewPinId)->setText("5555");
        BoxOf(dialog, ChangePinDialog::kConfirmId)->setText("5555");
        ClickOn(dialog, ChangePinDialog::kSubmitId);
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_EQ(message, "Error: PIN invalid!");
    EXPECT_TRUE(KeyOpensWith("1234"));
}

TEST_F(PinPageTest, ABlockedPinShowsOnlyTheMessage)
{
    OpenPage({.pin = "1234"});
    ChangeInfo([](DeviceInfo& info) { info.pinBlocked = 1; });
    QString message;
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    EXPECT_EQ(message, "Error: PIN has been blocked!");
    EXPECT_EQ(driver.DialogsSeen(), 1);
}

TEST_F(PinPageTest, ClosingTheDialogFromOutsideMakesNoDeviceCall)
{
    OpenPage({.pin = "1234"});
    driver.Then([this](QWidget* dialog) {
        BoxOf(dialog, ChangePinDialog::kCurrentPinId)->setText("1234");
        page->CloseOpenDialog();
    });
    page->OnPinButton();
    EXPECT_EQ(driver.DialogsSeen(), 1);
    EXPECT_EQ(device->changePinCalls, 0);
    EXPECT_EQ(page->OpenDialog(), nullptr);
}

// With fingerprints enrolled the PIN is set inside the progress dialog; closing it before the
// key answers fails the set.
TEST_F(PinPageTest, SettingAPinWithFingerprintsRunsInTheProgressDialog)
{
    OpenPage();
    ChangeInfo([](DeviceInfo& info) { info.fingerprintsEnrolled = 1; });
    std::atomic<bool> release{false};
    device->setPin = [&release] {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    };
    QString caption;
    QString message;
    driver.Then(SubmitSetPin("11223", "11223"));
    driver.Then([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        ASSERT_TRUE(WaitUntil([&] { return device->setPinCalls == 1; }));
        page->CloseOpenDialog();
    });
    driver.Then(ReadMessage(message));
    page->OnPinButton();
    release = true;
    EXPECT_EQ(caption, "Set PIN");
    EXPECT_EQ(message, "Error: Set PIN failed!");
    EXPECT_FALSE(page->PinIsSet());
}

struct ResetCase
{
    const char* name;
    ManageKeyOptions key;
    const char* message;
};

class ResetTest : public PinPageTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(ResetTest, TheKeysAnswerIsExplained)
{
    const ResetCase& c = GetParam();
    OpenPage(c.key);
    QString prompt;
    QString message;
    driver.Then([](QWidget* dialog) {
        ASSERT_NE(qobject_cast<ConfirmDialog*>(dialog), nullptr);
        ClickOn(dialog, ConfirmDialog::kConfirmId);
    });
    driver.ThenIfShown<KeyWaitDialog>([&](QWidget* dialog) { prompt = dialog->windowTitle(); });
    driver.Then(ReadMessage(message));
    page->OnResetButton();
    EXPECT_TRUE(prompt.isEmpty() || prompt == "Reset") << prompt.toStdString();
    EXPECT_EQ(message, QString::fromLatin1(c.message));
    const bool reset = std::string(c.message).find("successfully") != std::string::npos;
    EXPECT_EQ(key->HasPin(), !reset);
    EXPECT_EQ(page->PinIsSet(), !reset);
    EXPECT_EQ(session.Info().pinSet, reset ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ResetTest,
    ::testing::Values(
        ResetCase{"WithinTenSeconds", {.pin = "1234"}, "Reset Device: Reset device successfully!"},
        ResetCase{"AfterTheWindow",
                  {.pin = "1234", .resetWindowMs = 0},
                  "Error: Please reset within 10 seconds of powering up of the device!"},
        ResetCase{"ButtonNeverPressed",
                  {.pin = "1234", .userTimeoutMs = 300, .userPressesButton = false},
                  "Error: Time out!"}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST_F(PinPageTest, AResetThatIsNotConfirmedDoesNothing)
{
    OpenPage({.pin = "1234"});
    driver.Then([](QWidget* dialog) { ClickOn(dialog, ConfirmDialog::kCancelId); });
    page->OnResetButton();
    EXPECT_EQ(driver.DialogsSeen(), 1);
    EXPECT_EQ(key->ButtonWaitsBegun(), 0u);
    EXPECT_TRUE(key->HasPin());
}

TEST_F(PinPageTest, TheButtonsAreNamedForWhatTheyDo)
{
    OpenPage();
    auto* pinButton = page->GetDlgItem(PinPage::kPinButtonId);
    EXPECT_EQ(pinButton->accessibleName(), "Set PIN");
    EXPECT_EQ(page->GetDlgItem(PinPage::kResetButtonId)->accessibleName(), "Reset key");
    ChangeInfo([](DeviceInfo& info) { info.pinSet = 1; });
    page->RefreshFromDevice();
    EXPECT_EQ(pinButton->accessibleName(), "Change PIN");
}

} // namespace
