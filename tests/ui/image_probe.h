// Looking at rendered widgets: where a colour occurs in a grabbed image.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

// The widget rendered on its own, as the screen would show it (device pixel ratio 1).
QImage Grab(QWidget* widget);

bool SameColor(const QColor& a, const QColor& b, int tolerance = 0);

// The smallest rectangle holding every pixel of `color` inside `area` (the whole image when
// empty); an empty rectangle when there is none.
QRect ColorBounds(const QImage& image, const QColor& color, const QRect& area = {}, int tolerance = 0);

inline bool HasColor(const QImage& image, const QColor& color, const QRect& area = {}, int tolerance = 0)
{
    return !ColorBounds(image, color, area, tolerance).isEmpty();
}

// Pixels that are neither fully transparent nor `background`.
QRect PaintedBounds(const QImage& image, const QColor& background = Qt::transparent);
