#include "keypages/fingerprint_name_dialog.h"

#include "keypages/close_mark.h"
#include "keypages/fingerprint_name.h"
#include "ui/art/art.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr QSize kDialogSize(369, 239);
constexpr QPoint kOffset(300, 170);

ColorLabel* MakeLabel(QWidget* parent, int controlId, const QString& text, const QColor& color)
{
    auto* label = new ColorLabel(text, parent);
    SkinnedDialog::SetControlId(label, controlId);
    label->SetFontSize(15);
    label->SetLabelColor(color);
    return label;
}

ImageButton* MakeButton(QWidget* parent, int controlId, const QString& text, int scheme, const QRect& rect)
{
    auto* button = new ImageButton(text, parent);
    SkinnedDialog::SetControlId(button, controlId);
    button->SetScheme(scheme);
    button->setAutoDefault(false);
    button->setAccessibleName(text);
    button->setGeometry(rect);
    return button;
}

} // namespace

FingerprintNameDialog::FingerprintNameDialog(int number, int maxBytes, QWidget* parent)
    : SkinnedDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Add fingerprint"));
    MakeLabel(this, 1068, QStringLiteral("Add fingerprint"), QColor(50, 50, 50))
        ->setGeometry(EdgeRect(20, 14, 250, 40));
    MakeLabel(this, 1070, QStringLiteral("You are trying to add Fingerprint!"), QColor(150, 150, 150))
        ->setGeometry(EdgeRect(10, 55, 310, 85));
    MakeLabel(this, 1071, QStringLiteral("Display Name"), QColor(50, 50, 50))
        ->setGeometry(EdgeRect(10, 110, 130, 140));
    m_edit = new QLineEdit(this);
    SetControlId(m_edit, kNameId);
    m_edit->setAccessibleName(QStringLiteral("Display Name"));
    m_edit->setFrame(false);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(13);
    m_edit->setFont(font);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { color: rgb(50,180,250); background: rgb(229,244,250); }"));
    m_edit->setValidator(new Utf8LengthValidator(maxBytes, m_edit));
    m_edit->setText(QString::fromUtf8(Utf8Cut(QStringLiteral("Fingerprint %1").arg(number), maxBytes)));
    m_edit->setGeometry(EdgeRect(140, 110, 320, 140));
    m_edit->installEventFilter(this);
    connect(MakeButton(this, kNextId, QStringLiteral("Next"), 0, EdgeRect(72, 165, 167, 200)),
            &QAbstractButton::clicked, this, &FingerprintNameDialog::OnNext);
    connect(MakeButton(this, kCancelId, QStringLiteral("Cancel"), 4, EdgeRect(202, 165, 297, 200)),
            &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    m_closeMark = new CloseMark(this);
    connect(m_closeMark, &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

void FingerprintNameDialog::OnInitDialog()
{
    setFixedSize(kDialogSize);
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
    m_edit->deselect();
    m_edit->setFocus();
    m_edit->setCursorPosition(int(m_edit->text().size()));
}

void FingerprintNameDialog::OnNext()
{
    m_name = m_edit->text();
    EndDialog(IDOK);
}

bool FingerprintNameDialog::IsDragArea(const QPoint& pos) const
{
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

bool FingerprintNameDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnNext();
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
