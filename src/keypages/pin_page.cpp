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

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Before the window is resized; both then stay centred across its width.
constexpr QRect kPinButton = EdgeRect(160, 132, 353, 177);
constexpr QRect kResetButton = EdgeRect(160, 205, 353, 250);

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
    if (Session().Info().pinBlocked != 0) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"), MessageIcon::Warning);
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
    WipedText newPin;
    {
        SetPinDialog dialog(this);
        if (RunDialog(dialog) != QDialog::Accepted) {
            return;
        }
        newPin = dialog.NewPin();
    }
    int result = kResultProtocolError;
    if (Session().Info().fingerprintsEnrolled != 0) {
        // The key wants a finger on its sensor before it takes the PIN.
        KeyWaitDialog confirm(KeyWaitMode::SetPin, 0, newPin.text(), Session(), Device(), this);
        newPin.wipe(); // the confirmation holds its own copy while it waits for the finger
        RunDialog(confirm);
        result = confirm.Result();
    } else {
        const PinBytes pin(newPin.text());
        newPin.wipe();
        result = Device()->SetPin(Session().CurrentDevice(), pin.Data(), pin.Length());
    }
    if (result != kResultOk) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Set PIN failed!"), MessageIcon::Warning);
        return;
    }
    ShowMessage(QStringLiteral("Set PIN"), QStringLiteral("Set PIN successfully!"), MessageIcon::Success);
    DeviceInfo info = Session().Info();
    if (info.pathLength != 0) {
        info.pinSet = 1;
        Session().SetInfo(info);
    }
    ShowPinButton(true);
}

void PinPage::ChangePinFlow()
{
    WipedText current;
    WipedText next;
    {
        ChangePinDialog dialog(this);
        if (RunDialog(dialog) != QDialog::Accepted) {
            return;
        }
        current = dialog.CurrentPin();
        next = dialog.NewPin();
    }
    int result = kResultProtocolError;
    {
        const PinBytes currentBytes(current.text());
        const PinBytes nextBytes(next.text());
        current.wipe();
        next.wipe();
        result = Device()->ChangePin(Session().CurrentDevice(), currentBytes.Data(), currentBytes.Length(),
                                     nextBytes.Data(), nextBytes.Length());
    }
    switch (result) {
    case kResultOk:
        ShowMessage(QStringLiteral("Change PIN"), QStringLiteral("Change PIN successfully!"),
                    MessageIcon::Success);
        break;
    case kCtap2PinInvalid:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN invalid!"), MessageIcon::Warning);
        break;
    case kCtap2PinBlocked:
        SetPinBlocked();
        ShowMessage(QStringLiteral("Error"), QStringLiteral("PIN has been blocked!"), MessageIcon::Warning);
        break;
    case kCtap2PinAuthBlocked:
        ShowMessage(QStringLiteral("Error"),
                    QStringLiteral("PIN has failed more than 3 times,please unplug and try again!"),
                    MessageIcon::Warning);
        break;
    default:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Change PIN failed!"), MessageIcon::Warning);
    }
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
    {
        ConfirmDialog ask(this);
        ask.SetTitle(QStringLiteral("Reset Device"));
        ask.SetMessage(QStringLiteral(
            "Warning!\nThe device will be reset to factory setting.\nAll data will be deleted!"));
        if (RunDialog(ask) != QDialog::Accepted) {
            return;
        }
    }
    int result = -1;
    {
        KeyWaitDialog confirm(KeyWaitMode::Reset, 0, QString(), Session(), Device(), this);
        RunDialog(confirm);
        result = confirm.Result();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterResetPauseMs));
    switch (result) {
    case kResultOk:
        break;
    case kResultResetTimedOut:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Time out!"), MessageIcon::Warning);
        return;
    case kResultResetNotAllowed:
        ShowMessage(QStringLiteral("Error"),
                    QStringLiteral("Please reset within 10 seconds of powering up of the device!"),
                    MessageIcon::Warning);
        return;
    default:
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Reset device failed!"), MessageIcon::Warning);
        return;
    }
    ShowMessage(QStringLiteral("Reset Device"), QStringLiteral("Reset device successfully!"),
                MessageIcon::Success);
    // The key forgot its PIN whatever a fresh read says.
    DeviceInfo info{};
    Device()->GetDeviceInfo(Session().CurrentDevice(), &info);
    if (info.pathLength == 0 && Session().KeyConnected()) {
        // The read failed: keep the record of the key, without what the reset took.
        info = Session().Info();
        info.pinBlocked = 0;
        info.fingerprintsEnrolled = 0;
    }
    info.pinSet = 0;
    if (info.pathLength != 0) {
        Session().SetInfo(info);
    }
    ShowPinButton(false);
}
