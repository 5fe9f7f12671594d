#include "keypages/verify_user.h"

#include "app/device_session.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/pin_text.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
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

Method MethodFor(const DeviceInfo& info, int state)
{
    if (info.pinSet == 0) {
        return info.fingerprintsEnrolled == 0 ? Method::None : Method::Fingerprint;
    }
    if (info.fingerprintsEnrolled == 0 || state == -1) {
        return Method::Pin;
    }
    return Method::Ask;
}

void ClearToken(KeyWaitShared::Token& token)
{
    WipeMemory(token.data(), token.size());
}

int VerifyWithPin(KeyPage& caller, KeyWaitShared::Token& token)
{
    WipedText pin;
    {
        VerifyPinDialog dialog(&caller);
        if (caller.RunDialog(dialog) != SkinnedDialog::IDOK) {
            return -1;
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
        return 0;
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
    caller.ShowMessage(QStringLiteral("Error"), message, 1);
    ClearToken(token);
    return -1;
}

int VerifyWithFingerprint(KeyPage& caller, KeyWaitShared::Token& token)
{
    KeyWaitDialog confirm(KeyWaitMode::Verify, 0, QString(), caller.Session(), caller.Device(), &caller);
    caller.RunDialog(confirm);
    if (confirm.Result() != 0) {
        caller.ShowMessage(QStringLiteral("Error"), QStringLiteral("Device verify failed!"), 1);
        ClearToken(token);
        return -1;
    }
    token = confirm.Token();
    return 0;
}

} // namespace

int CheckVerificationState(KeyPage& caller)
{
    if (caller.Session().Info().pinBlocked == 1) {
        return -2;
    }
    int firstValue = 0;
    int retries = 0;
    int verified = 0;
    if (caller.Device()->GetFingerprintStatus(caller.Session().CurrentDevice(), &firstValue, &retries,
                                              &verified) != kResultOk) {
        return 0;
    }
    if (retries == 0) {
        return -1;
    }
    return verified == 1 ? 1 : 0;
}

int VerifyUser(KeyPage& caller, bool force, bool manageView, KeyWaitShared::Token& token)
{
    const int state = CheckVerificationState(caller);
    if (state == -2) {
        caller.ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"), 1);
        return -1;
    }
    if (state == 1 && !force) {
        return 0;
    }
    const DeviceInfo info = caller.Session().Info();
    const Method method = MethodFor(info, state);
    if (method == Method::None) {
        return 0;
    }
    if (info.bioMode == 1 && manageView) {
        ConfirmDialog notice(&caller);
        notice.SetTitle(QStringLiteral("Verify Fingerprint"));
        notice.SetMessage(QStringLiteral(
            "You haven't verify yourself yet!\r\nPlease verify your fingerprint for further operation."));
        notice.SetButtonTexts(QStringLiteral("Continue"), QStringLiteral("Cancel"));
        notice.SetShowIcon(0);
        if (caller.RunDialog(notice) == SkinnedDialog::IDCANCEL) {
            return -1;
        }
    }
    int choice = VerifyMethodDialog::None;
    if (method == Method::Ask) {
        VerifyMethodDialog options(&caller);
        caller.RunDialog(options);
        choice = options.Choice();
    }
    if (choice == VerifyMethodDialog::Pin || method == Method::Pin) {
        return VerifyWithPin(caller, token);
    }
    if (choice == VerifyMethodDialog::Fingerprint || method == Method::Fingerprint) {
        return VerifyWithFingerprint(caller, token);
    }
    return -1;
}
