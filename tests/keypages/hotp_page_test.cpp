// The HOTP slot page and its dialog against the simulated key: which secrets are written and
// how, the overwrite question, failed writes, deleting, and the numeric keypad box.
#include "device/result_codes.h"
#include "keypages/hotp_slot_dialog.h"
#include "keypages/hotp_slot_page.h"
#include "keypages/picture_toggle.h"
#include "manage_fixture.h"

#include <QCheckBox>

namespace {

// Exercises the slot page and its dialog by comparing the requests the device received, the state
// of the simulated key, the session's record and the messages shown. Some tests build a
// HotpSlotDialog themselves and call its methods; others go through OnConfigure, which returns
// only when the dialog has closed, so their steps must be queued with m_driver beforehand.
// Requests are answered while events run, so a test waits for RequestRunning to turn false before
// it checks the result. A message with a queued answer is answered without showing, and one
// without needs a driver step.
class HotpPageTest : public ManageFixture
{
protected:
    void SetUp() override
    {
        ManageFixture::SetUp();
        // The key is there before the page is built, so tests that never call OnKeyArrived still
        // work on a page with a device.
        PlugKey({.pin = "1234"});
        m_page = std::make_unique<HotpSlotPage>(m_session, m_keys, m_device, nullptr);
    }

    void TearDown() override
    {
        // The page refers to the fixture's session, keys and device, so it is destroyed before
        // they are.
        m_page.reset();
        ManageFixture::TearDown();
    }

    QCheckBox* KeypadBox() const { return ChildOf<QCheckBox>(m_page.get(), "keypadCheckBox"); }
    QWidget* DeleteButton() const { return ChildOf(m_page.get(), "deleteButton"); }

