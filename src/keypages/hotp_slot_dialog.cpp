#include "keypages/hotp_slot_dialog.h"

#include "app/device_session.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keypages/hotp_secret.h"
#include "keypages/picture_toggle.h"
#include "ui/confirm_dialog.h"
#include "ui/message_dialog.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"
#include "ui/wiped_text.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr QSize kDialogSize(450, 350);
constexpr QPoint kOffset(250, 100);
constexpr QColor kLabelGrey(122, 122, 122);
constexpr QColor kHintGrey(220, 220, 220);

ColorLabel* MakeLabel(QWidget* parent, int controlId, const QString& text, const QRect& rect, int size)
{
    auto* label = new ColorLabel(text, parent);
    SkinnedDialog::SetControlId(label, controlId);
    label->SetFontSize(size);
    label->SetLabelColor(kLabelGrey);
    label->setGeometry(rect);
    return label;
}

void SetTextColor(QLineEdit* edit, const QColor& color)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, color);
    edit->setPalette(palette);
}

} // namespace

HotpSlotDialog::HotpSlotDialog(DeviceSession& session, std::shared_ptr<ManageDevice> device, QWidget* parent)
    : SkinnedDialog(kTemplateId, parent), m_session(session), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("HOTP"));
    auto* back = new ImageButton(QStringLiteral("\u00AB return"), this);
    SetControlId(back, kReturnId);
    back->SetScheme(3);
    back->setAutoDefault(false);
    back->setAccessibleName(QStringLiteral("Return"));
    back->setGeometry(EdgeRect(10, 10, 110, 40));
    connect(back, &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });

    MakeLabel(this, 1053, QStringLiteral("Secret Key"), EdgeRect(10, 115, 125, 145), 14);
    m_secret = new QLineEdit(this);
    SetControlId(m_secret, kSecretId);
    m_secret->setFrame(false);
    m_secret->setAccessibleName(QStringLiteral("Secret Key"));
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(20);
    font.setItalic(true);
    m_secret->setFont(font);
    m_secret->setGeometry(EdgeRect(135, 115, 365, 135));
    m_secret->installEventFilter(this);

    m_six = new PictureToggle(QStringLiteral("6 Digits"), this, ArtId::RadioOn, ArtId::RadioOff);
    SetControlId(m_six, kSixDigitsId);
    m_six->setGeometry(EdgeRect(135, 140, 153, 158));
    m_eight = new PictureToggle(QStringLiteral("8 Digits"), this, ArtId::RadioOn, ArtId::RadioOff);
    SetControlId(m_eight, kEightDigitsId);
    m_eight->setGeometry(EdgeRect(213, 140, 231, 158));
    // Clicking the chosen length keeps it.
    connect(m_six, &QAbstractButton::clicked, this, [this] { SelectDigits(6); });
    connect(m_eight, &QAbstractButton::clicked, this, [this] { SelectDigits(8); });
    MakeLabel(this, 1049, QStringLiteral("6 Digits"), EdgeRect(155, 140, 235, 160), 10);
    MakeLabel(this, 1050, QStringLiteral("8 Digits"), EdgeRect(233, 140, 313, 160), 10);

    m_option = new PictureToggle(QStringLiteral("Auto Enter"), this);
    SetControlId(m_option, kAutoEnterId);
    m_option->setGeometry(EdgeRect(295, 138, 318, 161));
    connect(m_option, &QAbstractButton::toggled, this, [this](bool on) { m_autoEnter = on; });
    MakeLabel(this, 1052, QStringLiteral("Auto Enter"), EdgeRect(320, 140, 400, 160), 10);

    auto* generate = new ImageButton(QStringLiteral("Generate"), this);
    SetControlId(generate, kGenerateId);
    generate->SetScheme(5);
    generate->setAutoDefault(false);
    generate->setAccessibleName(QStringLiteral("Generate"));
    generate->setGeometry(EdgeRect(100, 250, 195, 285));
    connect(generate, &QAbstractButton::clicked, this, &HotpSlotDialog::OnGenerate);
    auto* write = new ImageButton(QStringLiteral("Write"), this);
    SetControlId(write, kWriteId);
    write->SetScheme(0);
    write->setAutoDefault(false);
    write->setAccessibleName(QStringLiteral("Write"));
    write->setGeometry(EdgeRect(250, 250, 345, 285));
    connect(write, &QAbstractButton::clicked, this, &HotpSlotDialog::OnWrite);
}

