#include "keypages/interfaces_page.h"

#include "app/device_session.h"
#include "device/result_codes.h"
#include "keypages/picture_toggle.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

ColorLabel* MakeLabel(QWidget* parent, int controlId, const QString& text, const QRect& rect)
{
    auto* label = new ColorLabel(text, parent);
    SkinnedDialog::SetControlId(label, controlId);
    label->SetFontSize(20);
    label->SetBold(true);
    label->SetLabelColor(QColor(120, 120, 120));
    label->setGeometry(rect);
    return label;
}

} // namespace

InterfacesPage::InterfacesPage(DeviceSession& session, std::shared_ptr<ManageDevice> device, QWidget* parent)
    : KeyPage(kTemplateId, session, std::move(device), parent)
{
    m_fido = new PictureToggle(QStringLiteral("FIDO"), this);
    SetControlId(m_fido, kFidoToggleId);
    m_fido->setGeometry(EdgeRect(180, 132, 216, 168));
    m_otp = new PictureToggle(QStringLiteral("OATH OTP"), this);
    SetControlId(m_otp, kOtpToggleId);
    m_otp->setGeometry(EdgeRect(180, 184, 216, 220));
    m_fidoLabel = MakeLabel(this, 1024, QStringLiteral("FIDO"), EdgeRect(230, 137, 380, 179));
    m_otpLabel = MakeLabel(this, 1026, QStringLiteral("OATH OTP"), EdgeRect(230, 189, 380, 231));
    m_finish = new ImageButton(QStringLiteral("Finish"), this);
    SetControlId(m_finish, kFinishId);
    m_finish->SetScheme(0);
    m_finish->setAccessibleName(QStringLiteral("Finish"));
    m_finish->setGeometry(EdgeRect(347, 341, 472, 383));
    connect(m_finish, &QAbstractButton::clicked, this, &InterfacesPage::OnFinish);
}

void InterfacesPage::OnInitDialog()
{
    KeyPage::OnInitDialog();
    DiscardPendingChoices();
}

bool InterfacesPage::FidoChoice() const
{
    return m_fido->isChecked();
}

bool InterfacesPage::OtpChoice() const
{
    return m_otp->isChecked();
}

void InterfacesPage::DiscardPendingChoices()
{
    const DeviceInfo info = Session().Info();
    m_fido->setChecked(info.fidoEnabled == 1);
    m_otp->setChecked(info.otpEnabled == 1);
}

void InterfacesPage::showEvent(QShowEvent* event)
{
    DiscardPendingChoices();
    KeyPage::showEvent(event);
}

void InterfacesPage::resizeEvent(QResizeEvent* event)
{
    KeyPage::resizeEvent(event);
    // The toggles and their labels span 200 pixels.
    const int left = std::max(0, (width() - 200) / 2);
    m_fido->move(left, m_fido->y());
    m_otp->move(left, m_otp->y());
    m_fidoLabel->move(left + 50, m_fidoLabel->y());
    m_otpLabel->move(left + 50, m_otpLabel->y());
    m_finish->move(std::max(0, (width() - m_finish->width()) / 2), m_finish->y());
}

void InterfacesPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void InterfacesPage::OnFinish()
{
    const bool fido = FidoChoice();
    const bool otp = OtpChoice();
    if (!fido && !otp) {
        ShowMessage(QStringLiteral("Set Device"), QStringLiteral("Can't all be disabled!"), 1);
        return;
    }
    // The key re-enumerates after the switch: the monitor threads leave it alone until the
    // message has been closed.
    Session().SetReconfiguring(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldOffMs));
    const int result = Device()->SetDeviceInterfaces(Session().CurrentDevice(), fido ? 1 : 0, otp ? 1 : 0);
    ShowMessage(QStringLiteral("Set Device"),
                result == kResultOk ? QStringLiteral("Set device successfully!")
                                    : QStringLiteral("Set device failed!"),
                0);
    Session().SetReconfiguring(false);
}