    std::unique_ptr<HotpSlotPage> m_page;
};

// Lets the key answer what the dialog asked and the dialog show what it shows then.
void waitForTheDialog(const HotpSlotDialog& dialog)
{
    ASSERT_TRUE(WaitUntil([&dialog] { return !dialog.RequestRunning(); }));
}

// Types the secret and presses Write, once the driver's step has returned: the write opens
// messages of its own. afterWrite then runs on the dialog, once the key has answered.
ModalDriver::Step typeAndWrite(const QString& secret, const std::function<void(QWidget*)>& afterWrite = {})
{
    return [secret, afterWrite](QWidget* dialog) {
        BoxOf(dialog, "secretEdit")->setText(secret);
        // The dialog is the timer's context object: should it be destroyed first, the callback is
        // dropped and does not touch a dangling pointer. The cast inside relies on the step being
        // queued for the slot dialog only.
        QTimer::singleShot(0, dialog, [dialog, afterWrite] {
            ClickOn(dialog, "writeButton");
            waitForTheDialog(*static_cast<HotpSlotDialog*>(dialog));
            if (afterWrite) {
                afterWrite(dialog);
            }
        });
    };
}

// A typed text and its fate: sent to the key, refused in silence, or refused with a message.
struct SecretCase
{
    const char* name;
    const char* typed; // null: the hint left untouched
    bool written;
    const char* sent;
    // The length passed along with the text, which may be more than the text's own: padding is not
    // sent but is counted, so 16 letters with six "=" go out as 16 characters with length 22.
    int sentLength;
    const char* refusal; // the message a refused secret shows; null: none
};

// A Base32 character carries five bits, so one alone cannot fill a byte, while two carry ten and
// can. The text is in the "title: message" form that TakeAnsweredMessages returns.
const char* const kNoData =
    "Write secret key: This secret key holds no data. Please type a Base32 secret of at "
    "least two characters.";

class HotpSecretTest : public HotpPageTest, public ::testing::WithParamInterface<SecretCase>
{
};

TEST_P(HotpSecretTest, WritesOnlyBase32)
{
    const SecretCase& c = GetParam();
    // Never shown or executed; OnWrite is called directly, so the driver has no dialog to see
    // unless the write opens one.
    HotpSlotDialog dialog(m_session, m_keys, m_device, m_page.get());
    if (c.typed != nullptr) {
        BoxOf(&dialog, "secretEdit")->setText(QString::fromUtf8(c.typed));
    }
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    dialog.OnWrite();
    waitForTheDialog(dialog);
    const QStringList messages = TakeAnsweredMessages();
    EXPECT_EQ(m_device->writeHotpCalls, c.written ? 1 : 0);
    if (c.written) {
        EXPECT_EQ(m_device->lastSecret, c.sent);
        EXPECT_EQ(m_device->lastSecretLength, c.sentLength);
        EXPECT_EQ(messages, QStringList{"Write secret key: Write secret key successfully!"});
        EXPECT_TRUE(m_key->HotpConfigured());
    } else {
        // An empty list is the silent refusal, for text with a wrong character and for an empty or
        // untouched box.
        EXPECT_EQ(messages, c.refusal != nullptr ? QStringList{c.refusal} : QStringList{});
        EXPECT_EQ(m_driver.DialogsSeen(), 0);
        EXPECT_FALSE(m_key->HotpConfigured());
    }
}

// Base32 has only the letters and the digits 2 to 7, which rules out "1". NotLatin ends in U+00DF,
// whose full upper case is "SS": changing the case before the check would turn it into valid
// letters. A space among letters is refused in silence, but separators alone count as holding no
// data.
INSTANTIATE_TEST_SUITE_P(
    Secrets, HotpSecretTest,
    ::testing::Values(SecretCase{"LowerCaseWithPadding", "jbswy3dpehpk3pxp======", true, "JBFHX9CSUMMI2IFV",
                                 22, nullptr},
                      SecretCase{"UpperCase", "JBFHX9CSUMMI2IFV", true, "JBFHX9CSUMMI2IFV", 16, nullptr},
                      SecretCase{"TwoCharacters", "ab", true, "AB", 2, nullptr},
                      SecretCase{"Space", "JBSW Y3DP", false, "", 0, nullptr},
                      SecretCase{"DigitOne", "JBSWY3DP1", false, "", 0, nullptr},
                      SecretCase{"PaddingInside", "JBSW=Y3DP", false, "", 0, nullptr},
                      SecretCase{"NotLatin", "JBSWY3D\xC3\x9F", false, "", 0, nullptr},
                      // Text that decodes to no byte would go to the key as an empty secret.
                      SecretCase{"OnlyPadding", "====", false, "", 0, kNoData},
                      SecretCase{"OneEquals", "=", false, "", 0, kNoData},
                      SecretCase{"OneCharacter", "A", false, "", 0, kNoData},
                      SecretCase{"OneCharacterPadded", "a=======", false, "", 0, kNoData},
                      SecretCase{"OnlySeparators", " - ", false, "", 0, kNoData},
                      SecretCase{"Empty", "", false, "", 0, nullptr},
                      SecretCase{"HintUntouched", nullptr, false, "", 0, nullptr}),
    [](const ::testing::TestParamInfo<SecretCase>& info) { return std::string(info.param.name); });

TEST_F(HotpPageTest, WritesDigitsAndEnterOptionThenClosesTheDialog)
{
    bool choicesKept = false;
    m_driver.Then([&](QWidget* dialog) {
        auto* configure = static_cast<HotpSlotDialog*>(dialog);
        ClickOn(dialog, "eightDigitsToggle");
        // A plain check box would be switched off by the second click, leaving no length chosen.
        ClickOn(dialog, "eightDigitsToggle"); // the chosen length stays chosen
        ClickOn(dialog, "autoEnterToggle");
        dialog->repaint(); // as after being uncovered
        auto* eight = ChildOf<PictureToggle>(dialog, "eightDigitsToggle");
        auto* six = ChildOf<PictureToggle>(dialog, "sixDigitsToggle");
        auto* enter = ChildOf<PictureToggle>(dialog, "autoEnterToggle");
        choicesKept = configure->Digits() == 8 && !configure->AutoEnter() && eight->isChecked() &&
                      !six->isChecked() && !enter->isChecked();
        // Builds the step and runs it on the spot, so the write follows in the same dialog once
        // this outer step has returned.
        typeAndWrite("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")(dialog);
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnConfigure();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Write secret key: Write secret key successfully!"});
    EXPECT_TRUE(choicesKept);
    EXPECT_EQ(m_key->HotpDigits(), 8);
    EXPECT_FALSE(m_key->EnterAfterHotp());
    EXPECT_EQ(m_device->lastAutoEnter, 0);
    // The page has to record the new slot in the session itself; the delete button goes by that.
    EXPECT_EQ(m_session.Info().hotpConfigured, 1);
    EXPECT_TRUE(DeleteButton()->isEnabled());
    EXPECT_EQ(m_driver.Pending(), 0u);
}

TEST_F(HotpPageTest, CancellingTheOverwriteQuestionWritesNothing)
{
    // Only the session says so, the key's slot is empty, so the question comes from the record and
    // not from asking the key.
    ChangeInfo([](DeviceInfo& info) { info.hotpConfigured = 1; });
    bool openAfterQuestion = false;
    m_driver.Then(typeAndWrite("JBFHX9CSUMMI2IFV", [&openAfterQuestion](QWidget* dialog) {
        openAfterQuestion = dialog->isVisible();
        // Needed for the test to end: after a cancelled write the dialog stays open, and
        // OnConfigure would not return.
        dialog->close();
    }));
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    m_page->OnConfigure();
    EXPECT_EQ(m_device->writeHotpCalls, 0);
    EXPECT_EQ(m_device->hotpOptionCalls, 0);
    // Only the dialog showed: the question was answered in its place, the dialog stayed.
    EXPECT_EQ(m_driver.DialogsSeen(), 1);
    EXPECT_EQ(TakeAnsweredMessages(),
              QStringList{"Warning: Overwrite?\nHOTP is already configured.do you want to "
                          "overwrite the existing configuration?"});
    EXPECT_TRUE(openAfterQuestion);
}

TEST_F(HotpPageTest, AFailedWriteStillSendsTheOptionAndStaysOpen)
{
    // The secret is refused but the option call still succeeds, so the single message shows that
    // the failed write decides the outcome.
    m_device->writeHotp = [] { return StatusWordResult(0x6A80); };
    bool openAfter = false;
    // The dialog is looked at after the message: it was still open.
    m_driver.Then(typeAndWrite("JBFHX9CSUMMI2IFV", [&openAfter](QWidget* dialog) {
        openAfter = qobject_cast<HotpSlotDialog*>(dialog) != nullptr && dialog->isVisible();
        dialog->close();
    }));
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnConfigure();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Write secret key: Write secret key failed!"});
    EXPECT_EQ(m_device->hotpOptionCalls, 1);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(m_session.Info().hotpConfigured, 0);
    EXPECT_FALSE(DeleteButton()->isEnabled());
}

TEST_F(HotpPageTest, GenerateFillsTheSecretFromTheKey)
{
    HotpSlotDialog dialog(m_session, m_keys, m_device, m_page.get());
    ASSERT_TRUE(dialog.PlaceholderShown());
    dialog.OnGenerate();
    waitForTheDialog(dialog);
    const QString seed = BoxOf(&dialog, "secretEdit")->text();
    // Generating only fills the box; the secret reaches the slot when OnWrite sends it, and the
    // check below shows it is the same text.
    EXPECT_EQ(seed.size(), 32);
    EXPECT_FALSE(dialog.PlaceholderShown());
    EXPECT_EQ(m_driver.DialogsSeen(), 0);
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    dialog.OnWrite();
    waitForTheDialog(dialog);
    EXPECT_EQ(m_device->lastSecret, seed.toStdString());
}

TEST_F(HotpPageTest, DeleteAsksThenClearsTheSlot)
{
    // Writes to the key directly, past the page, so the session knows nothing of it; the record is
    // set by hand next, and the refresh then enables the delete button.
    ASSERT_EQ(::WriteHotpSecret(m_session.CurrentDevice(), "JBFHX9CSUMMI2IFV", 16, 6), kResultOk);
    ChangeInfo([](DeviceInfo& info) { info.hotpConfigured = 1; });
    m_page->RefreshFromDevice();
    ASSERT_TRUE(DeleteButton()->isEnabled());

    const QString question =
        QStringLiteral("Delete config: Warning!\nDelete the secret key of OATH HOTP? This will "
                       "permanently delete the configuration.");
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    m_page->OnDelete();
    // No wait is needed after a refusal, as no request was started.
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{question});
    EXPECT_TRUE(m_key->HotpConfigured());

    // Two answers, in order: the question, then the message that reports success.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnDelete();
    ASSERT_TRUE(WaitUntil([this] { return !m_page->RequestRunning(); }));
    EXPECT_EQ(TakeAnsweredMessages(),
              (QStringList{question, "Delete config: Delete secret key successfully!"}));
    EXPECT_FALSE(m_key->HotpConfigured());
    EXPECT_EQ(m_session.Info().hotpConfigured, 0);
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
    // Brings the box in line with the changed record, so the click starts from the stored value.
    m_page->OnKeyArrived();
    ASSERT_EQ(KeypadBox()->isChecked(), c.stored == 1);
    if (c.refused) {
        m_device->setKeypad = [] { return 1; };
    }
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    // The box changes with the click, before the key has answered, so a refusal means it has to be
    // set again afterwards.
    KeypadBox()->click();
    ASSERT_TRUE(WaitUntil([this] { return !m_page->RequestRunning(); }));
    const QStringList messages = TakeAnsweredMessages();
    EXPECT_EQ(m_device->keypadCalls, 1);
    if (c.refused) {
        EXPECT_EQ(messages, QStringList{"Warning!: This function cannot be supported!"});
        // A refusal leaves the box unticked whichever way it was clicked. In UntickRefused the
        // record keeps 1 while the box shows off, until the next OnKeyArrived.
        EXPECT_FALSE(KeypadBox()->isChecked());
        EXPECT_EQ(m_session.Info().numericKeypad, c.stored);
    } else {
        EXPECT_EQ(messages, QStringList{"Use numeric keypad: Set successfully!"});
        EXPECT_EQ(KeypadBox()->isChecked(), c.stored == 0);
        EXPECT_EQ(m_session.Info().numericKeypad, c.stored == 0 ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, KeypadTest,
    ::testing::Values(KeypadCase{"TickAccepted", 0, false}, KeypadCase{"UntickAccepted", 1, false},
                      KeypadCase{"TickRefused", 0, true}, KeypadCase{"UntickRefused", 1, true}),
    [](const ::testing::TestParamInfo<KeypadCase>& info) { return std::string(info.param.name); });

TEST_F(HotpPageTest, TheKeypadBoxFollowsEveryArrivingKey)
{
    // Goes on, off and on again with one page, so a box that could only be ticked, or that kept
    // the previous key's state, would fail.
    for (int stored : {1, 0, 1}) {
        ChangeInfo([stored](DeviceInfo& info) { info.numericKeypad = std::uint8_t(stored); });
        m_page->OnKeyArrived();
        EXPECT_EQ(KeypadBox()->isChecked(), stored == 1);
    }
}

TEST_F(HotpPageTest, RemovingTheKeyClosesTheDialogAndItsMessage)
{
    m_device->writeHotp = [] { return 1; };
    bool messageShown = false;
    m_driver.Then(typeAndWrite("JBFHX9CSUMMI2IFV"));
    // No answer is queued for the failure message, so it really opens and becomes the second
    // dialog the driver meets. From inside it the page must close both the message and the dialog
    // beneath, or OnConfigure would never return.
    m_driver.Then([&](QWidget*) {
        messageShown = true;
        m_page->CloseOpenDialog();
    });
    m_page->OnConfigure();
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(m_page->OpenDialog(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
