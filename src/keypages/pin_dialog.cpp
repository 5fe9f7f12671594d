/*
 * Supplies the common parts of a PIN dialog: labels, password boxes, a Back button, a status line
 * and the handling of Enter. AddPinBox registers each box with the guard and notes the height of
 * its underline, which paintEvent draws later. PinsWithinLimits reports an overlong PIN through
 * ShowFailure, which writes to the label SetStatusLine creates, so SetStatusLine must be called
 * first. TakeText and ClearBoxes empty the boxes through a WipedText holder.
 */
#include "keypages/pin_dialog.h"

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

// From the owner window's top-left corner.
constexpr QPoint kOffset(260, 130);
constexpr QRect kBackButton = EdgeRect(10, 12, 110, 40);
// The underlines of the PIN boxes.
constexpr int kUnderlineLeft = 150;
constexpr int kUnderlineRight = 350;

constexpr int kLabelSize = 14;
constexpr int kPinPointSize = 12;
// In pixels, so unlike kPinPointSize it does not follow the screen's DPI.
constexpr int kStatusPixelSize = 12;
constexpr QColor kGrey(122, 122, 122);

} // namespace

PinDialog::PinDialog(QWidget* parent) : SkinnedDialog(parent), m_guard(new PinEntryGuard(this))
{
    setFixedSize(kDialogSize);
    // Placed relative to the top-level window holding the parent: with that window at (400, 200)
    // the dialog goes to (660, 330). Without a parent the position is left alone.
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
}

QString PinDialog::StatusText() const
{
    // Before SetStatusLine there is no label, and the text is empty.
    return m_status ? m_status->text() : QString();
}

ColorLabel* PinDialog::AddLabel(const QString& objectName, const QString& text, const QRect& rect)
{
    auto* label = new ColorLabel(text, this);
    label->setObjectName(objectName);
    label->SetLabelColor(kGrey);
    label->SetFontSize(kLabelSize);
    label->setGeometry(rect);
    return label;
}

QLineEdit* PinDialog::AddPinBox(const QString& objectName, const QString& accessibleName, const QRect& rect,
                                int underlineY, const QString& fontFace)
{
    auto* box = new QLineEdit(this);
    box->setObjectName(objectName);
    box->setEchoMode(QLineEdit::Password);
    box->setFrame(false);
    box->setAccessibleName(accessibleName);
    box->setGeometry(rect);
    QFont font(fontFace);
    font.setPointSize(kPinPointSize);
    box->setFont(font);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, kGrey);
    palette.setColor(QPalette::Base, Qt::white);
    box->setPalette(palette);
    m_underlines.append(underlineY);
    m_guard->Watch(box);
    return box;
}

ImageButton* PinDialog::AddBackButton(const QString& text)
{
    auto* back = new ImageButton(text, this);
    back->setObjectName(QStringLiteral("backButton"));
    back->SetScheme(ImageButton::ColorScheme::Link);
    // In a QDialog, Enter clicks an auto-default button, so an Enter that keyPressEvent passes on
    // could otherwise reject the dialog.
    back->setAutoDefault(false);
    back->setAccessibleName(QStringLiteral("Back"));
    back->setGeometry(kBackButton);
    connect(back, &QAbstractButton::clicked, this, &QDialog::reject);
    return back;
}

void PinDialog::SetStatusLine(const QRect& rect, const QRect& failureMark)
{
    m_status = new ColorLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(kStatusPixelSize);
    font.setWeight(QFont::Medium);
    m_status->SetLabelFont(font);
    m_status->SetLabelColor(kGrey);
    m_status->SetSingleLine(true);
    m_status->setGeometry(rect);
    m_failureMark = failureMark;
}

// A box that is too short ends the check at once with no message, even if an earlier one was too
// long: TooLong then TooShort gives false and leaves the status line as it was. The message waits
// until the loop has seen every box. An empty list passes.
bool PinDialog::PinsWithinLimits(const QList<QLineEdit*>& boxes)
{
    bool tooLong = false;
    for (QLineEdit* box : boxes) {
        // Measured on the box's own text: no copy of the PIN is made.
        const PinLength length = CheckPinLength(box->text());
        if (length == PinLength::TooShort) {
            return false;
        }
        tooLong = tooLong || length == PinLength::TooLong;
    }
    if (tooLong) {
        ShowFailure(QStringLiteral("PIN is too long"));
    }
    return !tooLong;
}

// Sets the flag that makes paintEvent draw the failure mark, and asks for the repaint that shows
// it. The accessible name is set along with the text so that screen readers get the same message.
void PinDialog::ShowFailure(const QString& text)
{
    m_failureShown = true;
    m_status->setText(text);
    m_status->setAccessibleName(text);
    update();
}

void PinDialog::ClearBoxes(const QList<QLineEdit*>& boxes)
{
    for (QLineEdit* box : boxes) {
        // The box lets go of its characters to the holder, which wipes them in place.
        const WipedText held = TakeText(box);
    }
}

WipedText PinDialog::TakeText(QLineEdit* box)
{
    // Shares the box's characters; once the box has dropped them, the holder has the only copy.
    WipedText text(box->text());
    // Must follow the line above, or there would be nothing left to take. setText also clears the
    // box's undo history, so the PIN cannot be brought back with undo.
    box->setText(QString());
    return text;
}

void PinDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter submits only from the widgets listed in m_submitSources; with the focus elsewhere it
    // goes to the base class like other keys.
    if (enter && m_submitSources.contains(focusWidget())) {
        event->accept();
        Submit();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

void PinDialog::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so that the underlines and the mark land on top of its drawing.
    SkinnedDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(kGrey);
    for (int y : m_underlines) {
        painter.drawLine(kUnderlineLeft, y, kUnderlineRight, y);
    }
    if (m_failureShown) {
        ArtDrawing::DrawStretched(painter, m_failureMark, ArtId::SmallFailure);
    }
}
