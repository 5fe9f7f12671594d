/*
 * Lets the user switch the key's FIDO and OATH OTP interfaces on or off. The toggles hold a
 * pending choice only: they are loaded from the session's device record, and nothing reaches the
 * key until OnFinish. That method refuses an empty selection, then keeps the session marked as
 * reconfiguring from before the switch until its result message is closed.
 */
#include "SettingProcess.h"

#include "ButtonEx.h"
#include "PictureToggle.h"
#include "XColorStatic.h"
#include "device_session.h"
#include "result_codes.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

CXColorStatic* MakeLabel(QWidget* parent, int controlId, const QString& text, const QRect& rect)
{
    auto* label = new CXColorStatic(text, parent);
    MyCDialogEx::SetControlId(label, controlId);
    label->SetFontSize(20);
    label->SetBold(true);
    label->SetLabelColor(QColor(120, 120, 120));
    label->setGeometry(rect);
    return label;
}

} // namespace

SettingProcess::SettingProcess(DeviceSession& session, std::shared_ptr<ManageDevice> device, QWidget* parent)
    : ManagePage(kTemplateId, session, std::move(device), parent)
{
    m_fido = new CPictureToggle(QStringLiteral("FIDO"), this);
    SetControlId(m_fido, kFidoToggleId);
    // Only the vertical position and the size last: resizeEvent works out the horizontal position
    // again.
    m_fido->setGeometry(EdgeRect(180, 132, 216, 168));
    m_otp = new CPictureToggle(QStringLiteral("OATH OTP"), this);
    SetControlId(m_otp, kOtpToggleId);
    m_otp->setGeometry(EdgeRect(180, 184, 216, 220));
    m_fidoLabel = MakeLabel(this, 1024, QStringLiteral("FIDO"), EdgeRect(230, 137, 380, 179));
    m_otpLabel = MakeLabel(this, 1026, QStringLiteral("OATH OTP"), EdgeRect(230, 189, 380, 231));
    m_finish = new CButtonEx(QStringLiteral("Finish"), this);
    SetControlId(m_finish, kFinishId);
    m_finish->SetScheme(0);
    m_finish->setAccessibleName(QStringLiteral("Finish"));
    m_finish->setGeometry(EdgeRect(347, 341, 472, 383));
    connect(m_finish, &QAbstractButton::clicked, this, &SettingProcess::OnFinish);
}

void SettingProcess::OnInitDialog()
{
    ManagePage::OnInitDialog();
    DiscardPendingChoices();
}

bool SettingProcess::FidoChoice() const
{
    return m_fido->isChecked();
}

bool SettingProcess::OtpChoice() const
{
    return m_otp->isChecked();
}

void SettingProcess::DiscardPendingChoices()
{
    // Works on one copy of the record, so both toggles show the same state. Any value other than 1
    // counts as off.
    const DeviceInfo info = Session().Info();
    m_fido->setChecked(info.fidoEnabled == 1);
    m_otp->setChecked(info.otpEnabled == 1);
}

void SettingProcess::showEvent(QShowEvent* event)
{
    // Toggles changed without Finish are dropped each time the page is shown, so it opens with
    // what the record says.
    DiscardPendingChoices();
    ManagePage::showEvent(event);
}

void SettingProcess::resizeEvent(QResizeEvent* event)
{
    ManagePage::resizeEvent(event);
    // The toggles and their labels span 200 pixels.
    const int left = std::max(0, (width() - 200) / 2);
    // A page 600 wide gives left = 200, so the toggles start at 200 and the labels at 250. Below
    // 200 the max keeps left at 0.
    m_fido->move(left, m_fido->y());
    m_otp->move(left, m_otp->y());
    m_fidoLabel->move(left + 50, m_fidoLabel->y());
    m_otpLabel->move(left + 50, m_otpLabel->y());
    m_finish->move(std::max(0, (width() - m_finish->width()) / 2), m_finish->y());
}

void SettingProcess::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void SettingProcess::OnFinish()
{
    const bool fido = FidoChoice();
    const bool otp = OtpChoice();
    // Checked before the session is marked or the key is touched, so this early return has nothing
    // to undo.
    if (!fido && !otp) {
        ShowMessage(QStringLiteral("Set Device"), QStringLiteral("Can't all be disabled!"), 1);
        return;
    }
    // The key re-enumerates after the switch: the monitor threads leave it alone until the
    // message has been closed.
    Session().SetReconfiguring(true);
    // The flag has to be set before this pause, which blocks the calling thread, and the pause has
    // to end before the key is switched.
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldOffMs));
    const int result = Device()->SetDeviceInterfaces(Session().CurrentDevice(), fido ? 1 : 0, otp ? 1 : 0);
    ShowMessage(QStringLiteral("Set Device"),
                result == kResultOk ? QStringLiteral("Set device successfully!")
                                    : QStringLiteral("Set device failed!"),
                0);
    Session().SetReconfiguring(false);
}
