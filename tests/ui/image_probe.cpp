/*
 * Renders a widget into an image and scans it pixel by pixel, so that tests can ask where a colour
 * occurs and get a bounding rectangle back.
 */
#include "image_probe.h"

#include <QWidget>

QImage Grab(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool SameColor(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QRect ColorBounds(const QImage& image, const QColor& color, const QRect& area, int tolerance)
{
    // Clipping to the image keeps pixelColor() in range when `area` reaches past its edges.
    const QRect scan = (area.isEmpty() ? image.rect() : area) & image.rect();
    QRect bounds;
    for (int y = scan.top(); y <= scan.bottom(); ++y) {
        for (int x = scan.left(); x <= scan.right(); ++x) {
            if (SameColor(image.pixelColor(x, y), color, tolerance)) {
                // Uniting with the initial null rectangle yields the pixel's own, so the first
                // match needs no special case.
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

QRect PaintedBounds(const QImage& image, const QColor& background)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() != 0 && !SameColor(pixel, background)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}
