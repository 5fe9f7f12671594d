/*
 * Builds a fixed 380 x 202 dialog from two labels and two buttons at absolute positions, and
 * paints the warning sign itself. The buttons end the dialog through QDialog's accept and reject
 * slots, so the caller learns the choice from exec(). SetShowIcon ties the layout together: it
 * sets the title colour, the message rectangle and the flag that paintEvent reads. The labels hold
 * the only copy of the texts; Title and Message read them back for the base class, which records
 * them when an answer was queued.
 */
#include "ui/confirm_dialog.h"

#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

namespace {

constexpr QSize kSize(380, 202);
constexpr QRect kTitle = EdgeRect(20, 14, 360, 44);
constexpr QRect kMessageBesideIcon = EdgeRect(70, 50, 370, 150);
constexpr QRect kMessage = EdgeRect(20, 50, 370, 150);
constexpr QRect kWarningSign = EdgeRect(20, 60, 54, 93);
constexpr QRect kConfirmButton = EdgeRect(140, 140, 235, 175);
constexpr QRect kCancelButton = EdgeRect(250, 140, 345, 175);

const QColor kTitleBlue(0, 162, 233);

} // namespace

ConfirmDialog::ConfirmDialog(QWidget* owner)
    : MessageDialogBase(owner, kSize), m_titleLabel(new ColorLabel(QStringLiteral("Warning"), this)),
      m_messageLabel(new ColorLabel(this)), m_confirmButton(new ImageButton(QStringLiteral("OK"), this)),
      m_cancelButton(new ImageButton(QStringLiteral("Cancel"), this))
{
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->SetFontSize(15);
    m_titleLabel->SetSingleLine(true);
    m_titleLabel->setGeometry(kTitle);

    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->SetFontSize(13);
    m_messageLabel->SetLabelColor(kTextGrey);
    m_messageLabel->setWordWrap(true);

    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->SetScheme(ImageButton::ColorScheme::Blue);
    m_confirmButton->SetFontSize(15);
    m_confirmButton->setGeometry(kConfirmButton);
    connect(m_confirmButton, &QAbstractButton::clicked, this, &QDialog::accept);

    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->SetScheme(ImageButton::ColorScheme::Grey);
    m_cancelButton->SetFontSize(15);
    m_cancelButton->setGeometry(kCancelButton);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);

    // Needed even though m_showIcon already starts as true: it gives the title its colour and the
    // message its geometry, which the lines above leave unset.
    SetShowIcon(true);
}

void ConfirmDialog::SetMessage(const QString& message)
{
    m_messageLabel->setText(message);
}

void ConfirmDialog::SetTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void ConfirmDialog::SetButtonTexts(const QString& confirmText, const QString& cancelText)
{
    m_confirmButton->setText(confirmText);
    m_cancelButton->setText(cancelText);
}

void ConfirmDialog::SetShowIcon(bool showIcon)
{
    m_showIcon = showIcon;
    m_titleLabel->SetLabelColor(showIcon ? kTextGrey : kTitleBlue);
    m_messageLabel->setGeometry(showIcon ? kMessageBesideIcon : kMessage);
    // The sign is painted, not a child widget, so only a repaint of the dialog shows or clears it.
    update();
}

QString ConfirmDialog::Title() const
{
    return m_titleLabel->text();
}

QString ConfirmDialog::Message() const
{
    return m_messageLabel->text();
}

void ConfirmDialog::paintEvent(QPaintEvent* event)
{
    // The base draws the frame first and its painter ends on return; only one painter may be
    // active on a widget at a time.
    MessageDialogBase::paintEvent(event);
    if (m_showIcon) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ArtDrawing::DrawFitWidth(painter, kWarningSign, ArtId::WarningSign);
    }
}
