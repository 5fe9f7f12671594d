#include "ui/message_dialog_base.h"

#include "ui/dialog_placement.h"

#include <QPainter>

namespace {

// Where the dialog opens relative to its anchor's top-left corner.
constexpr QPoint kOffsetFromAnchor(300, 200);

const QColor kFrameColor(213, 219, 225);

} // namespace

MessageDialogBase::MessageDialogBase(int templateId, QWidget* owner, const QSize& fixedSize)
    : SkinnedDialog(templateId, owner), m_fixedSize(fixedSize)
{}

void MessageDialogBase::SetAnchorRect(int left, int top, int right, int bottom)
{
    m_anchor = EdgeRect(left, top, right, bottom);
}

void MessageDialogBase::SetAnchorRect(const QRect& rect)
{
    m_anchor = rect;
}

void MessageDialogBase::OnInitDialog()
{
    SkinnedDialog::OnInitDialog();
    QRect anchor = m_anchor;
    if (anchor.width() == 0 || anchor.height() == 0) {
        const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        anchor = owner ? owner->frameGeometry() : QRect();
    }
    setFixedSize(m_fixedSize);
    // The dialog has no frame of its own, so the anchor needs no growing for one.
    PlaceDialog(this, anchor.topLeft() + kOffsetFromAnchor);
}

void MessageDialogBase::paintEvent(QPaintEvent*)
{
    // A hairline keeps the white dialog apart from a white window beneath it.
    QPainter painter(this);
    painter.setPen(kFrameColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
