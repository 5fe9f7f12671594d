/*
 * Resizes a window through eight child widgets laid over its edges and corners. A ResizeZone turns
 * mouse events into BeginDrag, DragTo and EndDrag on the grip, which keeps the drag state in
 * m_dragZone and sets the target's geometry from ResizedRect. The grip also filters the target's
 * events, to place the zones again after a change of size or state and to raise them above new
 * children. Grip and zones are children of the target and are destroyed with it.
 */
#include "ui/resize_grip.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

using Zone = ResizeGrip::Zone;

// One resize zone: a transparent strip or square on the target's edge, above its other children.
class ResizeZone : public QWidget
{
public:
    ResizeZone(ResizeGrip* owner, Zone zone, QWidget* target) : QWidget(target), m_owner(owner), m_zone(zone)
    {
        setCursor(ResizeGrip::CursorFor(zone));
        setAttribute(Qt::WA_NoSystemBackground);
    }

    Zone ZoneKind() const { return m_zone; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_owner->BeginDrag(m_zone);
        }
        // Accepted for the other buttons too, so a press on the border does not travel on to the
        // target window.
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Needs no button check: without mouse tracking, moves arrive only during a press, and
        // DragTo ignores them when no drag runs. The position is global because a top-level
        // window's geometry is in screen coordinates.
        m_owner->DragTo(event->globalPosition().toPoint());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_owner->EndDrag();
        }
        event->accept();
    }

private:
    ResizeGrip* m_owner;
    Zone m_zone;
};

// The edges run between the corners, so the zones do not overlap at normal sizes: at 400 x 600 the
// top zone is 380 x 5 at (10, 0) and the left one 5 x 580 at (0, 10).
QRect zoneRect(Zone zone, const QSize& size)
{
    const int w = size.width(), h = size.height();
    const int c = ResizeGrip::kCorner, e = ResizeGrip::kEdge;
    switch (zone) {
    case Zone::TopLeft:
        return {0, 0, c, c};
    case Zone::TopRight:
        return {w - c, 0, c, c};
    case Zone::BottomLeft:
        return {0, h - c, c, c};
    case Zone::BottomRight:
        return {w - c, h - c, c, c};
    case Zone::Top:
        return {c, 0, w - 2 * c, e};
    case Zone::Bottom:
        return {c, h - e, w - 2 * c, e};
    case Zone::Left:
        return {0, c, e, h - 2 * c};
    case Zone::Right:
        return {w - e, c, e, h - 2 * c};
    case Zone::None:
        break;
    }
    return {};
}

// Moves one edge to `pointer` and pulls it back into [minimum, maximum] from the fixed edge.
void dragEdge(int& moving, int fixed, int pointer, int minimum, int maximum)
{
    // The length is measured from the fixed edge towards the moving one, so a pointer beyond the
    // fixed edge gives a negative length and ends at the minimum instead of flipping the window.
    // With left 100, right 500, pointer 300 and minimum 320, the length 200 is raised to 320 and
    // left becomes 180.
    const int direction = moving < fixed ? -1 : 1;
    const int length = std::clamp(direction * (pointer - fixed), minimum, maximum);
    moving = fixed + direction * length;
}

// A corner answers true for one horizontal and one vertical side, which lets ResizedRect treat it
// as two separate edge drags.
bool hasLeft(Zone z)
{
    return z == Zone::Left || z == Zone::TopLeft || z == Zone::BottomLeft;
}
bool hasRight(Zone z)
{
    return z == Zone::Right || z == Zone::TopRight || z == Zone::BottomRight;
}
bool hasTop(Zone z)
{
    return z == Zone::Top || z == Zone::TopLeft || z == Zone::TopRight;
}
bool hasBottom(Zone z)
{
    return z == Zone::Bottom || z == Zone::BottomLeft || z == Zone::BottomRight;
}

} // namespace

ResizeGrip::ResizeGrip(QWidget* target) : QObject(target), m_target(target)
{
    // PlaceZones raises the zones in this order, so the corners end up above the edges.
    for (Zone zone : {Zone::Left, Zone::Right, Zone::Top, Zone::Bottom, Zone::TopLeft, Zone::TopRight,
                      Zone::BottomLeft, Zone::BottomRight}) {
        m_zones.append(new ResizeZone(this, zone, target));
    }
    // Installed once the zones exist, so the ChildAdded events of their creation do not pass
    // through eventFilter.
    target->installEventFilter(this);
    PlaceZones();
}

