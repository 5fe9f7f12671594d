/*
 * Builds the frameless modal window and leaves the dragging to a TopStripDragger, which calls back
 * into the virtual IsDragArea at a left press.
 */
#include "ui/skinned_dialog.h"

#include "ui/top_strip_dragger.h"

#include <QKeyEvent>

SkinnedDialog::SkinnedDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // The dialog is the dragger's QObject parent and deletes it, so no pointer is kept. The
    // virtual call is made at press time, when a derived override is in place.
    new TopStripDragger(this, [this](const QPoint& pos) { return IsDragArea(pos); });
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
}

bool SkinnedDialog::IsDragArea(const QPoint& pos) const
{
    return pos.y() >= 0 && pos.y() < TopStripDragger::kStripHeight;
}

bool SkinnedDialog::IsEnterOrEscape(const QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

void SkinnedDialog::keyPressEvent(QKeyEvent* event)
{
    if (IsEnterOrEscape(event)) {
        // Passed on to QDialog, Escape would reject the dialog and Enter could click a default
        // button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
