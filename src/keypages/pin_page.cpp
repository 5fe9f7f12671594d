/*
 * Runs the page's two buttons as flows: dialogs first, then work on the key, then a message with
 * the outcome. The session's record of the key is updated along the way, and the PIN button
 * follows it. The key can be swapped while it is being asked, so the device handle is noted
 * beforehand and compared before an answer changes the record. A flow opens with BeginFlow and
 * each way out of it has to reach EndFlow, or answers that came late would stay in the queue.
 */
#include "keypages/pin_page.h"

#include "device/result_codes.h"
#include "keypages/change_pin_dialog.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/pin_text.h"
#include "keypages/set_pin_dialog.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/confirm_dialog.h"
#include "ui/edge_rect.h"
#include "ui/widgets/image_button.h"
#include "ui/wiped_text.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Before the window is resized; both then stay centred across its width.
constexpr QRect kPinButton = EdgeRect(160, 132, 353, 177);
constexpr QRect kResetButton = EdgeRect(160, 205, 353, 250);

// The two PINs of a change on their way to the key.
struct PinChange
{
    // PinBytes cannot be copied, so a PinChange goes into the request's lambda by shared_ptr.
    PinChange(const QString& currentPin, const QString& newPin) : current(currentPin), next(newPin) {}

    PinBytes current;
    PinBytes next;
};

} // namespace

PinPage::PinPage(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
                 QWidget* parent)
    : KeyPage(session, &service, std::move(device), parent)
{
    m_pinButton = new ImageButton(this);
    m_pinButton->setObjectName(QStringLiteral("pinButton"));
    m_pinButton->setGeometry(kPinButton);
    connect(m_pinButton, &QAbstractButton::clicked, this, &PinPage::OnPinButton);
    m_resetButton = new ImageButton(this);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    m_resetButton->setAccessibleName(QStringLiteral("Reset key"));
    m_resetButton->setGeometry(kResetButton);
    connect(m_resetButton, &QAbstractButton::clicked, this, &PinPage::OnResetButton);
    // Both buttons must exist by now, since this sets their bitmaps.
    RefreshFromDevice();
}

void PinPage::RefreshFromDevice()
{
    ShowPinButton(Session().Info().pinSet != 0);
    m_resetButton->SetBitmaps(ArtId::ResetButtonHover, ArtId::ResetButton);
    m_resetButton->update();
}

void PinPage::ShowPinButton(bool pinSet)
{
    m_pinIsSet = pinSet;
    if (pinSet) {
        m_pinButton->SetBitmaps(ArtId::ChangePinButtonHover, ArtId::ChangePinButton);
        m_pinButton->setAccessibleName(QStringLiteral("Change PIN"));
    } else {
        m_pinButton->SetBitmaps(ArtId::SetPinButtonHover, ArtId::SetPinButton);
        m_pinButton->setAccessibleName(QStringLiteral("Set PIN"));
    }
    m_pinButton->update();
}

void PinPage::resizeEvent(QResizeEvent* event)
{
    KeyPage::resizeEvent(event);
    // One left edge serves both buttons because their rectangles have the same left and right
    // edges. A page 600 wide and a button 200 wide give 200; the lower bound of 0 keeps the left
    // edge in view when the page is narrower than the button.
    const int left = std::max(0, (width() - m_pinButton->width()) / 2);
    m_pinButton->move(left, m_pinButton->y());
    m_resetButton->move(left, m_resetButton->y());
}

void PinPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void PinPage::OnPinButton()
{
    if (OperationRunning()) {
        return;
    }
    BeginFlow();
    // A blocked PIN can be neither set nor changed from here, so the flow ends before a dialog
    // asks for one.
    if (Session().Info().pinBlocked != 0) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"), MessageIcon::Warning);
        EndFlow();
        return;
    }
    if (m_pinIsSet) {
        ChangePinFlow();
    } else {
        SetPinFlow();
    }
}

