// The flat drop-down list and the owner-drawn list: what they draw and what they track.
#include "image_probe.h"
#include "qt_printers.h"
#include "ui/fingerprint_table.h"
#include "ui/option_combo_box.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QWheelEvent>

namespace {

// The full block character fills its cell, which leaves pixels in the pure text colour. Thin
// letters might consist of blended edges only and escape an exact comparison.
const QString kBlock = QStringLiteral("\u2588");

TEST(OptionComboBox, CurrentTextIsGreyAndHiddenWhileDisabled)
{
    OptionComboBox combo;
    combo.resize(150, 30);
    combo.addItems({kBlock, QStringLiteral("8")});

    const QImage enabled = Grab(&combo);
    const QRect textArea(0, 0, 130, 30); // the chevron's edges blend through the same greys
    const QRect text = ColorBounds(enabled, OptionComboBox::kTextColor, textArea);
    ASSERT_FALSE(text.isEmpty());
    // The text is centred in the space left of the 20 pixel wide chevron, at (150 - 20) / 2 = 65
    // and not at the control's middle, 75.
    EXPECT_NEAR(text.center().x(), (150 - 20) / 2, 3);
    EXPECT_TRUE(HasColor(enabled, OptionComboBox::kChevronColor, QRect(130, 0, 20, 30), 20));

    combo.setEnabled(false);
    const QImage disabled = Grab(&combo);
    // The wide tolerance also rules out a paler or blended text. The chevron is still expected, so
    // an empty grab would not pass.
    EXPECT_FALSE(HasColor(disabled, OptionComboBox::kTextColor, textArea, 40));
    EXPECT_TRUE(HasColor(disabled, OptionComboBox::kChevronColor, QRect(130, 0, 20, 30), 20));
}

TEST(OptionComboBox, PopupItemsAreCentredWithTheSelectedOneOnGrey)
{
    OptionComboBox combo;
    combo.addItems({kBlock});
    struct Case
    {
        bool selected;
        QColor background;
    };
    for (const Case& c : {Case{false, Qt::white}, Case{true, OptionComboBox::kSelectedItemColor}}) {
        QImage image(120, 24, QImage::Format_ARGB32);
        // Starting from transparent proves that the delegate paints the background itself, white
        // for an unselected item included.
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.font = combo.font();
        option.fontMetrics = QFontMetrics(combo.font());
        option.state = QStyle::State_Enabled | (c.selected ? QStyle::State_Selected : QStyle::State_None);
        QPainter painter(&image);
        // Calling the delegate directly tests the drawing of an item without opening the popup.
        combo.itemDelegate()->paint(&painter, option, combo.model()->index(0, 0));
        painter.end();
        EXPECT_TRUE(SameColor(image.pixelColor(2, 2), c.background)) << c.selected;
        // The middle of the 120 pixel wide item, as no chevron takes space here.
        EXPECT_NEAR(ColorBounds(image, OptionComboBox::kTextColor).center().x(), 60, 2) << c.selected;
    }
}

class FingerprintTableTest : public ::testing::Test
{
protected:
    FingerprintTableTest()
    {
        m_list.setColumnCount(2);
        m_list.setColumnWidth(0, 420);
        m_list.setColumnWidth(1, 28);
        m_list.setRowCount(40);
        for (int row = 0; row < 40; ++row) {
            m_list.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Fingerprint %1").arg(row + 1)));
            m_list.setItem(row, 1, new QTableWidgetItem(kBlock));
        }
        // Tall enough for 40 rows of 30 pixels, so the tests start without any scrolling and row r
        // begins at y = 30 * r.
        m_list.resize(460, 40 * 30);
        m_list.show();
    }

    void MoveTo(const QPoint& pos)
    {
        // Item views receive mouse events through their viewport, so both the target and the
        // coordinates are the viewport's. No button is held: this is hovering, not dragging.
        QMouseEvent move(QEvent::MouseMove, pos, m_list.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_list.viewport(), &move);
    }

