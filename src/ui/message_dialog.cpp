#include "ui/message_dialog.h"

#include "ui/art/art.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

MessageDialog::MessageDialog(QWidget* owner)
    : MessageDialogBase(111, owner, QSize(353, 176)), m_okButton(new ImageButton(this)),
      m_titleLabel(new ColorLabel(this)), m_messageLabel(new ColorLabel(this)),
      m_iconArea(new ColorLabel(this))
{
    SetControlId(m_okButton, kButtonId);
    SetControlId(m_titleLabel, kTitleId);
    SetControlId(m_messageLabel, kMessageId);
    SetControlId(m_iconArea, kIconAreaId);
    m_okButton->hide();
    connect(m_okButton, &QAbstractButton::clicked, this, [this] { EndDialog(IDOK); });
}

void MessageDialog::SetTitle(const QString& title)
{
    m_title = title;
}

void MessageDialog::SetMessage(const QString& message)
{
    m_message = message;
}

void MessageDialog::SetIconKind(int iconKind)
{
    m_iconKind = iconKind;
}

void MessageDialog::OnInitDialog()
{
    MessageDialogBase::OnInitDialog();

    m_okButton->SetScheme(0);
    m_okButton->SetFontSize(15);
    m_okButton->setText(QStringLiteral("OK"));
    m_okButton->setGeometry(EdgeRect(230, 120, 325, 155));
    m_okButton->show();
    m_okButton->setFocus();

    m_titleLabel->SetFontSize(15);
    m_titleLabel->SetLabelColor(kTextGrey);
    m_titleLabel->SetSingleLine(true);
    m_titleLabel->setGeometry(EdgeRect(25, 14, 325, 44));

    m_messageLabel->setGeometry(EdgeRect(80, 55, 320, 135));
    m_messageLabel->SetFontSize(14);
    m_messageLabel->SetLabelColor(kTextGrey);
    m_messageLabel->setWordWrap(true);

    m_iconArea->setGeometry(m_iconKind != 0 ? EdgeRect(25, 55, 59, 88) : EdgeRect(20, 50, 89, 107));

    m_messageLabel->setText(m_message);
    m_titleLabel->setText(m_title);
}

void MessageDialog::paintEvent(QPaintEvent* event)
{
    MessageDialogBase::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ArtDrawing::DrawFitWidth(painter, m_iconArea->geometry(),
                             m_iconKind == 0 ? ArtId::SuccessMark : ArtId::WarningSign);
}