void PinPage::SetPinFlow()
{
    // Declared outside the block so that the PIN outlives the dialog, which is destroyed before
    // the key is asked.
    WipedText newPin;
    {
        SetPinDialog dialog(this);
        if (RunDialog(dialog) != QDialog::Accepted) {
            EndFlow();
            return;
        }
        newPin = dialog.NewPin();
    }
    // Noted before the key is asked, so that OnPinSet can tell whether the same key is still
    // attached when the answer comes.
    const DeviceHandle asked = Session().CurrentDevice();
    if (Session().Info().fingerprintsEnrolled != 0) {
        // The key wants a finger on its sensor before it takes the PIN.
        KeyWaitDialog confirm(KeyWaitMode::SetPin, 0, newPin.text(), *this);
        newPin.wipe(); // the confirmation holds its own copy while it waits for the finger
        // The callback holds the page and the handle, not the dialog: it is for an answer that
        // comes after the dialog was closed.
        confirm.SetLateAnswer([this, asked](int result) {
            OnLateAnswer(LateOutcome{KeyWaitMode::SetPin, result, asked});
        });
        RunDialog(confirm);
        OnPinSet(confirm.Result(), asked);
        return;
    }
    // Shared with the service's thread, which wipes it as soon as the key has it.
    auto pin = std::make_shared<PinBytes>(newPin.text());
    newPin.wipe();
    Request<int>(
        [device = Device(), pin](DeviceHandle handle) {
            const int result = device->SetPin(handle, pin->Data(), pin->Length());
            pin->Wipe();
            return result;
        },
        [this, asked](int result) { OnPinSet(result, asked); });
}

// Both ways through SetPinFlow end here. A failure leaves the record and the button as they were.
void PinPage::OnPinSet(int result, DeviceHandle asked)
{
    if (result != kResultOk) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Set PIN failed!"), MessageIcon::Warning);
        EndFlow();
        return;
    }
    ShowMessage(QStringLiteral("Set PIN"), QStringLiteral("Set PIN successfully!"), MessageIcon::Success);
    if (Session().CurrentDevice() == asked) {
        // Otherwise the key left: whatever is attached now was not given the PIN.
        DeviceInfo info = Session().Info();
        // A pathLength of 0 marks an empty record, and storing pinSet in one would make up a key.
        // The button still changes to Change PIN.
        if (info.pathLength != 0) {
            info.pinSet = 1;
            Session().SetInfo(info);
        }
        ShowPinButton(true);
    }
    EndFlow();
}

void PinPage::ChangePinFlow()
{
    // Filled inside the block and used after it, so the dialog and the two WipedText copies are
    // gone before the request starts.
    std::shared_ptr<PinChange> change;
    {
        ChangePinDialog dialog(this);
        if (RunDialog(dialog) != QDialog::Accepted) {
            EndFlow();
            return;
        }
        const WipedText current(dialog.CurrentPin());
        const WipedText next(dialog.NewPin());
        // Shared with the service's thread, which wipes both as soon as the key has them.
        change = std::make_shared<PinChange>(current.text(), next.text());
    }
    const DeviceHandle asked = Session().CurrentDevice();
    Request<int>(
        [device = Device(), change](DeviceHandle handle) {
            const int result = device->ChangePin(handle, change->current.Data(), change->current.Length(),
                                                 change->next.Data(), change->next.Length());
            change->current.Wipe();
            change->next.Wipe();
            return result;
        },
        [this, asked](int result) { OnPinChanged(result, asked); });
}