    FingerprintTable m_list;
};

TEST_F(FingerprintTableTest, PointerFindsTheRowAndTheActionArea)
{
    struct Case
    {
        QPoint pos;
        int row;
        bool action;
    };
    // A row covers 30 pixels, so y = 29 is row 0 and y = 30 is row 1. The action area begins after
    // x = 420. Only the first 30 rows react: y = 899 gives row 29, while y = 900 gives -1 although
    // the list has 40 rows, and then there is no action area either.
    const Case cases[] = {
        {{10, 5}, 0, false},     {{420, 5}, 0, false},    {{421, 5}, 0, true},
        {{440, 35}, 1, true},    {{100, 29}, 0, false},   {{100, 30}, 1, false},
        {{100, 899}, 29, false}, {{100, 900}, -1, false}, {{430, 905}, -1, false},
    };
    for (const Case& c : cases) {
        MoveTo(c.pos);
        EXPECT_EQ(m_list.HoveredRow(), c.row) << c.pos.x() << "," << c.pos.y();
        EXPECT_EQ(m_list.IsOverActionArea(), c.action) << c.pos.x() << "," << c.pos.y();
    }
    // Sent to the list and not to its viewport, unlike the moves.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&m_list, &leave);
    EXPECT_EQ(m_list.HoveredRow(), -1);
}

TEST_F(FingerprintTableTest, OnlyTheHoveredAndSelectedRowsShowTheirLaterColumns)
{
    MoveTo(QPoint(100, 45)); // row 1
    // Hovering and selection are put on different rows, so each has to make its row active without
    // the other.
    m_list.selectRow(2);
    const QImage image = Grab(m_list.viewport());
    struct Case
    {
        int row;
        bool active;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}}) {
        const int top = c.row * 30;
        const QColor expected = c.active ? FingerprintTable::kActiveRowColor : FingerprintTable::kRowColor;
        EXPECT_TRUE(SameColor(image.pixelColor(300, top + 2), expected)) << c.row;
        EXPECT_TRUE(SameColor(image.pixelColor(300, top + 28), Qt::white)) << c.row; // line under the row
        // The second column starts at x = 420. The height of 27 stops short of the white line
        // below the row.
        EXPECT_EQ(HasColor(image, FingerprintTable::kTextColor, QRect(420, top, 28, 27), 30), c.active)
            << c.row;
        EXPECT_TRUE(HasColor(image, FingerprintTable::kTextColor, QRect(0, top, 200, 27), 30)) << c.row;
    }
}

TEST_F(FingerprintTableTest, RowHeightAppliesToEveryRow)
{
    m_list.SetRowHeight(44);
    EXPECT_EQ(m_list.RowHeight(), 44);
    EXPECT_EQ(m_list.rowHeight(0), 44);
    EXPECT_EQ(m_list.rowHeight(39), 44);
    // A row added afterwards must get the height too, so setting it on the existing rows alone
    // would not do.
    m_list.insertRow(40);
    EXPECT_EQ(m_list.rowHeight(40), 44);
}

TEST_F(FingerprintTableTest, WheelScrollsByItsDistanceInPixelsWithoutScrollBars)
{
    // 300 pixels of height for 1200 pixels of rows, so there is something to scroll.
    m_list.resize(460, 300);
    EXPECT_FALSE(m_list.verticalScrollBar()->isVisible());
    struct Case
    {
        int delta;
        int expected;
    };
    // The position carries over between rows: 0 + 120 = 120, then + 240 = 360, then - 120 = 240.
    // The last step would reach -760 and stops at 0.
    for (const Case& c : {Case{-120, 120}, Case{-240, 360}, Case{120, 240}, Case{1000, 0}}) {
        QWheelEvent wheel(QPointF(50, 50), m_list.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, c.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_list.viewport(), &wheel);
        EXPECT_EQ(m_list.verticalScrollBar()->value(), c.expected) << c.delta;
    }
}

} // namespace
