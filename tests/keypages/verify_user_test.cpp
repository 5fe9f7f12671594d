// Whether and how the user verifies: the method by the key's state, the PIN and fingerprint
// paths with their failures, and the cancel paths.
#include "device/result_codes.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
#include "keypages/verify_user.h"
#include "manage_fixture.h"
#include "ui/confirm_dialog.h"

#include <optional>

namespace {

// Which dialog a step met.
QString kindOf(QWidget* dialog)
{
    // Each cast gives null for a dialog of another class, so the first match names the kind.
    // Anything else falls through to its message text, which makes an unexpected dialog readable
    // in a failed comparison.
    if (qobject_cast<VerifyMethodDialog*>(dialog)) {
        return "options";
    }
    if (qobject_cast<VerifyPinDialog*>(dialog)) {
        return "pin";
    }
    if (qobject_cast<KeyWaitDialog*>(dialog)) {
        return "finger";
    }
    if (qobject_cast<ConfirmDialog*>(dialog)) {
        return "notice";
    }
    return MessageOf(dialog);
}

// The step runs later and holds only the pointer, so the PIN text must outlive it, as string
// literals do.
ModalDriver::Step enterPin(const char* pin)
{
    return [pin](QWidget* dialog) {
        BoxOf(dialog, "pinEdit")->setText(QString::fromLatin1(pin));
        ClickOn(dialog, "okButton");
    };
}

// Plugs in a key with PIN 1234 and runs verifications on behalf of a KeyPage. Dialog steps and
// message answers have to be queued before the verification starts, because the test is then busy
// waiting for its outcome.
class VerifyUserTest : public ManageFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: the session, keys and device it prepares are used by the lines
        // below.
        ManageFixture::SetUp();
        PlugKey({.pin = "1234"});
        m_caller = std::make_unique<KeyPage>(m_session, &m_keys, m_device, nullptr);
        // A marker that tells three endings apart: still 0x11 means the token was left alone, all
        // zeros means it was cleared, and other bytes mean a new token was stored.
        m_token.fill(0x11);
    }

    void TearDown() override
    {
        // The page was built on the fixture's session and device, so it goes before the base takes
        // them down.
        m_caller.reset();
        ManageFixture::TearDown();
    }

    // The state comes from two places: the PIN and fingerprint flags are set in the device
    // information, while the remaining tries and the verified flag are answered by the scripted
    // status call.
    void KeyState(bool pinSet, bool fingerprints, int tries, bool verified)
    {
        ChangeInfo([&](DeviceInfo& info) {
            info.pinSet = pinSet ? 1 : 0;
            info.fingerprintsEnrolled = fingerprints ? 1 : 0;
        });
        // Captured by value, since the script runs after this method has returned.
        m_device->fingerprintStatus = [tries, verified](int* retries, int* isVerified) {
            *retries = tries;
            *isVerified = verified ? 1 : 0;
            return 0;
        };
    }

    // Runs the verification to its end, as the page that asked it waits for it.
    VerifyOutcome Verify(bool force, bool manageView = false)
    {
        // Empty until the callback runs, so "no answer yet" cannot be mistaken for one of the
        // outcomes.
        std::optional<VerifyOutcome> outcome;
        VerifyUser(*m_caller, force, manageView, m_token, [&outcome](VerifyOutcome o) { outcome = o; });
        EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); })) << "the verification never ended";
        // The fallback only avoids reading an empty optional after a timeout; the expectation
        // above has already failed the test by then.
        return outcome.value_or(VerifyOutcome::GoOn);
    }

    // Works like Verify: the state arrives through a callback, so it is waited for. The fallback
    // matters only after a failed wait.
    VerificationState State()
    {
        std::optional<VerificationState> state;
        CheckVerificationState(*m_caller, [&state](VerificationState s) { state = s; });
        EXPECT_TRUE(WaitUntil([&] { return state.has_value(); }));
        return state.value_or(VerificationState::NotVerified);
    }

    // Records the kind of the dialog and closes it as cancelled.
    ModalDriver::Step Record(QStringList& seen)
    {
        // The list is captured by reference and must live until the dialog has been met.
        return [&seen](QWidget* dialog) {
            seen << kindOf(dialog);
            dialog->close();
        };
    }

    std::unique_ptr<KeyPage> m_caller;
    UserToken m_token{};
};

