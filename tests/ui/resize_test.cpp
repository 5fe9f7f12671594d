// Border resizing of the borderless main window: zones, cursors and the size limits.
#include "qt_printers.h"
#include "ui/resize_grip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace {

using Zone = ResizeGrip::Zone;

TEST(ResizeGrip, ZonesAndTheirCursors)
{
    const QSize size(400, 600);
    struct Case
    {
        QPoint pos;
        Zone zone;
        Qt::CursorShape cursor;
    };
    // Edges are 5 pixels deep, while corners are squares of 10. At 400 x 600 the last pixel is
    // (399, 599), so x = 395 is still Right and 394 is not, and along the top x = 389 is Top while
    // 390 is already TopRight. Positions outside the window, such as x = 400 or x = -1, belong to
    // no zone.
    const Case cases[] = {
        {{0, 0}, Zone::TopLeft, Qt::SizeFDiagCursor},
        {{9, 9}, Zone::TopLeft, Qt::SizeFDiagCursor},
        {{10, 0}, Zone::Top, Qt::SizeVerCursor},
        {{200, 4}, Zone::Top, Qt::SizeVerCursor},
        {{200, 5}, Zone::None, Qt::ArrowCursor},
        {{389, 0}, Zone::Top, Qt::SizeVerCursor},
        {{390, 0}, Zone::TopRight, Qt::SizeBDiagCursor},
        {{399, 9}, Zone::TopRight, Qt::SizeBDiagCursor},
        {{399, 10}, Zone::Right, Qt::SizeHorCursor},
        {{395, 300}, Zone::Right, Qt::SizeHorCursor},
        {{394, 300}, Zone::None, Qt::ArrowCursor},
        {{0, 300}, Zone::Left, Qt::SizeHorCursor},
        {{4, 300}, Zone::Left, Qt::SizeHorCursor},
        {{5, 300}, Zone::None, Qt::ArrowCursor},
        {{0, 590}, Zone::BottomLeft, Qt::SizeBDiagCursor},
        {{9, 599}, Zone::BottomLeft, Qt::SizeBDiagCursor},
        {{200, 595}, Zone::Bottom, Qt::SizeVerCursor},
        {{200, 594}, Zone::None, Qt::ArrowCursor},
        {{399, 599}, Zone::BottomRight, Qt::SizeFDiagCursor},
        {{390, 590}, Zone::BottomRight, Qt::SizeFDiagCursor},
        {{200, 300}, Zone::None, Qt::ArrowCursor},
        {{400, 300}, Zone::None, Qt::ArrowCursor},
        {{-1, 0}, Zone::None, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        const Zone zone = ResizeGrip::ZoneAt(c.pos, size);
        EXPECT_EQ(zone, c.zone) << c.pos.x() << "," << c.pos.y();
        EXPECT_EQ(ResizeGrip::CursorFor(zone), c.cursor) << c.pos.x() << "," << c.pos.y();
    }
}

TEST(ResizeGrip, DraggedEdgesStopAtTheSizeLimits)
{
    const QRect start(100, 100, 400, 600); // right edge at 500, bottom edge at 700
    struct Case
    {
        const char* name;
        Zone zone;
        QPoint pointer;
        QRect expected;
    };
    // The dragged edge goes to the pointer and the opposite edge stays, within 320 to 1200 by 549
    // to 820. Dragging the left edge to 400 would leave a width of 100, so it stops at 500 - 320 =
    // 180. Moving the top to -1000 stops at 700 - 820 = -120. A pointer beyond the opposite edge
    // gives the minimum size, not a flipped rectangle. An edge zone ignores the pointer's other
    // coordinate.
    const Case cases[] = {
        {"right edge out", Zone::Right, {600, 0}, QRect(100, 100, 500, 600)},
        {"right edge in, stops at 320", Zone::Right, {200, 0}, QRect(100, 100, 320, 600)},
        {"right edge past the left one", Zone::Right, {50, 0}, QRect(100, 100, 320, 600)},
        {"right edge far out, stops at 1200", Zone::Right, {5000, 0}, QRect(100, 100, 1200, 600)},
        {"left edge out", Zone::Left, {0, 0}, QRect(0, 100, 500, 600)},
        {"left edge in, right edge stays", Zone::Left, {400, 0}, QRect(180, 100, 320, 600)},
        {"left edge far out", Zone::Left, {-2000, 0}, QRect(-700, 100, 1200, 600)},
        {"top edge up, bottom edge stays", Zone::Top, {0, -1000}, QRect(100, -120, 400, 820)},
        {"top edge down, stops at 549", Zone::Top, {0, 650}, QRect(100, 151, 400, 549)},
        {"bottom edge", Zone::Bottom, {0, 750}, QRect(100, 100, 400, 650)},
        {"corner below 320 x 549", Zone::BottomRight, {110, 110}, QRect(100, 100, 320, 549)},
        {"corner beyond 1200 x 820", Zone::BottomRight, {5000, 5000}, QRect(100, 100, 1200, 820)},
        {"top-left corner in", Zone::TopLeft, {450, 650}, QRect(180, 151, 320, 549)},
        {"top-right corner", Zone::TopRight, {700, 50}, QRect(100, 50, 600, 650)},
        {"bottom-left corner", Zone::BottomLeft, {50, 800}, QRect(50, 100, 450, 700)},
        {"no zone", Zone::None, {0, 0}, start},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizeGrip::ResizedRect(start, c.zone, c.pointer), c.expected) << c.name;
    }
}

