#include "keypages/verify_user.h"

#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/pin_text.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
#include "session/device_session.h"
#include "ui/confirm_dialog.h"
#include "ui/wiped_text.h"

namespace {

enum class Method
{
    None,
    Pin,
    Fingerprint,
    Ask,
};

Method methodFor(const DeviceInfo& info, VerificationState state)
{
    if (info.pinSet == 0) {
        return info.fingerprintsEnrolled == 0 ? Method::None : Method::Fingerprint;
    }
    if (info.fingerprintsEnrolled == 0 || state == VerificationState::FingerLocked) {
        return Method::Pin;
    }
    return Method::Ask;
}

void clearToken(KeyWaitShared::Token& token)
{
    WipeMemory(token.data(), token.size());
}

VerifyOutcome verifyWithPin(KeyPage& caller, KeyWaitShared::Token& token)
{
    WipedText pin;
    {
        VerifyPinDialog dialog(&caller);
        if (caller.RunDialog(dialog) != QDialog::Accepted) {
            return VerifyOutcome::Stop;
        }
        pin = dialog.Pin();
    }
    const PinBytes bytes(pin.text());
    pin.wipe();
    Wiped<KeyWaitShared::Token> obtained;
    const int result = caller.Device()->GetPinToken(caller.Session().CurrentDevice(), bytes.CString(),
                                                    obtained.value.data());
    if (result == kResultOk) {
        token = obtained.value;
        return VerifyOutcome::GoOn;
    }
    QString message = QStringLiteral("Operation failed!");
    switch (result) {
    case kCtap2PinInvalid:
        message = QStringLiteral("PIN invalid!");
        break;
    case kCtap2PinBlocked: {
        message = QStringLiteral("PIN has been blocked!");
        DeviceInfo info = caller.Session().Info();
        if (info.pathLength != 0) {
            info.pinBlocked = 1;
            caller.Session().SetInfo(info);
        }
        break;
    }
    case kCtap2PinAuthBlocked:
        message = QStringLiteral("PIN has failed more than 3 times,please unplug and try again!");
        break;
    default:
        break;
    }
    caller.ShowMessage(QStringLiteral("Error"), message, MessageIcon::Warning);
    clearToken(token);
    return VerifyOutcome::Stop;
}

VerifyOutcome verifyWithFingerprint(KeyPage& caller, KeyWaitShared::Token& token)
{
    KeyWaitDialog confirm(KeyWaitMode::Verify, 0, QString(), caller.Session(), caller.Device(), &caller);
    caller.RunDialog(confirm);
    if (confirm.Result() != 0) {
        caller.ShowMessage(QStringLiteral("Error"), QStringLiteral("Device verify failed!"),
                           MessageIcon::Warning);
        clearToken(token);
        return VerifyOutcome::Stop;
    }
    token = confirm.Token();
    return VerifyOutcome::GoOn;
}

} // namespace

VerificationState CheckVerificationState(KeyPage& caller)
{
    if (caller.Session().Info().pinBlocked == 1) {
        return VerificationState::PinBlocked;
    }
    int firstValue = 0;
    int retries = 0;
    int verified = 0;
    if (caller.Device()->GetFingerprintStatus(caller.Session().CurrentDevice(), &firstValue, &retries,
                                              &verified) != kResultOk) {
        return VerificationState::NotVerified;
    }
    if (retries == 0) {
        return VerificationState::FingerLocked;
    }
    return verified == 1 ? VerificationState::Verified : VerificationState::NotVerified;
}

VerifyOutcome VerifyUser(KeyPage& caller, bool force, bool manageView, KeyWaitShared::Token& token)
{
    const VerificationState state = CheckVerificationState(caller);
    if (state == VerificationState::PinBlocked) {
        caller.ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"),
                           MessageIcon::Warning);
        return VerifyOutcome::Stop;
    }
    if (state == VerificationState::Verified && !force) {
        return VerifyOutcome::GoOn;
    }
    const DeviceInfo info = caller.Session().Info();
    const Method method = methodFor(info, state);
    if (method == Method::None) {
        return VerifyOutcome::GoOn;
    }
    if (info.bioMode == 1 && manageView) {
        ConfirmDialog notice(&caller);
        notice.SetTitle(QStringLiteral("Verify Fingerprint"));
        notice.SetMessage(QStringLiteral(
            "You haven't verify yourself yet!\r\nPlease verify your fingerprint for further operation."));
        notice.SetButtonTexts(QStringLiteral("Continue"), QStringLiteral("Cancel"));
        notice.SetShowIcon(false);
        if (caller.RunDialog(notice) == QDialog::Rejected) {
            return VerifyOutcome::Stop;
        }
    }
    auto choice = VerifyMethodDialog::Choice::Cancelled;
    if (method == Method::Ask) {
        VerifyMethodDialog options(&caller);
        choice = VerifyMethodDialog::Choice(caller.RunDialog(options));
    }
    if (choice == VerifyMethodDialog::Choice::Pin || method == Method::Pin) {
        return verifyWithPin(caller, token);
    }
    if (choice == VerifyMethodDialog::Choice::Fingerprint || method == Method::Fingerprint) {
        return verifyWithFingerprint(caller, token);
    }
    return VerifyOutcome::Stop;
}
