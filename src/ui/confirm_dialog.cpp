#include "ui/confirm_dialog.h"

#include "ui/art/art.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

namespace {

const QColor kTitleBlue(0, 162, 233);

} // namespace

ConfirmDialog::ConfirmDialog(QWidget* owner)
    : MessageDialogBase(108, owner, QSize(380, 202)), m_title(QStringLiteral("Warning")),
      m_confirmText(QStringLiteral("OK")), m_cancelText(QStringLiteral("Cancel")),
      m_titleLabel(new ColorLabel(this)), m_messageLabel(new ColorLabel(this)),
      m_confirmButton(new ImageButton(this)), m_cancelButton(new ImageButton(this))
{
    SetControlId(m_titleLabel, kTitleId);
    SetControlId(m_messageLabel, kMessageId);
    SetControlId(m_confirmButton, kConfirmId);
    SetControlId(m_cancelButton, kCancelId);
    m_confirmButton->hide();
    m_cancelButton->hide();
    connect(m_confirmButton, &QAbstractButton::clicked, this, [this] { EndDialog(IDOK); });
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

void ConfirmDialog::SetMessage(const QString& message)
{
    m_message = message;
}

void ConfirmDialog::SetTitle(const QString& title)
{
    m_title = title;
}

void ConfirmDialog::SetButtonTexts(const QString& confirmText, const QString& cancelText)
{
    m_confirmText = confirmText;
    m_cancelText = cancelText;
}

void ConfirmDialog::SetShowIcon(int showIcon)
{
    m_showIcon = showIcon;
}

void ConfirmDialog::OnInitDialog()
{
    MessageDialogBase::OnInitDialog();

    m_titleLabel->SetFontSize(15);
    m_titleLabel->SetLabelColor(m_showIcon == 1 ? kTextGrey : kTitleBlue);
    m_titleLabel->SetSingleLine(true);
    m_titleLabel->setGeometry(EdgeRect(20, 14, 360, 44));

    m_messageLabel->SetFontSize(13);
    m_messageLabel->SetLabelColor(kTextGrey);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setGeometry(m_showIcon == 1 ? EdgeRect(70, 50, 370, 150) : EdgeRect(20, 50, 370, 150));

    m_confirmButton->SetScheme(0);
    m_confirmButton->SetFontSize(15);
    m_confirmButton->setText(m_confirmText);
    m_confirmButton->setGeometry(EdgeRect(140, 140, 235, 175));
    m_confirmButton->show();

    m_cancelButton->SetScheme(4);
    m_cancelButton->SetFontSize(15);
    m_cancelButton->setText(m_cancelText);
    m_cancelButton->setGeometry(EdgeRect(250, 140, 345, 175));
    m_cancelButton->show();

    m_messageLabel->setText(m_message);
    m_titleLabel->setText(m_title);
}

void ConfirmDialog::paintEvent(QPaintEvent* event)
{
    MessageDialogBase::paintEvent(event);
    if (m_showIcon == 1) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ArtDrawing::DrawFitWidth(painter, EdgeRect(20, 60, 54, 93), ArtId::WarningSign);
    }
}
