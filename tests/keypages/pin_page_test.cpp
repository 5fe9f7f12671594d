// The PIN page and its dialogs against the simulated key: length limits, mismatches, Enter,
// the change-PIN answers, the blocked PIN, and the reset with its 10-second rule.
#include "held_answer.h"
#include "keypages/change_pin_dialog.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/pin_page.h"
#include "keypages/set_pin_dialog.h"
#include "manage_fixture.h"

#include <QKeyEvent>

namespace {

// Puts a real PinPage on top of the fixture. A test scripts the dialogs in m_driver and queues
// message answers first, then presses a page button, waits for the page, and compares messages,
// session record and key.
class PinPageTest : public ManageFixture
{
protected:
    // The key is plugged before the page is built, so the page starts from the record of an open
    // key. A failed ASSERT in PlugKey() leaves only PlugKey(), and the page is then still built.
    void OpenPage(const ManageKeyOptions& options = {})
    {
        PlugKey(options);
        m_page = std::make_unique<PinPage>(m_session, m_keys, m_device, nullptr);
        m_page->show();
    }

    // The page works on the session and the key service, so it is destroyed before the base class
    // closes the device and takes the backend away.
    void TearDown() override
    {
        m_page.reset();
        ManageFixture::TearDown();
    }

    // Lets the key answer and the page show what it shows after the answer.
    void WaitForThePage()
    {
        // On a timeout the ASSERT marks the test as failed but returns only from this helper; the
        // lines after the call still run.
        ASSERT_TRUE(WaitUntil([this] { return !m_page->OperationRunning(); }));
    }

    // Fills the set-PIN dialog and submits it with its button.
    static ModalDriver::Step SubmitSetPin(const QString& pin, const QString& confirmation)
    {
        // Both strings are captured by value, because the step usually runs later from the
        // driver's timer, when the caller's temporaries are gone.
        return [pin, confirmation](QWidget* dialog) {
            BoxOf(dialog, "newPinEdit")->setText(pin);
            BoxOf(dialog, "confirmPinEdit")->setText(confirmation);
            ClickOn(dialog, "submitButton");
        };
    }

    std::unique_ptr<PinPage> m_page;
};

// Repeats a whole UTF-8 sequence, which std::string's fill constructor cannot do, since it repeats
// a single char.
std::string repeat(const std::string& piece, int times)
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
    m_driver.Then([&](QWidget* dialog) {
        SubmitSetPin(pin, pin)(dialog);
        // Whether the dialog is still visible right after the click tells if it took the PIN. A
        // refused one has to be left through its back button, since the page's button handler does
        // not return while the dialog is open.
        stayedOpen = dialog->isVisible();
        status = static_cast<SetPinDialog*>(dialog)->StatusText();
        if (stayedOpen) {
            ClickOn(dialog, "backButton");
        }
    });
    // Queued before the button is pressed, because the success message comes up while the page is
    // handling the operation. An answer that no message takes is dropped in TearDown().
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    const QStringList messages = TakeAnsweredMessages();
    EXPECT_EQ(stayedOpen, !c.accepted);
    EXPECT_EQ(status, QString::fromLatin1(c.status));
    if (c.accepted) {
        EXPECT_EQ(messages, QStringList{"Set PIN: Set PIN successfully!"});
        EXPECT_TRUE(m_page->PinIsSet());
        EXPECT_EQ(m_session.Info().pinSet, 1);
        // Checks the PIN on the simulated key itself, byte for byte as given in the case, so a
        // mistake in the conversion from QString would show here.
        EXPECT_TRUE(KeyOpensWith(c.pin));
    } else {
        // No call on the scripted device means the refusal came from the dialog and not from the
        // key.
        EXPECT_EQ(m_device->setPinCalls, 0);
        EXPECT_FALSE(m_key->HasPin());
    }
}