ResizeGrip::Zone ResizeGrip::ZoneAt(const QPoint& pos, const QSize& size)
{
    if (!QRect(QPoint(0, 0), size).contains(pos)) {
        return Zone::None;
    }
    // Corners are tested before edges, which matters only in a window too small to keep the zones
    // apart.
    for (Zone zone : {Zone::TopLeft, Zone::TopRight, Zone::BottomLeft, Zone::BottomRight, Zone::Top,
                      Zone::Bottom, Zone::Left, Zone::Right}) {
        if (zoneRect(zone, size).contains(pos)) {
            return zone;
        }
    }
    return Zone::None;
}

Qt::CursorShape ResizeGrip::CursorFor(Zone zone)
{
    switch (zone) {
    case Zone::TopLeft:
    case Zone::BottomRight:
        return Qt::SizeFDiagCursor;
    case Zone::TopRight:
    case Zone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case Zone::Top:
    case Zone::Bottom:
        return Qt::SizeVerCursor;
    case Zone::Left:
    case Zone::Right:
        return Qt::SizeHorCursor;
    case Zone::None:
        break;
    }
    return Qt::ArrowCursor;
}

QRect ResizeGrip::ResizedRect(const QRect& start, Zone zone, const QPoint& pointer)
{
    int left = start.x(), top = start.y();
    // Exclusive edges, one more than QRect::right() and bottom() give, so that each length is a
    // plain difference.
    int right = left + start.width(), bottom = top + start.height();
    if (hasLeft(zone)) {
        dragEdge(left, right, pointer.x(), kMinWidth, kMaxWidth);
    } else if (hasRight(zone)) {
        dragEdge(right, left, pointer.x(), kMinWidth, kMaxWidth);
    }
    // Independent of the horizontal pair above: a corner runs one branch of each, while a plain
    // edge leaves the other axis untouched and unclamped.
    if (hasTop(zone)) {
        dragEdge(top, bottom, pointer.y(), kMinHeight, kMaxHeight);
    } else if (hasBottom(zone)) {
        dragEdge(bottom, top, pointer.y(), kMinHeight, kMaxHeight);
    }
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

void ResizeGrip::BeginDrag(Zone zone)
{
    // A second press does not replace the zone of a running drag, and a maximised window starts
    // none.
    if (m_dragZone == Zone::None && !m_target->isMaximized()) {
        m_dragZone = zone;
    }
}

void ResizeGrip::DragTo(const QPoint& globalPointer)
{
    if (m_dragZone != Zone::None) {
        // Starting from the current geometry adds up no error, since the edge takes the pointer's
        // own position and the opposite edge stays.
        m_target->setGeometry(ResizedRect(m_target->geometry(), m_dragZone, globalPointer));
    }
}

void ResizeGrip::EndDrag()
{
    m_dragZone = Zone::None;
}

bool ResizeGrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            PlaceZones();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            // A new child stacks on top; the zones go back above it.
            if (!IsZone(static_cast<QChildEvent*>(event)->child())) {
                for (QWidget* zone : std::as_const(m_zones)) {
                    zone->raise();
                }
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ResizeGrip::IsZone(const QObject* object) const
{
    // Compares addresses only, because at ChildAdded the child may still be under construction and
    // cannot be cast to its own class.
    return std::any_of(m_zones.begin(), m_zones.end(),
                       [object](const QWidget* zone) { return zone == object; });
}

void ResizeGrip::PlaceZones()
{
    // Hidden zones let clicks at the border reach the widgets beneath; their geometry is kept up
    // to date all the same.
    const bool active = !m_target->isMaximized() && !m_target->isFullScreen();
    for (QWidget* widget : std::as_const(m_zones)) {
        // The cast holds because the constructor fills m_zones with ResizeZone objects and nothing
        // else adds to it.
        auto* zone = static_cast<ResizeZone*>(widget);
        zone->setGeometry(zoneRect(zone->ZoneKind(), m_target->size()));
        zone->setVisible(active);
        zone->raise();
    }
}