// One row: the key's state, whether verification is forced, and the dialog and outcome expected
// when the user closes whatever opens.
struct MethodCase
{
    const char* name;
    bool pinSet;
    bool fingerprints;
    int tries;
    bool verified;
    bool force;
    const char* firstDialog; // "" when none opens
    VerifyOutcome outcome;
};

class VerificationMethodTest : public VerifyUserTest, public ::testing::WithParamInterface<MethodCase>
{
};

TEST_P(VerificationMethodTest, OpensTheDialogOfItsMethod)
{
    const MethodCase& c = GetParam();
    KeyState(c.pinSet, c.fingerprints, c.tries, c.verified);
    QStringList seen;
    // Rows that open no dialog leave this step unused and the list empty.
    m_driver.Then(Record(seen));
    // The message a failed verification ends with.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    EXPECT_EQ(Verify(c.force), c.outcome);
    // value(0) is defined even for an empty list, so rows without a dialog need no separate check.
    EXPECT_EQ(seen.value(0), QString::fromLatin1(c.firstDialog));
    // Only a failed fingerprint verification clears the token; the rest leave it alone.
    const bool cleared = std::string(c.firstDialog) == "finger";
    // For FingerOnly the closed dialog leaves byte 0 at 0; for PinOnly and BothAsks it is still
    // 0x11.
    EXPECT_EQ(m_token[0], cleared ? 0 : 0x11);
}

// With PIN and fingerprints both present, 5 tries open the options but 0 tries go straight to the
// PIN. A verified key opens nothing unless the verification is forced. The last argument names
// each test after its row, so row names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Methods, VerificationMethodTest,
    ::testing::Values(
        MethodCase{"NeitherPinNorFinger", false, false, 5, false, false, "", VerifyOutcome::GoOn},
        MethodCase{"FingerOnly", false, true, 5, false, false, "finger", VerifyOutcome::Stop},
        MethodCase{"PinOnly", true, false, 5, false, false, "pin", VerifyOutcome::Stop},
        MethodCase{"BothAsks", true, true, 5, false, false, "options", VerifyOutcome::Stop},
        MethodCase{"BothWithoutFingerTriesTakesThePin", true, true, 0, false, false, "pin",
                   VerifyOutcome::Stop},
        MethodCase{"AlreadyVerified", true, false, 5, true, false, "", VerifyOutcome::GoOn},
        MethodCase{"AlreadyVerifiedButForced", true, false, 5, true, true, "pin", VerifyOutcome::Stop}),
    [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

// getPinToken is left unscripted, so the PIN typed here is checked by the simulated key itself.
TEST_F(VerifyUserTest, TheRightPinGivesTheKeysToken)
{
    KeyState(true, false, 5, false);
    m_driver.Then([](QWidget* dialog) {
        BoxOf(dialog, "pinEdit")->setText("1234");
        ClickOn(dialog, "okButton");
    });
    ASSERT_EQ(Verify(false), VerifyOutcome::GoOn);
    UserToken before{};
    before.fill(0x11);
    EXPECT_NE(m_token, before);
    // Differing from the marker is not enough, since a cleared token would differ too; it must not
    // be all zeros either.
    EXPECT_NE(m_token, UserToken{});
}

// One dialog takes three entries in turn: 3 characters and 64 bytes are refused and leave it open,
// then 1234 is accepted and closes it.
TEST_F(VerifyUserTest, ThePinBoxWantsFourCharactersAndAtMost63Bytes)
{
    KeyState(true, false, 5, false);
    std::vector<bool> openAfter;
    QString status;
    m_driver.Then([&](QWidget* dialog) {
        for (const QString& pin : {QString("123"), QString(64, QChar(u'9')), QString("1234")}) {
            BoxOf(dialog, "pinEdit")->setText(pin);
            ClickOn(dialog, "okButton");
            openAfter.push_back(dialog->isVisible());
            // The count is 2 right after the 64-byte entry, the moment its status text is showing
            // and before the accepted PIN closes the dialog.
            if (openAfter.size() == 2) {
                status = static_cast<VerifyPinDialog*>(dialog)->StatusText();
            }
        }
    });
    EXPECT_EQ(Verify(false), VerifyOutcome::GoOn);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(status, "PIN is too long");
    // Only the accepted entry reached the device; the two refused ones were stopped in the dialog.
    EXPECT_EQ(m_device->tokenCalls, 1);
}

struct TokenFailure
{
    const char* name;
    int result;
    const char* message;
};

class PinTokenFailureTest : public VerifyUserTest, public ::testing::WithParamInterface<TokenFailure>
{
};

// Every failing result stops the verification, shows exactly one message and turns the 0x11 marker
// into zeros.
TEST_P(PinTokenFailureTest, ShowsItsMessageAndClearsTheToken)
{
    const TokenFailure& c = GetParam();
    KeyState(true, false, 5, false);
    // The reference stays valid because the parameter lives as long as the test.
    m_device->getPinToken = [&c](std::uint8_t*) { return c.result; };
    m_driver.Then(enterPin("0000"));
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    EXPECT_EQ(Verify(false), VerifyOutcome::Stop);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{QString::fromLatin1(c.message)});
    EXPECT_EQ(m_token, UserToken{});
}

