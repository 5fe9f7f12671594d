/*
 * Lays out a fixed 353 x 176 dialog with a title, a message, one button and a picture. Inform is
 * the whole path in one call: it builds the dialog on the stack, fills it and runs exec(). The
 * icon area is a label without text that serves as a rectangle: SetIcon moves it and paintEvent
 * draws the picture into its geometry. Title and Message hand the labels' texts to the base class
 * for its record of answered dialogs.
 */
#include "ui/message_dialog.h"

#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

namespace {

constexpr QSize kSize(353, 176);
constexpr QRect kOkButton = EdgeRect(230, 120, 325, 155);
constexpr QRect kTitle = EdgeRect(25, 14, 325, 44);
constexpr QRect kMessage = EdgeRect(80, 55, 320, 135);
constexpr QRect kSuccessMark = EdgeRect(20, 50, 89, 107);
constexpr QRect kWarningSign = EdgeRect(25, 55, 59, 88);

} // namespace

MessageDialog::MessageDialog(QWidget* owner)
    : MessageDialogBase(owner, kSize), m_okButton(new ImageButton(QStringLiteral("OK"), this)),
      m_titleLabel(new ColorLabel(this)), m_messageLabel(new ColorLabel(this)),
      m_iconArea(new ColorLabel(this))
{
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->SetScheme(ImageButton::ColorScheme::Blue);
    m_okButton->SetFontSize(15);
    m_okButton->setGeometry(kOkButton);
    m_okButton->setFocus();
    connect(m_okButton, &QAbstractButton::clicked, this, &QDialog::accept);

    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->SetFontSize(15);
    m_titleLabel->SetLabelColor(kTextGrey);
    m_titleLabel->SetSingleLine(true);
    m_titleLabel->setGeometry(kTitle);

    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->SetFontSize(14);
    m_messageLabel->SetLabelColor(kTextGrey);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setGeometry(kMessage);

    m_iconArea->setObjectName(QStringLiteral("iconArea"));
    // Gives the icon area its first geometry, which nothing above sets.
    SetIcon(MessageIcon::Success);
}

void MessageDialog::Inform(QWidget* owner, const QString& title, const QString& message, MessageIcon icon)
{
    MessageDialog box(owner);
    box.SetTitle(title);
    box.SetMessage(message);
    box.SetIcon(icon);
    // The result is dropped, so the caller cannot tell "OK" from closing the window.
    box.exec();
}

void MessageDialog::SetTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void MessageDialog::SetMessage(const QString& message)
{
    m_messageLabel->setText(message);
}

void MessageDialog::SetIcon(MessageIcon icon)
{
    m_icon = icon;
    // The success mark gets 69 x 57 pixels, the warning sign 34 x 33. A value other than Success
    // takes the warning branch both here and in paintEvent, so a new icon needs a case in both.
    m_iconArea->setGeometry(icon == MessageIcon::Success ? kSuccessMark : kWarningSign);
    update();
}

QString MessageDialog::Title() const
{
    return m_titleLabel->text();
}

QString MessageDialog::Message() const
{
    return m_messageLabel->text();
}

void MessageDialog::paintEvent(QPaintEvent* event)
{
    // The frame comes first; the base's painter must have ended before another one opens on this
    // widget.
    MessageDialogBase::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ArtDrawing::DrawFitWidth(painter, m_iconArea->geometry(),
                             m_icon == MessageIcon::Success ? ArtId::SuccessMark : ArtId::WarningSign);
}
