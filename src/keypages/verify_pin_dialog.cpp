/*
 * Shows a skinned dialog of fixed size that takes a PIN and closes as accepted only when the
 * length passes CheckPinLength. A click on OK, or Enter in the box or on OK, leads to Submit,
 * which either leaves the dialog open or moves the text from the box into m_pin and accepts. The
 * caller reads Pin() after that, while the dialog still exists.
 */
#include "keypages/verify_pin_dialog.h"

#include "keypages/close_mark.h"
#include "keypages/pin_entry_guard.h"
#include "keypages/pin_text.h"
#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr QSize kSize(330, 278);
// From the owner window's top-left corner.
constexpr QPoint kOffset(300, 170);
constexpr QRect kCaption = EdgeRect(20, 14, 250, 40);
constexpr QRect kPinPicture = EdgeRect(60, 85, 91, 117);
constexpr QRect kPinBox = EdgeRect(100, 90, 260, 112);
// Both corners are inclusive, so this is 162 by 24. drawRect with a one-pixel pen puts the right
// and bottom lines at 261 and 113.
constexpr QRect kPinBoxFrame(QPoint(99, 89), QPoint(260, 112));
constexpr QRect kStatus = EdgeRect(60, 130, 270, 155);
constexpr QRect kOkButton = EdgeRect(120, 200, 215, 235);

constexpr int kCaptionSize = 14;
constexpr int kPinPointSize = 12;
constexpr QColor kCaptionGrey(100, 100, 100);
constexpr QColor kGrey(122, 122, 122);

} // namespace

VerifyPinDialog::VerifyPinDialog(QWidget* parent) : SkinnedDialog(parent)
{
    setWindowTitle(QStringLiteral("Verify PIN"));
    setFixedSize(kSize);
    // Without a parent the dialog is not placed here. An owner at (100, 50) puts it at (400, 220).
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    auto* caption = new ColorLabel(QStringLiteral("Verify PIN"), this);
    caption->setObjectName(QStringLiteral("captionLabel"));
    caption->SetFontSize(kCaptionSize);
    caption->SetLabelColor(kCaptionGrey);
    caption->setGeometry(kCaption);
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("pinEdit"));
    m_box->setEchoMode(QLineEdit::Password);
    m_box->setFrame(false);
    m_box->setAccessibleName(QStringLiteral("PIN"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(kPinPointSize);
    m_box->setFont(font);
    m_box->setGeometry(kPinBox);
    auto* guard = new PinEntryGuard(this);
    guard->Watch(m_box);
    m_status = new ColorLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->SetLabelColor(kGrey);
    m_status->SetSingleLine(true);
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setGeometry(kStatus);
    auto* ok = new ImageButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->SetScheme(ImageButton::ColorScheme::Blue);
    // keyPressEvent handles Enter; as an auto-default button, OK could also be clicked by QDialog
    // while the focus is elsewhere.
    ok->setAutoDefault(false);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setGeometry(kOkButton);
    connect(ok, &QAbstractButton::clicked, this, &VerifyPinDialog::Submit);
    m_ok = ok;
    m_closeMark = new CloseMark(this);
    m_closeMark->setObjectName(QStringLiteral("closeMark"));
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
    connect(m_closeMark, &QAbstractButton::clicked, this, &QDialog::reject);
    m_box->setFocus();
}

QString VerifyPinDialog::StatusText() const
{
    return m_status->text();
}

// A press on the close mark must stay a click and not start a drag.
bool VerifyPinDialog::IsDragArea(const QPoint& pos) const
{
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

// A QLineEdit lets Enter through to its parent, so it arrives here. Enter with the focus elsewhere
// goes to the base class.
void VerifyPinDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (focusWidget() == m_box || focusWidget() == m_ok)) {
        event->accept();
        Submit();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

void VerifyPinDialog::Submit()
{
    const PinLength length = CheckPinLength(m_box->text());
    // Nothing is stored or shown, and the user can go on typing.
    if (length == PinLength::TooShort) {
        return;
    }
    if (length == PinLength::TooLong) {
        m_status->setText(QStringLiteral("PIN is too long"));
        m_status->setAccessibleName(m_status->text());
        return;
    }
    // Shares the box's characters; once the box has dropped them, m_pin has the only copy,
    // wiped with the dialog.
    m_pin = m_box->text();
    m_box->setText(QString());
    accept();
}

void VerifyPinDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), ArtId::DialogBackground);
    ArtDrawing::DrawStretched(painter, kPinPicture, ArtId::PinPicture);
    // The box's own frame is off, so its border is drawn here, over the background.
    painter.setPen(kGrey);
    painter.drawRect(kPinBoxFrame);
}