// Three results have a message of their own; 1 stands for the rest and gets the general one.
INSTANTIATE_TEST_SUITE_P(
    Answers, PinTokenFailureTest,
    ::testing::Values(TokenFailure{"Invalid", 0x31, "Error: PIN invalid!"},
                      TokenFailure{"Blocked", 0x32, "Error: PIN has been blocked!"},
                      TokenFailure{"AuthBlocked", 0x34,
                                   "Error: PIN has failed more than 3 times,please unplug and try again!"},
                      TokenFailure{"Other", 1, "Error: Operation failed!"}),
    [](const ::testing::TestParamInfo<TokenFailure>& info) { return std::string(info.param.name); });

// The first verification meets the blocked result. The second is forced, yet ends with the same
// message without asking for the status again.
TEST_F(VerifyUserTest, ABlockedPinStopsTheNextVerificationBeforeAnyDeviceCall)
{
    KeyState(true, false, 5, false);
    m_device->getPinToken = [](std::uint8_t*) { return 0x32; };
    m_driver.Then(enterPin("0000"));
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    Verify(false);
    // Empties the list, so the check after the second verification sees that one's message alone.
    TakeAnsweredMessages();
    // Taken between the two runs, because the first may have asked for the status itself.
    const int statusCalls = m_device->statusCalls;
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    EXPECT_EQ(Verify(true), VerifyOutcome::Stop);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: PIN has been blocked!"});
    EXPECT_EQ(m_device->statusCalls, statusCalls);
    EXPECT_EQ(State(), VerificationState::PinBlocked);
}

TEST_F(VerifyUserTest, AFingerGivesItsToken)
{
    KeyState(false, true, 5, false);
    m_device->verify = [](std::uint8_t* out, int*) {
        std::fill(out, out + kPinTokenSize, std::uint8_t{0x42});
        return 0;
    };
    // The scripted answer comes at once, so the wait dialog may be gone before the driver meets
    // it; the step is therefore optional and does nothing.
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // it closes by itself
    EXPECT_EQ(Verify(false), VerifyOutcome::GoOn);
    for (std::uint8_t byte : m_token) {
        EXPECT_EQ(byte, 0x42);
    }
}