// Success needs no update of the record or the button, since a key whose PIN was changed still has
// one. Of the failures, just the blocked PIN is written to the record.
void PinPage::OnPinChanged(int result, DeviceHandle asked)
{
    switch (result) {
    case kResultOk:
        ShowMessage(QStringLiteral("Change PIN"), QStringLiteral("Change PIN successfully!"),
                    MessageIcon::Success);
        break;
    case kCtap2PinInvalid:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN invalid!"), MessageIcon::Warning);
        break;
    case kCtap2PinBlocked:
        // The message is true of the key that was asked, but another key attached since must not
        // be marked as blocked. Once marked, the next press of the PIN button stops at the message
        // in OnPinButton.
        if (Session().CurrentDevice() == asked) {
            SetPinBlocked();
        }
        ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"), MessageIcon::Warning);
        break;
    // The record's pinBlocked stays as it is: this state asks for the key to be plugged in again,
    // and the change dialog must still open after that.
    case kCtap2PinAuthBlocked:
        ShowMessage(QStringLiteral("Error"),
                    QStringLiteral("PIN has failed more than 3 times,please unplug and try again!"),
                    MessageIcon::Warning);
        break;
    default:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Change PIN failed!"), MessageIcon::Warning);
    }
    EndFlow();
}

void PinPage::SetPinBlocked()
{
    DeviceInfo info = Session().Info();
    if (info.pathLength != 0) {
        info.pinBlocked = 1;
        Session().SetInfo(info);
    }
}

void PinPage::OnResetButton()
{
    if (OperationRunning()) {
        return;
    }
    BeginFlow();
    {
        ConfirmDialog ask(this);
        ask.SetTitle(QStringLiteral("Reset Device"));
        ask.SetMessage(QStringLiteral(
            "Warning!\nThe device will be reset to factory setting.\nAll data will be deleted!"));
        if (RunDialog(ask) != QDialog::Accepted) {
            EndFlow();
            return;
        }
    }
    int result = -1;
    {
        // Noted before the dialog runs, so that a late answer is matched to the key that was asked
        // to reset and not to one attached afterwards.
        const DeviceHandle asked = Session().CurrentDevice();
        KeyWaitDialog confirm(KeyWaitMode::Reset, 0, QString(), *this);
        confirm.SetLateAnswer([this, asked](int late) {
            OnLateAnswer(LateOutcome{KeyWaitMode::Reset, late, asked});
        });
        RunDialog(confirm);
        result = confirm.Result();
    }
    // The message follows the dialog after a pause that leaves the window running.
    m_resetEnding = true;
    // The page is the timer's context object, so nothing runs if the page is destroyed during the
    // pause. Until then m_resetEnding makes OperationRunning true, and both buttons refuse a press
    // although no request is under way.
    QTimer::singleShot(kAfterResetPauseMs, this, [this, result] {
        OnResetEnded(result);
        // Cleared last, so the buttons stay refused while the message is up. After a successful
        // reset, the request made by ReadInfoAfterReset has been issued by this point and takes
        // over from the flag.
        m_resetEnding = false;
    });
}

// A failure ends the flow here. Success leaves that to the callback in ReadInfoAfterReset, so the
// flow stays open until the record has been read again.
void PinPage::OnResetEnded(int result)
{
    switch (result) {
    case kResultOk:
        break;
    case kResultResetTimedOut:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Time out!"), MessageIcon::Warning);
        EndFlow();
        return;
    case kResultResetNotAllowed:
        ShowMessage(QStringLiteral("Error"),
                    QStringLiteral("Please reset within 10 seconds of powering up of the device!"),
                    MessageIcon::Warning);
        EndFlow();
        return;
    default:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Reset device failed!"), MessageIcon::Warning);
        EndFlow();
        return;
    }
    ShowMessage(QStringLiteral("Reset Device"), QStringLiteral("Reset device successfully!"),
                MessageIcon::Success);
    ReadInfoAfterReset();
}

void PinPage::ReadInfoAfterReset()
{
    const DeviceHandle asked = Session().CurrentDevice();
    Request<DeviceInfo>(
        [device = Device()](DeviceHandle handle) {
            // Zeroed first because the call's result is not looked at: a read that fills in
            // nothing leaves pathLength at 0, which StoreAfterReset takes as a failure.
            DeviceInfo info{};
            device->GetDeviceInfo(handle, &info);
            return info;
        },
        [this, asked](const DeviceInfo& info) {
            // Read from a key that has left since: it says nothing of the one attached now.
            if (Session().CurrentDevice() == asked) {
                StoreAfterReset(info);
            }
            EndFlow();
        });
}

