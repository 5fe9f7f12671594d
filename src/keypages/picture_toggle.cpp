/*
 * Paints one of two pictures over the whole button, chosen by its checked state, with a dotted
 * frame while focused.
 */
#include "keypages/picture_toggle.h"

#include "ui/art/art.h"

#include <QPainter>

PictureToggle::PictureToggle(const QString& accessibleName, QWidget* parent, int onImage, int offImage)
    : QAbstractButton(parent), m_onImage(onImage), m_offImage(offImage)
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
}

void PictureToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), isChecked() ? m_onImage : m_offImage);
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        // A one-pixel pen draws the right and bottom sides one pixel outside the rectangle; -1
        // keeps them visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
