// Where a dialog opens: at the place its window asks for, moved back onto the screen when it
// would leave it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner for a window of `size` wanted at `wanted`, moved the least that puts it
// inside `available`; a window larger than `available` keeps its top-left corner inside.
QPoint KeepInside(const QPoint& wanted, const QSize& size, const QRect& available);

// Moves dialog (already at its final size) to wanted, kept inside the available area of the
// screen that holds wanted, or of the dialog's own screen.
void PlaceDialog(QWidget* dialog, const QPoint& wanted);
