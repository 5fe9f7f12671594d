// Lets a borderless window be dragged by a strip along its top, as if by a caption.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

// Installed on a top-level window; a left-button press on the window itself (not on a child
// that takes the press) inside the drag area moves the window with the pointer.
class TopStripDragger : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStripHeight = 48;

    // The drag area defaults to the top kStripHeight pixels (y from 0 to 47).
    explicit TopStripDragger(QWidget* window, std::function<bool(const QPoint&)> isDragArea = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    std::function<bool(const QPoint&)> m_isDragArea;
    bool m_dragging = false;
    QPoint m_grabOffset;
};
