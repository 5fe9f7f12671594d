// Border resizing for the borderless main window, within fixed size limits.
#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Installed on the target window: eight thin zones along its edges and corners (kept above the
// window's other children) show resize cursors and drag the edge or corner under the pointer.
// The zones are inactive while the window is maximised.
class ResizeGrip : public QObject
{
    Q_OBJECT
public:
    enum class Zone
    {
        None,
        Left,
        Right,
        Top,
        Bottom,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight,
    };

    static constexpr int kCorner = 10; // corners are kCorner x kCorner pixels
    static constexpr int kEdge = 5;    // edges are kEdge pixels thick
    static constexpr int kMinWidth = 320;
    static constexpr int kMaxWidth = 1200;
    static constexpr int kMinHeight = 549;
    static constexpr int kMaxHeight = 820;

    explicit ResizeGrip(QWidget* target);

    // The zone under `pos` (window coordinates) of a window of `size`.
    static Zone ZoneAt(const QPoint& pos, const QSize& size);
    static Qt::CursorShape CursorFor(Zone zone);
    // `start` with the zone's edges moved to the global `pointer`, the dragged edges then
    // pulled back into the size limits (the opposite edges stay).
    static QRect ResizedRect(const QRect& start, Zone zone, const QPoint& pointer);

    Zone DraggedZone() const { return m_dragZone; }

    // Used by the zone widgets.
    void BeginDrag(Zone zone);
    void DragTo(const QPoint& globalPointer);
    void EndDrag();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceZones();
    bool IsZone(const QObject* object) const;

    QWidget* m_target;
    QList<QWidget*> m_zones;
    Zone m_dragZone = Zone::None;
};