class ResizeWindowTest : public ::testing::Test
{
protected:
    ResizeWindowTest()
    {
        // Without a frame the window's geometry and its outer edges are the same, so the positions
        // below need no correction.
        m_window.setWindowFlags(Qt::FramelessWindowHint);
        m_window.setGeometry(100, 100, 400, 600);
        m_resize = new ResizeGrip(&m_window);
        // Content made after the helper, covering the whole window, as the pages are.
        m_content = new QWidget(&m_window);
        m_content->setGeometry(0, 0, 400, 600);
        m_window.show();
    }

    // Takes global positions and maps them when sending, because the target may have moved with
    // the window since the previous event. `button` is the one that changed, so moves pass
    // NoButton; the held buttons follow from the event type.
    void Send(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button)
    {
        const QPoint local = target->mapFromGlobal(global);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    QWidget m_window;
    ResizeGrip* m_resize;
    QWidget* m_content;
};

TEST_F(ResizeWindowTest, ZonesStayAboveTheContentWithTheirCursors)
{
    struct Case
    {
        QPoint pos;
        Qt::CursorShape cursor;
    };
    for (const Case& c : {Case{{0, 0}, Qt::SizeFDiagCursor}, Case{{200, 2}, Qt::SizeVerCursor},
                          Case{{398, 300}, Qt::SizeHorCursor}, Case{{5, 595}, Qt::SizeBDiagCursor}}) {
        // childAt() returns the topmost visible child. Getting something other than the content,
        // which was created later and covers the window, shows that the zones were kept above it.
        QWidget* under = m_window.childAt(c.pos);
        ASSERT_NE(under, nullptr);
        EXPECT_NE(under, m_content) << c.pos.x() << "," << c.pos.y();
        EXPECT_EQ(under->cursor().shape(), c.cursor) << c.pos.x() << "," << c.pos.y();
    }
    // Away from the borders the content must still receive the mouse.
    EXPECT_EQ(m_window.childAt(QPoint(200, 300)), m_content);

    m_window.resize(600, 700);
    EXPECT_NE(m_window.childAt(QPoint(599, 699)), m_content);
}

TEST_F(ResizeWindowTest, DraggingACornerResizesWithinTheLimits)
{
    QWidget* corner = m_window.childAt(QPoint(399, 599));
    ASSERT_NE(corner, nullptr);
    // Taken before the drag starts, while the corner is still at (399, 599).
    const QPoint grab = m_window.mapToGlobal(QPoint(399, 599));

    Send(corner, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    EXPECT_EQ(m_resize->DraggedZone(), Zone::BottomRight);
    // Global (200, 200) would make the window about 100 x 100, so the minimum size applies. The
    // top left corner may not move, as it is opposite the dragged one.
    Send(corner, QEvent::MouseMove, m_window.mapToGlobal(QPoint(100, 100)), Qt::NoButton);
    EXPECT_EQ(m_window.size(), QSize(320, 549));
    EXPECT_EQ(m_window.geometry().topLeft(), QPoint(100, 100));
    Send(corner, QEvent::MouseMove, QPoint(5000, 5000), Qt::NoButton);
    EXPECT_EQ(m_window.size(), QSize(1200, 820));

    Send(corner, QEvent::MouseButtonRelease, QPoint(5000, 5000), Qt::LeftButton);
    EXPECT_EQ(m_resize->DraggedZone(), Zone::None);
    // Send() reports the left button as held for this move too. Only the ended drag keeps the
    // window from following the pointer.
    Send(corner, QEvent::MouseMove, QPoint(600, 800), Qt::NoButton);
    EXPECT_EQ(m_window.size(), QSize(1200, 820));
}

TEST_F(ResizeWindowTest, MaximisedWindowHasNoResizeZones)
{
    m_window.showMaximized();
    // Without a window that is really maximised the checks below would mean nothing, so the test
    // stops here.
    ASSERT_TRUE(m_window.isMaximized());
    // The content is topmost even in the corner, so the zones are out of the way and clicks at the
    // screen's edge reach the page.
    EXPECT_EQ(m_window.childAt(QPoint(0, 0)), m_content);
    // Starting a drag directly is refused as well; hiding the zones is not the only barrier.
    m_resize->BeginDrag(Zone::Left);
    EXPECT_EQ(m_resize->DraggedZone(), Zone::None);

    m_window.showNormal();
    // The zones must come back, and above the content, once the window is restored.
    EXPECT_NE(m_window.childAt(QPoint(0, 0)), m_content);
}

} // namespace
