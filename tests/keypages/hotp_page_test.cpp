// The HOTP slot page and its dialog against the simulated key: which secrets are written and
// how, the overwrite question, failed writes, deleting, and the numeric keypad box.
#include "device/result_codes.h"
#include "keypages/hotp_slot_dialog.h"
#include "keypages/hotp_slot_page.h"
#include "keypages/picture_toggle.h"
#include "manage_fixture.h"
#include "ui/confirm_dialog.h"

#include <QCheckBox>

namespace {

class HotpPageTest : public ManageFixture
{
protected:
    void SetUp() override
    {
        ManageFixture::SetUp();
        PlugKey({.pin = "1234"});
        page = std::make_unique<HotpSlotPage>(session, device, nullptr);
        page->Create();
    }

    void TearDown() override
    {
        page.reset();
        ManageFixture::TearDown();
    }

    QCheckBox* KeypadBox() const
    {
        return static_cast<QCheckBox*>(page->GetDlgItem(HotpSlotPage::kKeypadId));
    }
    QWidget* DeleteButton() const { return page->GetDlgItem(HotpSlotPage::kDeleteId); }

    std::unique_ptr<HotpSlotPage> page;
};

// Types the secret and presses Write, once the driver's step has returned: the write opens
// messages of its own.
ModalDriver::Step TypeAndWrite(const QString& secret)
{
    return [secret](QWidget* dialog) {
        BoxOf(dialog, HotpSlotDialog::kSecretId)->setText(secret);
        QTimer::singleShot(0, dialog, [dialog] { ClickOn(dialog, HotpSlotDialog::kWriteId); });
    };
}

struct SecretCase
{
    const char* name;
    const char* typed; // null: the hint left untouched
    bool written;
    const char* sent;
    int sentLength;
};

class HotpSecretTest : public HotpPageTest, public ::testing::WithParamInterface<SecretCase>
{
};

TEST_P(HotpSecretTest, WritesOnlyBase32)
{
    const SecretCase& c = GetParam();
    HotpSlotDialog dialog(session, device, page.get());
    dialog.Create();
    if (c.typed != nullptr) {
        BoxOf(&dialog, HotpSlotDialog::kSecretId)->setText(QString::fromUtf8(c.typed));
    }
    QString message;
    driver.Then(ReadMessage(message));
    dialog.OnWrite();
    EXPECT_EQ(device->writeHotpCalls, c.written ? 1 : 0);
    if (c.written) {
        EXPECT_EQ(device->lastSecret, c.sent);
        EXPECT_EQ(device->lastSecretLength, c.sentLength);
        EXPECT_EQ(message, "Write secret key: Write secret key successfully!");
        EXPECT_TRUE(key->HotpConfigured());
    } else {
        EXPECT_EQ(driver.DialogsSeen(), 0);
        EXPECT_FALSE(key->HotpConfigured());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, HotpSecretTest,
    ::testing::Values(SecretCase{"LowerCaseWithPadding", "jbswy3dpehpk3pxp======", true, "JBSWY3DPEHPK3PXP",
                                 22},
                      SecretCase{"UpperCase", "JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP", 16},
                      SecretCase{"Space", "JBSW Y3DP", false, "", 0},
                      SecretCase{"DigitOne", "JBSWY3DP1", false, "", 0},
                      SecretCase{"PaddingInside", "JBSW=Y3DP", false, "", 0},
                      SecretCase{"NotLatin", "JBSWY3D\xC3\x9F", false, "", 0},
                      SecretCase{"OnlyPadding", "====", false, "", 0}, SecretCase{"Empty", "", false, "", 0},
                      SecretCase{"HintUntouched", nullptr, false, "", 0}),
    [](const ::testing::TestParamInfo<SecretCase>& info) { return std::string(info.param.name); });

TEST_F(HotpPageTest, WritesDigitsAndEnterOptionThenClosesTheDialog)
{
    QString message;
    bool choicesKept = false;
    driver.Then([&](QWidget* dialog) {
        auto* configure = static_cast<HotpSlotDialog*>(dialog);
        ClickOn(dialog, HotpSlotDialog::kEightDigitsId);
        ClickOn(dialog, HotpSlotDialog::kEightDigitsId); // the chosen length stays chosen
        ClickOn(dialog, HotpSlotDialog::kAutoEnterId);
        dialog->repaint(); // as after being uncovered
        auto* eight = static_cast<PictureToggle*>(configure->GetDlgItem(HotpSlotDialog::kEightDigitsId));
        auto* six = static_cast<PictureToggle*>(configure->GetDlgItem(HotpSlotDialog::kSixDigitsId));
        auto* enter = static_cast<PictureToggle*>(configure->GetDlgItem(HotpSlotDialog::kAutoEnterId));
        choicesKept = configure->Digits() == 8 && !configure->AutoEnter() && eight->isChecked() &&
                      !six->isChecked() && !enter->isChecked();
        TypeAndWrite("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")(dialog);
    });
    driver.Then(ReadMessage(message));
    page->OnConfigure();
    EXPECT_EQ(message, "Write secret key: Write secret key successfully!");
    EXPECT_TRUE(choicesKept);
    EXPECT_EQ(key->HotpDigits(), 8);
    EXPECT_FALSE(key->EnterAfterHotp());
    EXPECT_EQ(device->lastAutoEnter, 0);
    EXPECT_EQ(session.Info().hotpConfigured, 1);
    EXPECT_TRUE(DeleteButton()->isEnabled());
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST_F(HotpPageTest, CancellingTheOverwriteQuestionWritesNothing)
{
    ChangeInfo([](DeviceInfo& info) { info.hotpConfigured = 1; });
    driver.Then(TypeAndWrite("JBSWY3DPEHPK3PXP"));
    page->OnConfigure();
    EXPECT_EQ(device->writeHotpCalls, 0);
    EXPECT_EQ(device->hotpOptionCalls, 0);
    EXPECT_EQ(driver.DialogsSeen(), 3); // the dialog, the question (closed: cancelled), the dialog again
}

TEST_F(HotpPageTest, AFailedWriteStillSendsTheOptionAndStaysOpen)
{
    device->writeHotp = [] { return StatusWordResult(0x6A80); };
    QString message;
    bool openAfter = false;
    driver.Then(TypeAndWrite("JBSWY3DPEHPK3PXP"));
    driver.Then(ReadMessage(message));
    driver.Then([&openAfter](QWidget* dialog) {
        openAfter = qobject_cast<HotpSlotDialog*>(dialog) != nullptr && dialog->isVisible();
        dialog->close();
    });
    // The driver acts on the dialog after the message: it was still open.
    page->OnConfigure();
    EXPECT_EQ(message, "Write secret key: Write secret key failed!");
    EXPECT_EQ(device->hotpOptionCalls, 1);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(session.Info().hotpConfigured, 0);
    EXPECT_FALSE(DeleteButton()->isEnabled());
}

TEST_F(HotpPageTest, GenerateFillsTheSecretFromTheKey)
{
    HotpSlotDialog dialog(session, device, page.get());
    dialog.Create();
    ASSERT_TRUE(dialog.PlaceholderShown());
    dialog.OnGenerate();
    const QString seed = BoxOf(&dialog, HotpSlotDialog::kSecretId)->text();
    EXPECT_EQ(seed.size(), 32);
    EXPECT_FALSE(dialog.PlaceholderShown());
    EXPECT_EQ(driver.DialogsSeen(), 0);
    driver.Then([](QWidget* message) { message->close(); });
    dialog.OnWrite();
    EXPECT_EQ(device->lastSecret, seed.toStdString());
}

TEST_F(HotpPageTest, DeleteAsksThenClearsTheSlot)
{
    ASSERT_EQ(::WriteHotpSecret(session.CurrentDevice(), "JBSWY3DPEHPK3PXP", 16, 6), kResultOk);
    ChangeInfo([](DeviceInfo& info) { info.hotpConfigured = 1; });
    page->RefreshFromDevice();
    ASSERT_TRUE(DeleteButton()->isEnabled());

    driver.Then([](QWidget* dialog) { ClickOn(dialog, ConfirmDialog::kCancelId); });
    page->OnDelete();
    EXPECT_TRUE(key->HotpConfigured());

    QString message;
    driver.Then([](QWidget* dialog) { ClickOn(dialog, ConfirmDialog::kConfirmId); });
    driver.Then(ReadMessage(message));
    page->OnDelete();
    EXPECT_EQ(message, "Delete config: Delete secret key successfully!");
    EXPECT_FALSE(key->HotpConfigured());
    EXPECT_EQ(session.Info().hotpConfigured, 0);
    EXPECT_FALSE(DeleteButton()->isEnabled());
}

struct KeypadCase
{
    const char* name;
    int stored;   // numericKeypad before the click
    bool refused; // the key says no
};

class KeypadTest : public HotpPageTest, public ::testing::WithParamInterface<KeypadCase>
{
};

TEST_P(KeypadTest, TheBoxAndTheStoredValueFollowTheKeysAnswer)
{
    const KeypadCase& c = GetParam();
    ChangeInfo([&c](DeviceInfo& info) { info.numericKeypad = std::uint8_t(c.stored); });
    page->OnKeyArrived();
    ASSERT_EQ(KeypadBox()->isChecked(), c.stored == 1);
    if (c.refused) {
        device->setKeypad = [] { return 1; };
    }
    QString message;
    driver.Then(ReadMessage(message));
    KeypadBox()->click();
    EXPECT_EQ(device->keypadCalls, 1);
    if (c.refused) {
        EXPECT_EQ(message, "Warning!: This function cannot be supported!");
        EXPECT_FALSE(KeypadBox()->isChecked());
        EXPECT_EQ(session.Info().numericKeypad, c.stored);
    } else {
        EXPECT_EQ(message, "Use numeric keypad: Set successfully!");
        EXPECT_EQ(KeypadBox()->isChecked(), c.stored == 0);
        EXPECT_EQ(session.Info().numericKeypad, c.stored == 0 ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, KeypadTest,
    ::testing::Values(KeypadCase{"TickAccepted", 0, false}, KeypadCase{"UntickAccepted", 1, false},
                      KeypadCase{"TickRefused", 0, true}, KeypadCase{"UntickRefused", 1, true}),
    [](const ::testing::TestParamInfo<KeypadCase>& info) { return std::string(info.param.name); });

TEST_F(HotpPageTest, TheKeypadBoxFollowsEveryArrivingKey)
{
    for (int stored : {1, 0, 1}) {
        ChangeInfo([stored](DeviceInfo& info) { info.numericKeypad = std::uint8_t(stored); });
        page->OnKeyArrived();
        EXPECT_EQ(KeypadBox()->isChecked(), stored == 1);
    }
}

TEST_F(HotpPageTest, RemovingTheKeyClosesTheDialogAndItsMessage)
{
    device->writeHotp = [] { return 1; };
    bool messageShown = false;
    driver.Then(TypeAndWrite("JBSWY3DPEHPK3PXP"));
    driver.Then([&](QWidget*) {
        messageShown = true;
        page->CloseOpenDialog();
    });
    page->OnConfigure();
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(page->OpenDialog(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
