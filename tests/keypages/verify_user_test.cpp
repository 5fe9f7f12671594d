// Whether and how the user verifies: the method by the key's state, the PIN and fingerprint
// paths with their failures, and the cancel paths.
#include "device/result_codes.h"
#include "keypages/close_mark.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
#include "keypages/verify_user.h"
#include "manage_fixture.h"
#include "ui/confirm_dialog.h"

namespace {

// Which dialog a step met.
QString KindOf(QWidget* dialog)
{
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

class VerifyUserTest : public ManageFixture
{
protected:
    void SetUp() override
    {
        ManageFixture::SetUp();
        PlugKey({.pin = "1234"});
        caller = std::make_unique<KeyPage>(106, session, device, nullptr);
        caller->Create();
        token.fill(0x11);
    }

    void TearDown() override
    {
        caller.reset();
        ManageFixture::TearDown();
    }

    void KeyState(bool pinSet, bool fingerprints, int tries, bool verified)
    {
        ChangeInfo([&](DeviceInfo& info) {
            info.pinSet = pinSet ? 1 : 0;
            info.fingerprintsEnrolled = fingerprints ? 1 : 0;
        });
        device->fingerprintStatus = [tries, verified](int* retries, int* isVerified) {
            *retries = tries;
            *isVerified = verified ? 1 : 0;
            return 0;
        };
    }

    // Records the kind of the dialog and closes it as cancelled.
    ModalDriver::Step Record(QStringList& seen)
    {
        return [&seen](QWidget* dialog) {
            seen << KindOf(dialog);
            dialog->close();
        };
    }

    std::unique_ptr<KeyPage> caller;
    KeyWaitShared::Token token{};
};

struct MethodCase
{
    const char* name;
    bool pinSet;
    bool fingerprints;
    int tries;
    bool verified;
    bool force;
    const char* firstDialog; // "" when none opens
    int outcome;
};

class VerificationMethodTest : public VerifyUserTest, public ::testing::WithParamInterface<MethodCase>
{
};

TEST_P(VerificationMethodTest, OpensTheDialogOfItsMethod)
{
    const MethodCase& c = GetParam();
    KeyState(c.pinSet, c.fingerprints, c.tries, c.verified);
    QStringList seen;
    driver.Then(Record(seen));
    EXPECT_EQ(VerifyUser(*caller, c.force, false, token), c.outcome);
    EXPECT_EQ(seen.value(0), QString::fromLatin1(c.firstDialog));
    // Only a failed fingerprint verification clears the token; the rest leave it alone.
    const bool cleared = std::string(c.firstDialog) == "finger";
    EXPECT_EQ(token[0], cleared ? 0 : 0x11);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, VerificationMethodTest,
    ::testing::Values(MethodCase{"NeitherPinNorFinger", false, false, 5, false, false, "", 0},
                      MethodCase{"FingerOnly", false, true, 5, false, false, "finger", -1},
                      MethodCase{"PinOnly", true, false, 5, false, false, "pin", -1},
                      MethodCase{"BothAsks", true, true, 5, false, false, "options", -1},
                      MethodCase{"BothWithoutFingerTriesTakesThePin", true, true, 0, false, false, "pin", -1},
                      MethodCase{"AlreadyVerified", true, false, 5, true, false, "", 0},
                      MethodCase{"AlreadyVerifiedButForced", true, false, 5, true, true, "pin", -1}),
    [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

TEST_F(VerifyUserTest, TheRightPinGivesTheKeysToken)
{
    KeyState(true, false, 5, false);
    driver.Then([](QWidget* dialog) {
        BoxOf(dialog, VerifyPinDialog::kPinBoxId)->setText("1234");
        ClickOn(dialog, VerifyPinDialog::kOkId);
    });
    ASSERT_EQ(VerifyUser(*caller, false, false, token), 0);
    KeyWaitShared::Token before{};
    before.fill(0x11);
    EXPECT_NE(token, before);
    EXPECT_NE(token, KeyWaitShared::Token{});
}

TEST_F(VerifyUserTest, ThePinBoxWantsFourCharactersAndAtMost63Bytes)
{
    KeyState(true, false, 5, false);
    std::vector<bool> openAfter;
    QString status;
    driver.Then([&](QWidget* dialog) {
        for (const QString& pin : {QString("123"), QString(64, QChar(u'9')), QString("1234")}) {
            BoxOf(dialog, VerifyPinDialog::kPinBoxId)->setText(pin);
            ClickOn(dialog, VerifyPinDialog::kOkId);
            openAfter.push_back(dialog->isVisible());
            if (openAfter.size() == 2) {
                status = static_cast<VerifyPinDialog*>(dialog)->StatusText();
            }
        }
    });
    EXPECT_EQ(VerifyUser(*caller, false, false, token), 0);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(status, "PIN is too long");
    EXPECT_EQ(device->tokenCalls, 1);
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

TEST_P(PinTokenFailureTest, ShowsItsMessageAndClearsTheToken)
{
    const TokenFailure& c = GetParam();
    KeyState(true, false, 5, false);
    device->getPinToken = [&c](std::uint8_t*) { return c.result; };
    QString message;
    driver.Then([](QWidget* dialog) {
        BoxOf(dialog, VerifyPinDialog::kPinBoxId)->setText("0000");
        ClickOn(dialog, VerifyPinDialog::kOkId);
    });
    driver.Then(ReadMessage(message));
    EXPECT_EQ(VerifyUser(*caller, false, false, token), -1);
    EXPECT_EQ(message, QString::fromLatin1(c.message));
    EXPECT_EQ(token, KeyWaitShared::Token{});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PinTokenFailureTest,
    ::testing::Values(TokenFailure{"Invalid", 0x31, "Error: PIN invalid!"},
                      TokenFailure{"Blocked", 0x32, "Error: PIN has been blocked!"},
                      TokenFailure{"AuthBlocked", 0x34,
                                   "Error: PIN has failed more than 3 times,please unplug and try again!"},
                      TokenFailure{"Other", 1, "Error: Operation failed!"}),
    [](const ::testing::TestParamInfo<TokenFailure>& info) { return std::string(info.param.name); });

TEST_F(VerifyUserTest, ABlockedPinStopsTheNextVerificationBeforeAnyDeviceCall)
{
    KeyState(true, false, 5, false);
    device->getPinToken = [](std::uint8_t*) { return 0x32; };
    QString first;
    QString second;
    driver.Then([](QWidget* dialog) {
        BoxOf(dialog, VerifyPinDialog::kPinBoxId)->setText("0000");
        ClickOn(dialog, VerifyPinDialog::kOkId);
    });
    driver.Then(ReadMessage(first));
    VerifyUser(*caller, false, false, token);
    const int statusCalls = device->statusCalls;
    driver.Then(ReadMessage(second));
    EXPECT_EQ(VerifyUser(*caller, true, false, token), -1);
    EXPECT_EQ(second, "Error: PIN has been blocked!");
    EXPECT_EQ(device->statusCalls, statusCalls);
    EXPECT_EQ(CheckVerificationState(*caller), -2);
}

TEST_F(VerifyUserTest, AFingerGivesItsToken)
{
    KeyState(false, true, 5, false);
    device->verify = [](std::uint8_t* out, int*) {
        std::fill(out, out + kPinTokenSize, std::uint8_t{0x42});
        return 0;
    };
    driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // it closes by itself
    EXPECT_EQ(VerifyUser(*caller, false, false, token), 0);
    for (std::uint8_t byte : token) {
        EXPECT_EQ(byte, 0x42);
    }
}

TEST_F(VerifyUserTest, AFingerNotRecognisedFailsTheVerification)
{
    KeyState(false, true, 5, false);
    device->verify = [](std::uint8_t*, int* retries) {
        *retries = 2;
        return kResultFingerNotRecognised;
    };
    QString message;
    driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // it closes by itself
    driver.Then(ReadMessage(message));
    EXPECT_EQ(VerifyUser(*caller, false, false, token), -1);
    EXPECT_EQ(message, "Error: Device verify failed!");
    EXPECT_EQ(token, KeyWaitShared::Token{});
}

TEST_F(VerifyUserTest, TheOptionsClosedByTheirMarkLeaveTheTokenAlone)
{
    KeyState(true, true, 5, false);
    driver.Then([](QWidget* dialog) { dialog->findChild<CloseMark*>()->click(); });
    EXPECT_EQ(VerifyUser(*caller, false, false, token), -1);
    EXPECT_EQ(driver.DialogsSeen(), 1);
    for (std::uint8_t byte : token) {
        EXPECT_EQ(byte, 0x11);
    }
}

TEST_F(VerifyUserTest, ChoosingThePinOptionAsksForThePin)
{
    KeyState(true, true, 5, false);
    QStringList seen;
    driver.Then([](QWidget* dialog) { ClickOn(dialog, VerifyMethodDialog::kPinOptionId); });
    driver.Then(Record(seen));
    EXPECT_EQ(VerifyUser(*caller, false, false, token), -1);
    EXPECT_EQ(seen, QStringList{"pin"});
}

TEST_F(VerifyUserTest, InBioModeTheListViewNoticeCanCancelFirst)
{
    KeyState(true, true, 5, false);
    ChangeInfo([](DeviceInfo& info) { info.bioMode = 1; });
    QStringList seen;
    driver.Then([&seen](QWidget* dialog) {
        seen << KindOf(dialog);
        ClickOn(dialog, ConfirmDialog::kCancelId);
    });
    EXPECT_EQ(VerifyUser(*caller, false, true, token), -1);
    EXPECT_EQ(seen, QStringList{"notice"});
    EXPECT_EQ(driver.DialogsSeen(), 1);
}

} // namespace
