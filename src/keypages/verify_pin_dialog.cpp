#include "keypages/verify_pin_dialog.h"

#include "keypages/close_mark.h"
#include "keypages/pin_entry_guard.h"
#include "keypages/pin_text.h"
#include "ui/art/art.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

VerifyPinDialog::VerifyPinDialog(QWidget* parent) : SkinnedDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Verify PIN"));
    auto* caption = new ColorLabel(QStringLiteral("Verify PIN"), this);
    SetControlId(caption, kCaptionId);
    caption->SetFontSize(14);
    caption->SetLabelColor(QColor(100, 100, 100));
    caption->setGeometry(EdgeRect(20, 14, 250, 40));
    m_box = new QLineEdit(this);
    SetControlId(m_box, kPinBoxId);
    m_box->setEchoMode(QLineEdit::Password);
    m_box->setFrame(false);
    m_box->setAccessibleName(QStringLiteral("PIN"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(12);
    m_box->setFont(font);
    m_box->setGeometry(EdgeRect(100, 90, 260, 112));
    auto* guard = new PinEntryGuard(this);
    guard->Watch(m_box);
    m_status = new ColorLabel(this);
    SetControlId(m_status, kStatusId);
    m_status->SetLabelColor(QColor(122, 122, 122));
    m_status->SetSingleLine(true);
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setGeometry(EdgeRect(60, 130, 270, 155));
    auto* ok = new ImageButton(QStringLiteral("OK"), this);
    SetControlId(ok, kOkId);
    ok->SetScheme(0);
    ok->setAutoDefault(false);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setGeometry(EdgeRect(120, 200, 215, 235));
    connect(ok, &QAbstractButton::clicked, this, &VerifyPinDialog::Submit);
    m_ok = ok;
    m_closeMark = new CloseMark(this);
    connect(m_closeMark, &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

QString VerifyPinDialog::StatusText() const
{
    return m_status->text();
}

void VerifyPinDialog::OnInitDialog()
{
    setFixedSize(330, 278);
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + QPoint(300, 170));
    }
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
    m_box->setFocus();
}

bool VerifyPinDialog::IsDragArea(const QPoint& pos) const
{
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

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
    if (length == PinLength::TooShort) {
        return;
    }
    if (length == PinLength::TooLong) {
        m_status->setText(QStringLiteral("PIN is too long"));
        m_status->setAccessibleName(m_status->text());
        return;
    }
    QString typed = m_box->text();
    typed.detach(); // its own buffer, wiped with the dialog, before the box's is overwritten
    m_pin = std::move(typed);
    m_box->setText(QString(m_box->text().size(), QChar(u'\0')));
    m_box->clear();
    EndDialog(IDOK);
}

void VerifyPinDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), ArtId::DialogBackground);
    ArtDrawing::DrawStretched(painter, EdgeRect(60, 85, 91, 117), ArtId::PinPicture);
    painter.setPen(QColor(122, 122, 122));
    painter.drawRect(QRect(QPoint(99, 89), QPoint(260, 112)));
}
