/*
 * Finds out whether the user still has to be verified and, if so, runs the PIN or fingerprint
 * dialogs and fetches a token. VerifyUser gets the state from CheckVerificationState, combines it
 * with the session's device record in methodFor, and hands over to verifyWithPin or
 * verifyWithFingerprint. The key's handle, read at the start, travels along and is compared with
 * the current one before a token is written. Results go through the done callback, since the key's
 * answers arrive after the calling function has returned.
 */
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

#include <memory>

namespace {

// None means there is nothing to verify against, and VerifyUser lets the caller go on. Ask means
// that both ways are open and the user picks one.
enum class Method
{
    None,
    Pin,
    Fingerprint,
    Ask,
};

// With a PIN set and two fingerprints enrolled the result is Ask, but Pin once the state is
// FingerLocked. Without a PIN the state is not looked at, as there is no second way to fall back
// on.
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

// Wipes the caller's own array in place, so that a failed verification does not leave an earlier
// token behind.
void clearToken(UserToken& token)
{
    WipeMemory(token.data(), token.size());
}

// Also true when another key has taken the place of the first, not just when there is none.
bool keyLeft(const KeyPage& caller, DeviceHandle key)
{
    return caller.Session().CurrentDevice() != key;
}

// Carries the results of one device call from the request to its answer as a single value. The
// zeros count only when result is kResultOk.
struct Status
{
    int result = 0;
    int retries = 0;
    int verified = 0;
};

// Returns while the request is still under way, so done is taken by value and copied into the
// answer. token is held by reference and must still exist when the answer runs.
void verifyWithPin(KeyPage& caller, UserToken& token, DeviceHandle key,
                   std::function<void(VerifyOutcome)> done)
{
    WipedText pin;
    {
        VerifyPinDialog dialog(&caller);
        if (caller.RunDialog(dialog) != QDialog::Accepted) {
            done(VerifyOutcome::Stop);
            return;
        }
        pin = dialog.Pin();
    }
    // The request's own copies, wiped once it is done with them.
    auto bytes = std::make_shared<PinBytes>(pin.text());
    pin.wipe();
    // The request itself returns just the result code; the token travels beside it in this shared
    // object.
    auto obtained = std::make_shared<SharedToken>();
    caller.Request<int>(
        [device = caller.Device(), bytes, obtained](DeviceHandle handle) {
            WipedArray<kPinTokenSize> own;
            const int result = device->GetPinToken(handle, bytes->CString(), own.data());
            // Wiped right after the call, as the shared pointer can keep the bytes alive longer
            // than this request runs.
            bytes->Wipe();
            if (result == kResultOk) {
                obtained->Set(own.data());
            }
            return result;
        },
        [&caller, &token, key, obtained, done](int result) {
            // Tested before the result, so a key that has gone brings up no error message and
            // writes no token.
            if (keyLeft(caller, key)) {
                obtained->Wipe();
                done(VerifyOutcome::Stop);
                return;
            }
            if (result == kResultOk) {
                obtained->CopyTo(token);
                obtained->Wipe();
                done(VerifyOutcome::GoOn);
                return;
            }
            QString message = QStringLiteral("Operation failed!");
            switch (result) {
            case kCtap2PinInvalid:
                message = QStringLiteral("PIN invalid!");
                break;
            case kCtap2PinBlocked: {
                message = QStringLiteral("PIN has been blocked!");
                DeviceInfo info = caller.Session().Info();
                // Info() is copied, changed and set again. With pinBlocked at 1, the next
                // CheckVerificationState answers PinBlocked without asking the key.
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
            done(VerifyOutcome::Stop);
        });
}

// Finishes before it returns, unlike the PIN way, so a reference to done is enough. The outcome is
// read from the dialog's Result(), not from what RunDialog returns.
void verifyWithFingerprint(KeyPage& caller, UserToken& token, DeviceHandle key,
                           const std::function<void(VerifyOutcome)>& done)
{
    KeyWaitDialog confirm(KeyWaitMode::Verify, 0, QString(), caller);
    caller.RunDialog(confirm);
    if (confirm.Result() != 0) {
        caller.ShowMessage(QStringLiteral("Error"), QStringLiteral("Device verify failed!"),
                           MessageIcon::Warning);
        clearToken(token);
        done(VerifyOutcome::Stop);
        return;
    }
    if (keyLeft(caller, key)) {
        // Recognised by a key that has gone meanwhile: its token opens nothing here.
        done(VerifyOutcome::Stop);
        return;
    }
    token = confirm.Token();
    done(VerifyOutcome::GoOn);
}

} // namespace

void CheckVerificationState(KeyPage& caller, std::function<void(VerificationState)> answer)
{
    // Here answer runs before this function returns; otherwise it runs later, when the request is
    // done.
    if (caller.Session().Info().pinBlocked == 1) {
        answer(VerificationState::PinBlocked);
        return;
    }
    caller.Request<Status>(
        [device = caller.Device()](DeviceHandle handle) {
            Status status;
            int firstValue = 0;
            status.result =
                device->GetFingerprintStatus(handle, &firstValue, &status.retries, &status.verified);
            return status;
        },
        [answer = std::move(answer)](Status status) {
            // Must come first: a failed call can leave retries at 0, which would otherwise read as
            // FingerLocked.
            if (status.result != kResultOk) {
                answer(VerificationState::NotVerified);
            } else if (status.retries == 0) {
                answer(VerificationState::FingerLocked);
            } else {
                answer(status.verified == 1 ? VerificationState::Verified : VerificationState::NotVerified);
            }
        });
}

void VerifyUser(KeyPage& caller, bool force, bool manageView, UserToken& token,
                std::function<void(VerifyOutcome)> done)
{
    // Read before the request is made, so that a change of key during the wait is noticed.
    const DeviceHandle key = caller.Session().CurrentDevice();
    CheckVerificationState(caller, [&caller, force, manageView, &token, key,
                                    done = std::move(done)](VerificationState state) {
        if (keyLeft(caller, key)) {
            done(VerifyOutcome::Stop);
            return;
        }
        if (state == VerificationState::PinBlocked) {
            caller.ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"),
                               MessageIcon::Warning);
            done(VerifyOutcome::Stop);
            return;
        }
        // The caller goes on with token untouched, as no verification ran.
        if (state == VerificationState::Verified && !force) {
            done(VerifyOutcome::GoOn);
            return;
        }
        const DeviceInfo info = caller.Session().Info();
        const Method method = methodFor(info, state);
        if (method == Method::None) {
            done(VerifyOutcome::GoOn);
            return;
        }
        if (info.bioMode == 1 && manageView) {
            ConfirmDialog notice(&caller);
            notice.SetTitle(QStringLiteral("Verify Fingerprint"));
            notice.SetMessage(QStringLiteral(
                "You haven't verify yourself yet!\r\nPlease verify your fingerprint for further operation."));
            notice.SetButtonTexts(QStringLiteral("Continue"), QStringLiteral("Cancel"));
            notice.SetShowIcon(false);
            if (caller.RunDialog(notice) == QDialog::Rejected) {
                done(VerifyOutcome::Stop);
                return;
            }
        }
        // Stays Cancelled unless the user is asked, so that otherwise method alone decides below.
        // Ask with a cancelled choice matches neither test and ends in Stop.
        auto choice = VerifyMethodDialog::Choice::Cancelled;
        if (method == Method::Ask) {
            VerifyMethodDialog options(&caller);
            choice = VerifyMethodDialog::Choice(caller.RunDialog(options));
        }
        if (choice == VerifyMethodDialog::Choice::Pin || method == Method::Pin) {
            verifyWithPin(caller, token, key, done);
            return;
        }
        if (choice == VerifyMethodDialog::Choice::Fingerprint || method == Method::Fingerprint) {
            verifyWithFingerprint(caller, token, key, done);
            return;
        }
        done(VerifyOutcome::Stop);
    });
}