HotpSlotDialog::~HotpSlotDialog()
{
    // The secret the edit held is not left in memory the dialog owned.
    const WipedText text(m_secret->text());
    m_secret->clear();
}

void HotpSlotDialog::OnInitDialog()
{
    setFixedSize(kDialogSize);
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    SelectDigits(6);
    m_option->setChecked(true);
    ShowHint();
}

void HotpSlotDialog::ShowHint()
{
    m_placeholderShown = true;
    SetTextColor(m_secret, kHintGrey);
    m_secret->setText(QString::fromLatin1(kHint));
}

void HotpSlotDialog::ShowTypedText(const QString& text)
{
    m_placeholderShown = false;
    SetTextColor(m_secret, kLabelGrey);
    m_secret->setText(text);
}

void HotpSlotDialog::SelectDigits(int digits)
{
    m_digits = digits;
    m_six->setChecked(digits == 6);
    m_eight->setChecked(digits == 8);
}

bool HotpSlotDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_secret && event->type() == QEvent::FocusIn && m_placeholderShown) {
        ShowTypedText(QString());
    }
    return SkinnedDialog::eventFilter(watched, event);
}

void HotpSlotDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(kLabelGrey);
    painter.drawLine(135, 137, 364, 137);
}

void HotpSlotDialog::closeEvent(QCloseEvent* event)
{
    // A close from outside (the key went away) ends the message first.
    if (m_openMessage) {
        m_openMessage->RequestClose();
    }
    SkinnedDialog::closeEvent(event);
}

int HotpSlotDialog::ShowMessage(SkinnedDialog& message)
{
    m_openMessage = &message;
    const int result = message.DoModal();
    m_openMessage = nullptr;
    return result;
}

void HotpSlotDialog::Tell(const QString& title, const QString& message, int iconKind)
{
    MessageDialog box(parentWidget() != nullptr ? parentWidget() : this);
    box.SetTitle(title);
    box.SetMessage(message);
    box.SetIconKind(iconKind);
    ShowMessage(box);
}

void HotpSlotDialog::OnGenerate()
{
    Wiped<char[256]> seed;
    int length = 0;
    const int result = m_device->GenerateOtpSeed(m_session.CurrentDevice(), seed.value, &length);
    if (result != kResultOk) {
        Tell(QStringLiteral("Generate seed"), QStringLiteral("Generate seed failed!"), 0);
        return;
    }
    ShowTypedText(QString::fromLatin1(seed.value, int(qstrnlen(seed.value, sizeof seed.value))));
}

void HotpSlotDialog::OnWrite()
{
    WipedText typed(m_secret->text());
    if (typed.isEmpty()) {
        return;
    }
    const HotpSecretText secret(typed.text());
    typed.wipe(); // gone before the questions below wait on the user
    // The hint itself is refused here too.
    if (!secret.IsValid()) {
        return;
    }
    if (m_session.Info().hotpConfigured == 1) {
        ConfirmDialog ask(parentWidget() != nullptr ? parentWidget() : this);
        ask.SetTitle(QStringLiteral("Warning"));
        ask.SetMessage(QStringLiteral(
            "Overwrite?\nHOTP is already configured.do you want to overwrite the existing configuration?"));
        ask.SetButtonTexts(QStringLiteral("Next"), QStringLiteral("Cancel"));
        if (ShowMessage(ask) == IDCANCEL) {
            return;
        }
    }
    const DeviceHandle handle = m_session.CurrentDevice();
    const int result = m_device->WriteHotpSecret(handle, secret.Data(), secret.Length(), m_digits);
    // The option goes to the key whatever the write returned.
    m_device->SetHotpOption(handle, m_autoEnter ? 1 : 0);
    if (result == kResultOk) {
        Tell(QStringLiteral("Write secret key"), QStringLiteral("Write secret key successfully!"), 0);
        DeviceInfo info = m_session.Info();
        if (info.pathLength != 0) {
            info.hotpConfigured = 1;
            m_session.SetInfo(info);
        }
        EndDialog(IDOK);
    } else {
        Tell(QStringLiteral("Write secret key"), QStringLiteral("Write secret key failed!"), 1);
    }
}
