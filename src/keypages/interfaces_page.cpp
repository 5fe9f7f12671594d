/*
 * Shows two toggles set from the session's DeviceInfo and sends the user's choice to the key as
 * one switch. OnFinish turns away a second run and a choice of neither interface, then raises the
 * session's reconfiguring flag, disables the page and lets WriteSwitch ask the service after
 * kHoldOffMs. The answer and the cancellation both go through EndSwitch, which gives the page
 * back, and both lower the flag. The page keeps its own running flag instead of using
 * KeyPage::Request, because the disabled time starts before the request is made.
 */
#include "keypages/interfaces_page.h"

#include "device/result_codes.h"
#include "keypages/picture_toggle.h"
#include "session/device_session.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// Before the window is resized; then the toggles and their labels (kChoicesWidth wide) and
// the finish button stay centred across its width.
constexpr QRect kFidoToggle = EdgeRect(180, 132, 216, 168);
constexpr QRect kOtpToggle = EdgeRect(180, 184, 216, 220);
constexpr QRect kFidoLabel = EdgeRect(230, 137, 380, 179);
constexpr QRect kOtpLabel = EdgeRect(230, 189, 380, 231);
constexpr QRect kFinishButton = EdgeRect(347, 341, 472, 383);
// From the toggles' left edge to the labels' right edge: 380 - 180 = 200.
constexpr int kChoicesWidth = 200;
// From a toggle's left edge to its label's: 230 - 180 = 50.
constexpr int kLabelIndent = 50;

constexpr int kLabelSize = 20;
constexpr QColor kLabelGrey(120, 120, 120);

ColorLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text, const QRect& rect)
{
    auto* label = new ColorLabel(text, parent);
    label->setObjectName(objectName);
    label->SetFontSize(kLabelSize);
    label->SetBold(true);
    label->SetLabelColor(kLabelGrey);
    label->setGeometry(rect);
    return label;
}

} // namespace

InterfacesPage::InterfacesPage(DeviceSession& session, KeyService& service,
                               std::shared_ptr<ManageDevice> device, QWidget* parent)
    : KeyPage(session, &service, std::move(device), parent)
{
    m_fido = new PictureToggle(QStringLiteral("FIDO"), this);
    m_fido->setObjectName(QStringLiteral("fidoToggle"));
    m_fido->setGeometry(kFidoToggle);
    m_otp = new PictureToggle(QStringLiteral("OATH OTP"), this);
    m_otp->setObjectName(QStringLiteral("otpToggle"));
    m_otp->setGeometry(kOtpToggle);
    m_fidoLabel = makeLabel(this, QStringLiteral("fidoLabel"), QStringLiteral("FIDO"), kFidoLabel);
    m_otpLabel = makeLabel(this, QStringLiteral("otpLabel"), QStringLiteral("OATH OTP"), kOtpLabel);
    m_finish = new ImageButton(QStringLiteral("Finish"), this);
    m_finish->setObjectName(QStringLiteral("finishButton"));
    m_finish->SetScheme(ImageButton::ColorScheme::Blue);
    m_finish->setAccessibleName(QStringLiteral("Finish"));
    m_finish->setGeometry(kFinishButton);
    connect(m_finish, &QAbstractButton::clicked, this, &InterfacesPage::OnFinish);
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

// Clicks change only the toggles until OnFinish, so setting them again from the session's record
// is enough to drop a choice. Only the value 1 counts as on.
void InterfacesPage::DiscardPendingChoices()
{
    const DeviceInfo info = Session().Info();
    m_fido->setChecked(info.fidoEnabled == 1);
    m_otp->setChecked(info.otpEnabled == 1);
}

void InterfacesPage::showEvent(QShowEvent* event)
{
    // Clicks left over from an earlier visit are gone before the page is seen again.
    DiscardPendingChoices();
    KeyPage::showEvent(event);
}

void InterfacesPage::resizeEvent(QResizeEvent* event)
{
    KeyPage::resizeEvent(event);
    // In a page 600 wide the toggles go to (600 - 200) / 2 = 200 and the labels to 250.
    const int left = std::max(0, (width() - kChoicesWidth) / 2);
    m_fido->move(left, m_fido->y());
    m_otp->move(left, m_otp->y());
    m_fidoLabel->move(left + kLabelIndent, m_fidoLabel->y());
    m_otpLabel->move(left + kLabelIndent, m_otpLabel->y());
    // Centred by its own width, as it is not part of the block of toggles and labels.
    m_finish->move(std::max(0, (width() - m_finish->width()) / 2), m_finish->y());
}

void InterfacesPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void InterfacesPage::OnFinish()
{
    // Set before the hold-off timer starts, so this also covers the wait in which no request
    // exists yet.
    if (m_switchRunning) {
        return;
    }
    // Read once and carried along by value: the switch sends what was chosen when Finish was
    // pressed, even if the toggles are reset during the hold-off.
    const bool fido = FidoChoice();
    const bool otp = OtpChoice();
    if (!fido && !otp) {
        ShowMessage(QStringLiteral("Set Device"), QStringLiteral("Can't all be disabled!"),
                    MessageIcon::Warning);
        return;
    }
    // The key re-enumerates after the switch: the monitor threads leave it alone until the
    // message has been closed, and get a moment to notice before the switch is sent.
    Session().SetReconfiguring(true);
    m_switchRunning = true;
    // Must come before the page is disabled, because disabling it takes the focus away from the
    // control.
    m_focusBeforeSwitch = focusWidget();
    setEnabled(false);
    // With the page as its context, the timer's call is dropped if the page is destroyed first.
    QTimer::singleShot(kHoldOffMs, this, [this, fido, otp] { WriteSwitch(fido, otp); });
}

void InterfacesPage::WriteSwitch(bool fido, bool otp)
{
    Service()
        .Ask<int>([device = Device(), fido, otp](DeviceHandle handle) {
            return device->SetDeviceInterfaces(handle, fido ? 1 : 0, otp ? 1 : 0);
        })
        .then(this,
              [this](int result) {
                  // The page is enabled again before the message opens. ShowMessage returns only
                  // when its box is closed, which is what keeps the flag raised until then.
                  EndSwitch();
                  ShowMessage(QStringLiteral("Set Device"),
                              result == kResultOk ? QStringLiteral("Set device successfully!")
                                                  : QStringLiteral("Set device failed!"),
                              MessageIcon::Success);
                  Session().SetReconfiguring(false);
              })
        .onCanceled(this, [this] {
            // No message here, but the flag still has to come down, or the monitor threads would
            // go on leaving the key alone.
            EndSwitch();
            Session().SetReconfiguring(false);
        });
}

void InterfacesPage::EndSwitch()
{
    m_switchRunning = false;
    // Enabling comes first, since a disabled control cannot take the focus. The remembered control
    // may have been destroyed meanwhile, in which case the pointer is null.
    setEnabled(true);
    if (m_focusBeforeSwitch) {
        m_focusBeforeSwitch->setFocus();
    }
}