// Three two-byte characters are 6 bytes and still refused, which shows that the lower limit is not
// in bytes. A PIN that is too short leaves the status line empty; only the 64-byte ones fill it.
// The last argument turns each name into part of the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Limits, PinLengthTest,
    ::testing::Values(LengthCase{"ThreeCharacters", "123", false, ""},
                      LengthCase{"FourCharacters", "1234", true, ""},
                      LengthCase{"ThreeTwoByteCharacters", repeat("\xC3\xA9", 3), false, ""},
                      LengthCase{"FourTwoByteCharacters", repeat("\xC3\xA9", 4), true, ""},
                      LengthCase{"SixtyThreeBytes", std::string(63, '7'), true, ""},
                      LengthCase{"SixtyFourBytes", std::string(64, '7'), false, "PIN is too long"},
                      LengthCase{"SixtyThreeBytesNonAscii", repeat("\xC3\xA9", 31) + "x", true, ""},
                      LengthCase{"SixtyFourBytesNonAscii", repeat("\xC3\xA9", 32), false, "PIN is too long"},
                      LengthCase{"FourBytesEach", repeat("\xF0\x9F\x94\x91", 4), true, ""}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST_F(PinPageTest, AMismatchKeepsTheDialogOpenWithEmptiedBoxes)
{
    OpenPage();
    m_driver.Then([&](QWidget* dialog) {
        // Both entries are within the length limits, so the difference in the last digit is the
        // one reason to refuse them.
        SubmitSetPin("24680", "24681")(dialog);
        EXPECT_TRUE(dialog->isVisible());
        auto* setPin = static_cast<SetPinDialog*>(dialog);
        EXPECT_EQ(setPin->StatusText(), "Set PIN failed!");
        EXPECT_TRUE(setPin->FailureShown());
        EXPECT_TRUE(BoxOf(dialog, "newPinEdit")->text().isEmpty());
        EXPECT_TRUE(BoxOf(dialog, "confirmPinEdit")->text().isEmpty());
        // Asking the dialog for its focus widget, and not the application, keeps the check
        // independent of whether the window is active.
        EXPECT_EQ(dialog->focusWidget(), BoxOf(dialog, "newPinEdit"));
        // The second try belongs in the same step, because the driver runs one step per dialog and
        // ignores a dialog it has already handled.
        SubmitSetPin("24680", "24680")(dialog);
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Set PIN: Set PIN successfully!"});
    EXPECT_TRUE(KeyOpensWith("24680"));
}

// Enter submits from the boxes and the submit button, never from the back button.
TEST_F(PinPageTest, EnterSubmitsFromTheBoxesOnly)
{
    OpenPage();
    bool openAfterBackEnter = false;
    m_driver.Then([&](QWidget* dialog) {
        // The boxes hold a valid, matching pair before Enter reaches the back button. If that key
        // press submitted or cancelled, the dialog would be gone and openAfterBackEnter would stay
        // false.
        BoxOf(dialog, "newPinEdit")->setText("13579");
        BoxOf(dialog, "confirmPinEdit")->setText("13579");
        auto* back = ChildOf(dialog, "backButton");
        back->setFocus();
        QTest::keyClick(back, Qt::Key_Return);
        openAfterBackEnter = dialog->isVisible();
        QLineEdit* confirm = BoxOf(dialog, "confirmPinEdit");
        confirm->setFocus();
        QTest::keyClick(confirm, Qt::Key_Return);
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    EXPECT_TRUE(openAfterBackEnter);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Set PIN: Set PIN successfully!"});
    EXPECT_TRUE(KeyOpensWith("13579"));
}

TEST_F(PinPageTest, ChangePinThroughTheDialog)
{
    OpenPage({.pin = "1234"});
    ASSERT_TRUE(m_page->PinIsSet());
    m_driver.Then([](QWidget* dialog) {
        ASSERT_NE(qobject_cast<ChangePinDialog*>(dialog), nullptr);
        EXPECT_EQ(dialog->focusWidget(), BoxOf(dialog, "currentPinEdit"));
        BoxOf(dialog, "currentPinEdit")->setText("1234");
        // The literal is split because a hex escape takes in every hex digit that follows, so the
        // 5678 would otherwise become part of the escape. The PIN is 5 characters and 6 bytes.
        BoxOf(dialog, "newPinEdit")
            ->setText("\xC3\xB8"
                      "5678");
        BoxOf(dialog, "confirmPinEdit")
            ->setText("\xC3\xB8"
                      "5678");
        ClickOn(dialog, "submitButton");
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Change PIN: Change PIN successfully!"});
    EXPECT_TRUE(KeyOpensWith("\xC3\xB8"
                             "5678"));
}

struct ChangeCase
{
    const char* name;
    // Returned by the scripted device in place of the key's own answer.
    int result;
    const char* message;
    // Whether this answer must mark the session's record as blocked.
    bool blocks;
};

class ChangePinResultTest : public PinPageTest, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(ChangePinResultTest, EachAnswerHasItsMessage)
{
    const ChangeCase& c = GetParam();
    OpenPage({.pin = "1234"});
    // The script decides the outcome, so the Success case passes although 98765 is typed as the
    // current PIN and the key holds 1234.
    m_device->changePin = [&c] { return c.result; };
    m_driver.Then([](QWidget* dialog) {
        for (const char* box : {"currentPinEdit", "newPinEdit", "confirmPinEdit"}) {
            BoxOf(dialog, box)->setText("98765");
        }
        ClickOn(dialog, "submitButton");
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{QString::fromLatin1(c.message)});
    // Just the 0x32 case sets the flag. 0x34 also speaks of failed tries, but it leaves the flag
    // at 0, and the next press must open the dialog again.
    EXPECT_EQ(m_session.Info().pinBlocked, c.blocks ? 1 : 0);

    // A blocked PIN: the button only says so from now on; otherwise it opens the dialog again.
    bool changeDialog = false;
    // In the blocked case no dialog comes up, the step stays queued and changeDialog keeps its
    // false. In the other cases the dialog is closed without submitting, which is why the call
    // count at the end is still 1.
    m_driver.Then([&](QWidget* dialog) {
        changeDialog = qobject_cast<ChangePinDialog*>(dialog) != nullptr;
        dialog->close();
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    EXPECT_EQ(changeDialog, !c.blocks);
    EXPECT_EQ(TakeAnsweredMessages(), c.blocks ? QStringList{"Error: PIN has been blocked!"} : QStringList{});
    EXPECT_EQ(m_device->changePinCalls, 1);
}

// The result 1 has no message of its own and shows the general failure text.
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
    // Nothing is scripted for the change here, so the simulated key itself compares 0000 with its
    // 1234. That the old PIN still opens it proves the refused change altered nothing.
    OpenPage({.pin = "1234"});
    m_driver.Then([](QWidget* dialog) {
        BoxOf(dialog, "currentPinEdit")->setText("0000");
        BoxOf(dialog, "newPinEdit")->setText("5555");
        BoxOf(dialog, "confirmPinEdit")->setText("5555");
        ClickOn(dialog, "submitButton");
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    WaitForThePage();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: PIN invalid!"});
    EXPECT_TRUE(KeyOpensWith("1234"));
}

TEST_F(PinPageTest, ABlockedPinShowsOnlyTheMessage)
{
    OpenPage({.pin = "1234"});
    // Only the session's record is changed; the simulated key is not blocked. The page therefore
    // has to decide from the record, before it opens a dialog.
    ChangeInfo([](DeviceInfo& info) { info.pinBlocked = 1; });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: PIN has been blocked!"});
    // A message answered from the queue is not counted by the driver, so 0 means that no change
    // dialog was opened.
    EXPECT_EQ(m_driver.DialogsSeen(), 0) << "no dialog besides the message";
}

TEST_F(PinPageTest, ClosingTheDialogFromOutsideMakesNoDeviceCall)
{
    OpenPage({.pin = "1234"});
    m_driver.Then([this](QWidget* dialog) {
        BoxOf(dialog, "currentPinEdit")->setText("1234");
        m_page->CloseOpenDialog();
    });
    // The count is checked with no wait in between, which relies on OnPinButton() returning only
    // after its dialog has closed.
    m_page->OnPinButton();
    EXPECT_EQ(m_driver.DialogsSeen(), 1);
    EXPECT_EQ(m_device->changePinCalls, 0);
    EXPECT_EQ(m_page->OpenDialog(), nullptr);
}

// With fingerprints enrolled the PIN is set inside the progress dialog; closing it before the
// key answers fails the set.
TEST_F(PinPageTest, SettingAPinWithFingerprintsRunsInTheProgressDialog)
{
    OpenPage();
    ChangeInfo([](DeviceInfo& info) { info.fingerprintsEnrolled = 1; });
    HeldAnswer held;
    // The held answer is 0, a success, so the failure reported below can only come from closing
    // the dialog early.
    m_device->setPin = held.Script(0);
    QString caption;
    m_driver.Then(SubmitSetPin("11223", "11223"));
    m_driver.Then([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        // Closing waits until the device call has been reached; otherwise the dialog might go
        // before the operation had started.
        ASSERT_TRUE(WaitUntil([&] { return held.Reached(); }));
        m_page->CloseOpenDialog();
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnPinButton();
    // Released only after OnPinButton() has returned, so the success arrives too late to count.
    // The scripted answer does not touch the simulated key, which has no PIN throughout.
    held.Release();
    WaitForThePage();
    EXPECT_EQ(caption, "Set PIN");
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: Set PIN failed!"});
    EXPECT_FALSE(m_page->PinIsSet());
}

// Written in the form TakeAnsweredMessages() gives: the title, a colon and a space, then the
// message with its line breaks.
const QString kResetQuestion = QStringLiteral(
    "Reset Device: Warning!\nThe device will be reset to factory setting.\nAll data will be deleted!");

struct LateCase
{
    const char* name;
    KeyWaitMode mode;
    bool happens;     // the key carries the operation out after its dialog was closed
    const char* late; // what the page then says
};

class LateOutcomeTest : public PinPageTest, public ::testing::WithParamInterface<LateCase>
{
};

// The progress dialog's close mark ends it while the key still waits for its user, and the
// page says the operation failed. The key then carries it out, or not: the page reads the key
// again, shows the button that fits it and says what happened.
TEST_P(LateOutcomeTest, AnOperationThatEndsAfterItsDialogClosedIsReported)
{
    const LateCase& c = GetParam();
    const bool reset = c.mode == KeyWaitMode::Reset;
    // A reset starts from a key with a PIN, so that its loss can be seen. Setting starts without
    // one, so that the page offers the set dialog.
    OpenPage(reset ? ManageKeyOptions{.pin = "1234"} : ManageKeyOptions{});
    const DeviceHandle key = m_session.CurrentDevice();
    // The scripts hold this local by reference, so the test must not end while one is still
    // waiting. The wait for the late message further down covers that, as the message follows the
    // key's answer.
    Gate gate;
    if (reset) {
        // When the case says it happens, the script passes the command on to the simulated key, so
        // the page's second reading finds a real change. Otherwise it returns a timeout and the
        // key stays as it was.
        m_device->reset = [&gate, &c, key] {
            gate.Wait();
            return c.happens ? ::ResetDevice(key) : kResultResetTimedOut;
        };
        MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the question
    } else {
        // An enrolled fingerprint in the record makes the page set the PIN inside the progress
        // dialog, whose close mark this test needs.
        ChangeInfo([](DeviceInfo& info) { info.fingerprintsEnrolled = 1; });
        m_device->setPin = [&gate, &c, key] {
            gate.Wait();
            // The same five digits that are typed into the dialog, without a terminating zero, so
            // sizeof gives the length 5.
            const std::uint8_t pin[] = {'2', '4', '6', '8', '0'};
            return c.happens ? ::SetPin(key, pin, sizeof pin) : kResultUserActionTimedOut;
        };
        m_driver.Then(SubmitSetPin("24680", "24680"));
    }
    // Answers are used in the order they were queued: a reset takes one for its question and then
    // this one, while setting a PIN takes this one alone.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the failure at the close
    m_driver.Then([&gate](QWidget* dialog) {
        ASSERT_NE(qobject_cast<KeyWaitDialog*>(dialog), nullptr);
        // The dialog is closed only once the device call stands at the gate, so the close surely
        // falls within a running operation.
        ASSERT_TRUE(WaitUntil([&gate] { return gate.Waiting() == 1; }));
        ClickOn(dialog, "closeMark");
    });
    QString late;
    // No answer is queued for the late message, so it opens as a real dialog, and the driver reads
    // and closes it.
    m_driver.Then(ReadMessage(late));
    if (reset) {
        m_page->OnResetButton();
    } else {
        m_page->OnPinButton();
    }
    WaitForThePage();
    // Taken while the gate is still shut, so that the list can hold only what was said at the
    // close.
    const QStringList atTheClose = TakeAnsweredMessages();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&late] { return !late.isEmpty(); })) << "nothing said of the key's answer";
    // Reading the message closes its dialog, but the page may still be finishing, so it gets time
    // before its state is compared.
    WaitForThePage();
    const QStringList expectedAtTheClose = reset ? QStringList{kResetQuestion, "Error: Reset device failed!"}
                                                 : QStringList{"Error: Set PIN failed!"};
    EXPECT_EQ(atTheClose, expectedAtTheClose);
    EXPECT_EQ(late, QString::fromLatin1(c.late));
    // A reset that happened removes the PIN, and a set that happened adds it. ResetAfterAll and
    // PinNotSet therefore end without a PIN, NotReset and PinSetAfterAll with one.
    const bool pinSet = reset ? !c.happens : c.happens;
    ASSERT_EQ(m_key->HasPin(), pinSet);
    EXPECT_EQ(m_page->PinIsSet(), pinSet);
    EXPECT_EQ(m_session.Info().pinSet, pinSet ? 1 : 0);
    EXPECT_EQ(ChildOf(m_page.get(), "pinButton")->accessibleName(), pinSet ? "Change PIN" : "Set PIN");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LateOutcomeTest,
    ::testing::Values(
        LateCase{"PinSetAfterAll", KeyWaitMode::SetPin, true, "Set PIN: The key set the PIN after all."},
        LateCase{"PinNotSet", KeyWaitMode::SetPin, false, "Set PIN: The PIN was not set."},
        LateCase{"ResetAfterAll", KeyWaitMode::Reset, true, "Reset Device: The key was reset after all."},
        LateCase{"NotReset", KeyWaitMode::Reset, false, "Reset Device: The key was not reset."}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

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
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the question
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the outcome's message
    // The progress dialog can open and close between two polls of the driver, and then the step is
    // skipped and prompt stays empty. When the step does run, it leaves the dialog open to be
    // ended by the operation.
    m_driver.ThenIfShown<KeyWaitDialog>([&](QWidget* dialog) { prompt = dialog->windowTitle(); });
    m_page->OnResetButton();
    WaitForThePage();
    EXPECT_TRUE(prompt.isEmpty() || prompt == "Reset") << prompt.toStdString();
    EXPECT_EQ(TakeAnsweredMessages(), (QStringList{kResetQuestion, QString::fromLatin1(c.message)}));
    // The expected state follows from the message: only the success text contains "successfully",
    // and in the other cases the PIN must survive on the key, the page and the record alike.
    const bool reset = std::string(c.message).find("successfully") != std::string::npos;
    EXPECT_EQ(m_key->HasPin(), !reset);
    EXPECT_EQ(m_page->PinIsSet(), !reset);
    EXPECT_EQ(m_session.Info().pinSet, reset ? 0 : 1);
}

// A window of 0 ms is over by the time the reset is asked for. The 300 ms timeout with a user who
// never presses lets the key give up quickly, where the default would take 30 seconds.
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

// After a reset the page reads the key's record again. When the key left before that read was
// answered, the answer is not of the key attached now: it changes nothing.
TEST_F(PinPageTest, AReadAfterTheResetIsDroppedWhenTheKeyLeft)
{
    OpenPage({.pin = "1234"});
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);  // the question
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);  // the outcome's message
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // left to end by itself
    m_page->OnResetButton();
    // Asked before the page's read, so that read waits behind it.
    HeldAnswer held;
    const QFuture<int> ahead = m_keys.Ask<int>([answer = held.Script(0)](DeviceHandle) { return answer(); });
    // A running request shows that the page has asked for its read, which cannot be answered while
    // the held one is ahead of it.
    ASSERT_TRUE(WaitUntil([&] { return m_page->RequestRunning(); }));

    // Meanwhile the key went, and a key came under a new handle whose record says it has a PIN.
    const DeviceHandle first = m_session.CurrentDevice();
    CloseDevice(first);
    DeviceHandle second = kNoDevice;
    // The same simulated key is opened again by its path, so the handle is what sets the two
    // apart. Should the handle be equal, the test would prove nothing, hence the check that
    // follows.
    ASSERT_EQ(OpenDevice(m_session.Info().path, &second), kResultOk);
    ASSERT_NE(second, first);
    m_session.SetCurrentDevice(second);
    // The key has just been reset and has no PIN, so its own record would say 0. Setting 1 here
    // makes it visible if the stale read is applied after all.
    ChangeInfo([](DeviceInfo& info) { info.pinSet = 1; });

    held.Release();
    WaitForThePage();
    EXPECT_EQ(TakeAnsweredMessages(),
              (QStringList{kResetQuestion, "Reset Device: Reset device successfully!"}));
    EXPECT_EQ(m_session.Info().pinSet, 1);
    EXPECT_TRUE(m_page->PinIsSet());
}

TEST_F(PinPageTest, AResetThatIsNotConfirmedDoesNothing)
{
    OpenPage({.pin = "1234"});
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    m_page->OnResetButton();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{kResetQuestion});
    EXPECT_EQ(m_driver.DialogsSeen(), 0) << "no dialog besides the question";
    // A reset has to wait for the button, so no wait begun means that no reset reached the key.
    EXPECT_EQ(m_key->ButtonWaitsBegun(), 0u);
    EXPECT_TRUE(m_key->HasPin());
}

TEST_F(PinPageTest, TheButtonsAreNamedForWhatTheyDo)
{
    OpenPage();
    auto* pinButton = ChildOf(m_page.get(), "pinButton");
    EXPECT_EQ(pinButton->accessibleName(), "Set PIN");
    EXPECT_EQ(ChildOf(m_page.get(), "resetButton")->accessibleName(), "Reset key");
    ChangeInfo([](DeviceInfo& info) { info.pinSet = 1; });
    // The simulated key still has no PIN at this point, so the new name shows that the button
    // follows the session's record.
    m_page->RefreshFromDevice();
    EXPECT_EQ(pinButton->accessibleName(), "Change PIN");
}

} // namespace
