/*
 * A picture button that swaps its image while the pointer is over it; its owner decides what a
 * click does.
 */
#include "CloseMark.h"

#include "art.h"

#include <QPainter>

CCloseMark::CCloseMark(QWidget* parent) : QAbstractButton(parent)
{
    setAccessibleName(QStringLiteral("Close"));
    setToolTip(QStringLiteral("Close"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QRect CCloseMark::PlaceIn(const QRect& client)
{
    // QRect::right() is left + width - 1, hence the + 1: a client 313 wide gives x = 263.
    return QRect(QPoint(client.right() + 1 - 50, client.top() + 10), QSize(30, 24));
}

void CCloseMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CImageOperation::DrawStretched(painter, rect(), m_hovered ? ArtId::CloseMarkHover : ArtId::CloseMark);
}

void CCloseMark::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CCloseMark::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
