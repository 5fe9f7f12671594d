/*
 * Clamps a wanted window position to a screen's available area.
 */
#include "ui/dialog_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint KeepInside(const QPoint& wanted, const QSize& size, const QRect& available)
{
    if (!available.isValid()) {
        return wanted;
    }
    // right() is the last column inside, hence the + 1: with right() 1919 and width 380, a wanted
    // x of 1800 becomes 1540. The outer max lets the left edge win when the window is too wide.
    const int x = std::max(std::min(wanted.x(), available.right() + 1 - size.width()), available.left());
    const int y = std::max(std::min(wanted.y(), available.bottom() + 1 - size.height()), available.top());
    return {x, y};
}

void PlaceDialog(QWidget* dialog, const QPoint& wanted)
{
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr) {
        screen = dialog->screen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The dialogs are frameless; before a window is created Qt reports its frame a pixel short.
    dialog->move(KeepInside(wanted, dialog->size(), available));
}
