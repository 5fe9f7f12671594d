/*
 * Gives a page its white fill and starting size, and consumes Enter and Escape so that neither
 * travels on to a parent widget.
 */
#include "ui/skinned_page.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

constexpr QSize kPageSize(500, 450);

} // namespace

SkinnedPage::SkinnedPage(QWidget* parent) : QWidget(parent)
{
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    resize(kPageSize);
}

void SkinnedPage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // focusWidget() may be null, and qobject_cast then gives null too: Enter without a
        // focused, enabled button is consumed without a click.
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        // Nothing on a page answers Escape; it stops here.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
