/*
 * Asks for a fingerprint's display name in a small skinned window with a prefilled text box. Next
 * and the Enter key both go through OnNext, which keeps the text and accepts; Cancel and the close
 * mark reject and leave Name() empty. The byte limit given by the caller holds for the prefilled
 * text as well as for typing.
 */
#include "keypages/fingerprint_name_dialog.h"

#include "keypages/close_mark.h"
#include "keypages/fingerprint_name.h"
#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr QSize kSize(369, 239);
// From the owner window's top-left corner.
constexpr QPoint kOffset(300, 170);
constexpr QRect kCaption = EdgeRect(20, 14, 250, 40);
constexpr QRect kPrompt = EdgeRect(10, 55, 310, 85);
constexpr QRect kNameLabel = EdgeRect(10, 110, 130, 140);
constexpr QRect kNameBox = EdgeRect(140, 110, 320, 140);
constexpr QRect kNextButton = EdgeRect(72, 165, 167, 200);
constexpr QRect kCancelButton = EdgeRect(202, 165, 297, 200);

constexpr int kLabelSize = 15;
constexpr int kNamePointSize = 13;
constexpr QColor kDarkGrey(50, 50, 50);
constexpr QColor kLightGrey(150, 150, 150);

ColorLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text, const QColor& color,
                      const QRect& rect)
{
    auto* label = new ColorLabel(text, parent);
    label->setObjectName(objectName);
    label->SetFontSize(kLabelSize);
    label->SetLabelColor(color);
    label->setGeometry(rect);
    return label;
}

ImageButton* makeButton(QWidget* parent, const QString& objectName, const QString& text,
                        ImageButton::ColorScheme scheme, const QRect& rect)
{
    auto* button = new ImageButton(text, parent);
    button->setObjectName(objectName);
    button->SetScheme(scheme);
    // Keeps QDialog from pressing one of the buttons on Enter; the event filter on the name box
    // handles that key.
    button->setAutoDefault(false);
    button->setAccessibleName(text);
    button->setGeometry(rect);
    return button;
}

} // namespace

FingerprintNameDialog::FingerprintNameDialog(int number, int maxBytes, QWidget* parent)
    : SkinnedDialog(parent)
{
    setWindowTitle(QStringLiteral("Add fingerprint"));
    // The size must be set before the close mark is placed, because PlaceIn works from rect().
    setFixedSize(kSize);
    if (parentWidget() != nullptr) {
        // The parent may be a page inside the window, whose own geometry is relative to its
        // parent, so the position comes from the top-level window: one at (100, 100) puts the
        // dialog at (400, 270).
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    makeLabel(this, QStringLiteral("captionLabel"), QStringLiteral("Add fingerprint"), kDarkGrey, kCaption);
    makeLabel(this, QStringLiteral("promptLabel"), QStringLiteral("You are trying to add Fingerprint!"),
              kLightGrey, kPrompt);
    makeLabel(this, QStringLiteral("nameLabel"), QStringLiteral("Display Name"), kDarkGrey, kNameLabel);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    m_edit->setAccessibleName(QStringLiteral("Display Name"));
    m_edit->setFrame(false);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(kNamePointSize);
    m_edit->setFont(font);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { color: rgb(50,180,250); background: rgb(229,244,250); }"));
    m_edit->setValidator(new Utf8LengthValidator(maxBytes, m_edit));
    // setText does not run the validator, so the default name is cut here. "Fingerprint 12" is 14
    // bytes and stays whole under a limit of 16.
    m_edit->setText(QString::fromUtf8(Utf8Cut(QStringLiteral("Fingerprint %1").arg(number), maxBytes)));
    m_edit->setGeometry(kNameBox);
    m_edit->installEventFilter(this);
    connect(makeButton(this, QStringLiteral("nextButton"), QStringLiteral("Next"),
                       ImageButton::ColorScheme::Blue, kNextButton),
            &QAbstractButton::clicked, this, &FingerprintNameDialog::OnNext);
    connect(makeButton(this, QStringLiteral("cancelButton"), QStringLiteral("Cancel"),
                       ImageButton::ColorScheme::Grey, kCancelButton),
            &QAbstractButton::clicked, this, &QDialog::reject);
    m_closeMark = new CloseMark(this);
    m_closeMark->setObjectName(QStringLiteral("closeMark"));
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
    connect(m_closeMark, &QAbstractButton::clicked, this, &QDialog::reject);
    // The caret ends up behind the prefilled name with nothing selected, so typing extends the
    // name instead of replacing it.
    m_edit->deselect();
    m_edit->setFocus();
    m_edit->setCursorPosition(int(m_edit->text().size()));
}

void FingerprintNameDialog::OnNext()
{
    // Stored before accept() so that Name() is ready when the dialog returns. An empty text is
    // accepted here too; FingerprintsPage::AddWithToken treats it like a cancel.
    m_name = m_edit->text();
    accept();
}

bool FingerprintNameDialog::IsDragArea(const QPoint& pos) const
{
    // The mark is cut out of the drag area so that a press on it closes the dialog and does not
    // move it.
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

bool FingerprintNameDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnNext();
            // Consumed, so that neither the box nor the dialog handles the same Enter again.
            return true;
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}

void FingerprintNameDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), ArtId::DialogBackground);
}
