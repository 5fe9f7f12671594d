/*
 * A button that draws one of two images depending on whether the pointer is over it.
 */
#include "keypages/close_mark.h"

#include "ui/art/art.h"

#include <QPainter>

CloseMark::CloseMark(QWidget* parent) : QAbstractButton(parent)
{
    setAccessibleName(QStringLiteral("Close"));
    setToolTip(QStringLiteral("Close"));
    // Clicking the mark leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QRect CloseMark::PlaceIn(const QRect& client)
{
    // QRect::right() is left + width - 1, hence the + 1: in a 369 wide client the mark spans 319
    // to 349.
    return QRect(QPoint(client.right() + 1 - 50, client.top() + 10), QSize(30, 24));
}

void CloseMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), m_hovered ? ArtId::CloseMarkHover : ArtId::CloseMark);
}

void CloseMark::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CloseMark::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
