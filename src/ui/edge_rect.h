// Control positions as the dialogs' geometry tables give them.
#pragma once

#include <QRect>

// The rectangle from (left, top) to (right, bottom), right and bottom exclusive.
constexpr QRect EdgeRect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}