// After a good read the new record is stored with pinSet forced to 0. After a failed one, an old
// record with pinSet 1, pinBlocked 1 and 3 fingerprints is stored again with all three at 0.
void PinPage::StoreAfterReset(DeviceInfo info)
{
    // The key forgot its PIN whatever a fresh read says.
    if (info.pathLength == 0 && Session().KeyConnected()) {
        // The read failed: keep the record of the key, without what the reset took.
        info = Session().Info();
        info.pinBlocked = 0;
        info.fingerprintsEnrolled = 0;
    }
    info.pinSet = 0;
    // Still 0 when the read failed and no key is connected; then nothing is stored and just the
    // button changes.
    if (info.pathLength != 0) {
        Session().SetInfo(info);
    }
    ShowPinButton(false);
}

// Reports one late outcome for each call. ReportLateOutcome comes back here when it is done, so
// the queue empties in order of arrival: with two waiting, the second starts after the first one's
// message.
void PinPage::EndFlow()
{
    // Cleared before the report, which may begin a flow of its own; clearing it afterwards would
    // drop that flow's mark.
    m_flowRunning = false;
    if (!m_lateOutcomes.empty()) {
        // Copied and removed before the report, because the report can call EndFlow again at once
        // and would otherwise find the same entry in front.
        const LateOutcome next = m_lateOutcomes.front();
        m_lateOutcomes.pop_front();
        ReportLateOutcome(next);
    }
}

void PinPage::OnLateAnswer(const LateOutcome& late)
{
    // Reporting now would start a second request inside the running flow and, through EndFlow,
    // mark that flow as ended too early.
    if (m_flowRunning) {
        m_lateOutcomes.push_back(late);
        return;
    }
    ReportLateOutcome(late);
}

void PinPage::ReportLateOutcome(const LateOutcome& late)
{
    if (Session().CurrentDevice() != late.asked) {
        // The key left: the one attached now, if any, was read afresh when it came.
        EndFlow();
        return;
    }
    BeginFlow();
    Request<DeviceInfo>(
        [device = Device()](DeviceHandle handle) {
            DeviceInfo info{};
            device->GetDeviceInfo(handle, &info);
            return info;
        },
        [this, late](const DeviceInfo& info) {
            // Compared a second time because the key can also leave during this read.
            if (Session().CurrentDevice() != late.asked) {
                EndFlow();
                return;
            }
            const bool read = info.pathLength != 0;
            if (late.mode == KeyWaitMode::Reset) {
                // For a reset the key's answer decides, not the read. If it did not reset, a good
                // read is stored unchanged and a failed one leaves both record and button alone.
                const bool reset = late.result == kResultOk;
                if (reset) {
                    StoreAfterReset(info);
                } else if (read) {
                    Session().SetInfo(info);
                    ShowPinButton(info.pinSet != 0);
                }
                ShowMessage(QStringLiteral("Reset Device"),
                            reset ? QStringLiteral("The key was reset after all.")
                                  : QStringLiteral("The key was not reset."),
                            reset ? MessageIcon::Success : MessageIcon::Warning);
            } else {
                // What the key says now; without a read, what it answered.
                const bool pinSet = read ? info.pinSet != 0 : late.result == kResultOk;
                DeviceInfo stored = read ? info : Session().Info();
                if (stored.pathLength != 0) {
                    stored.pinSet = pinSet ? 1 : 0;
                    Session().SetInfo(stored);
                }
                ShowPinButton(pinSet);
                ShowMessage(QStringLiteral("Set PIN"),
                            pinSet ? QStringLiteral("The key set the PIN after all.")
                                   : QStringLiteral("The PIN was not set."),
                            pinSet ? MessageIcon::Success : MessageIcon::Warning);
            }
            EndFlow();
        });
}
