/*
 * Filters a window's mouse events and turns a left press in the drag area into a window move. The
 * move is offered to the platform first; if that is declined, the press records where the window
 * was grabbed and later moves reposition it until the left button is released. Returning true
 * consumes an event, false lets the window handle it.
 */
#include "ui/top_strip_dragger.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

TopStripDragger::TopStripDragger(QWidget* window, std::function<bool(const QPoint&)> isDragArea)
    : QObject(window), m_window(window), m_isDragArea(std::move(isDragArea))
{
    // Calling an empty std::function throws, so the default is put in before the filter is
    // installed.
    if (!m_isDragArea) {
        m_isDragArea = [](const QPoint& pos) { return pos.y() >= 0 && pos.y() < kStripHeight; };
    }
    window->installEventFilter(this);
}

bool TopStripDragger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton || !m_isDragArea(press->position().toPoint())) {
            return false;
        }
        // The window manager moves the window where it can; elsewhere (no window manager, the
        // offscreen platform) the window follows the pointer here.
        QWindow* handle = m_window->windowHandle();
        // A window not yet created natively has no handle. After a successful system move
        // m_dragging stays false, which keeps the move and release branches below idle.
        if (handle && handle->startSystemMove()) {
            return true;
        }
        m_dragging = true;
        // A press at (310, 120) on a window at (300, 100) stores (10, 20); a pointer at (350, 130)
        // then puts the window at (340, 110).
        m_grabOffset = press->globalPosition().toPoint() - m_window->pos();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_grabOffset);
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_dragging && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_dragging = false;
            return true;
        }
        return false;
    default:
        return false;
    }
}