TEST_F(VerifyUserTest, AFingerNotRecognisedFailsTheVerification)
{
    KeyState(false, true, 5, false);
    m_device->verify = [](std::uint8_t*, int* retries) {
        *retries = 2;
        return kResultFingerNotRecognised;
    };
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // it closes by itself
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    EXPECT_EQ(Verify(false), VerifyOutcome::Stop);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: Device verify failed!"});
    // Failure wipes the token to zeros, unlike a closed options dialog, which keeps it.
    EXPECT_EQ(m_token, UserToken{});
}

// The key leaves while it works out the PIN's token: the answer belongs to a key that has
// gone, so it is never kept, and nothing is reported for it.
TEST_F(VerifyUserTest, APinTokenAnsweredAfterTheKeyLeftIsNeverKept)
{
    KeyState(true, false, 5, false);
    // Captured by reference in the script, so it must outlive the held call.
    Gate gate;
    m_device->getPinToken = [&gate](std::uint8_t* token) {
        gate.Wait();
        std::fill(token, token + kPinTokenSize, std::uint8_t{0x42});
        return 0;
    };
    m_driver.Then(enterPin("1234"));
    std::optional<VerifyOutcome> outcome;
    // Started directly rather than through Verify, which would block until the end; the test has
    // to act while the token request is held.
    VerifyUser(*m_caller, false, false, m_token, [&outcome](VerifyOutcome o) { outcome = o; });
    // Only now is the request known to be inside the device, so the key's departure falls in the
    // middle of it.
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    // Remembered before the session forgets it, so the handle can still be closed at the end.
    const DeviceHandle left = m_session.CurrentDevice();
    m_session.SetCurrentDevice(kNoDevice);
    m_session.ClearInfo();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, VerifyOutcome::Stop);
    // Still the marker: neither the late 0x42 bytes nor the zeros of an ordinary failure were
    // written.
    for (std::uint8_t byte : m_token) {
        EXPECT_EQ(byte, 0x11);
    }
    EXPECT_TRUE(TakeAnsweredMessages().isEmpty());
    CloseDevice(left);
}

TEST_F(VerifyUserTest, TheOptionsClosedByTheirMarkLeaveTheTokenAlone)
{
    KeyState(true, true, 5, false);
    m_driver.Then([](QWidget* dialog) { ClickOn(dialog, "closeMark"); });
    EXPECT_EQ(Verify(false), VerifyOutcome::Stop);
    // Just the options dialog was met: closing it does not lead on to the PIN or the finger
    // dialog.
    EXPECT_EQ(m_driver.DialogsSeen(), 1);
    for (std::uint8_t byte : m_token) {
        EXPECT_EQ(byte, 0x11);
    }
}

TEST_F(VerifyUserTest, ChoosingThePinOptionAsksForThePin)
{
    KeyState(true, true, 5, false);
    QStringList seen;
    m_driver.Then([](QWidget* dialog) { ClickOn(dialog, "pinOptionButton"); });
    // Steps run in the order queued. The first one does not record, so the list holds only the
    // dialog that followed the choice.
    m_driver.Then(Record(seen));
    EXPECT_EQ(Verify(false), VerifyOutcome::Stop);
    EXPECT_EQ(seen, QStringList{"pin"});
}

// With bioMode set and the manage view asking, a notice comes before the method dialog. Rejecting
// it stops the verification, so no dialog step is queued here.
TEST_F(VerifyUserTest, InBioModeTheListViewNoticeCanCancelFirst)
{
    KeyState(true, true, 5, false);
    ChangeInfo([](DeviceInfo& info) { info.bioMode = 1; });
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    EXPECT_EQ(Verify(false, true), VerifyOutcome::Stop);
    EXPECT_EQ(TakeAnsweredMessages(),
              QStringList{"Verify Fingerprint: You haven't verify yourself yet!\r\nPlease "
                          "verify your fingerprint for further operation."});
    EXPECT_EQ(m_driver.DialogsSeen(), 0) << "no dialog besides the notice";
}

} // namespace
