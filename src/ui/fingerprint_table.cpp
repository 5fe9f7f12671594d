/*
 * Shows a table whose hover row follows the mouse and is read back by the delegate while it paints
 * the cells. SetHover is the one place that changes the hover state after construction. Painting
 * has two layers: the delegate fills the cells, then the table's own paintEvent lays white lines
 * over the bottom of the rows. The scroll bars are hidden but still hold the scroll position,
 * which the wheel handler moves.
 */
#include "ui/fingerprint_table.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

constexpr int kTextIndent = 5;
constexpr int kRowGap = 3; // white line under every row

QFont cellFont(int column)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(column == 0 ? 18 : 35);
    font.setWeight(column == 0 ? QFont::Normal : QFont::Medium);
    return font;
}

// Cells of the hovered or selected row on grey; the later columns only on that row.
class ListRowDelegate : public QStyledItemDelegate
{
public:
    explicit ListRowDelegate(FingerprintTable* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Without a hovered row HoveredRow() is -1, which equals no cell's row.
        const bool active = (option.state & QStyle::State_Selected) || index.row() == m_list->HoveredRow();
        painter->fillRect(option.rect,
                          active ? FingerprintTable::kActiveRowColor : FingerprintTable::kRowColor);
        // The background is already filled here, so the later columns of an idle row come out
        // blank.
        if (index.column() > 0 && !active) {
            return;
        }
        painter->setFont(cellFont(index.column()));
        painter->setPen(FingerprintTable::kTextColor);
        // Centres the text in the part above the white line: the upper 27 pixels of a 30 pixel
        // row.
        const QRect textRect = option.rect.adjusted(kTextIndent, 0, 0, -kRowGap);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data().toString());
    }

private:
    FingerprintTable* m_list;
};

} // namespace

FingerprintTable::FingerprintTable(QWidget* parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll bar's value a pixel count, which wheelEvent relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held and the hover row would not
    // follow the pointer.
    setMouseTracking(true);
    setItemDelegate(new ListRowDelegate(this));
}

void FingerprintTable::SetRowHeight(int height)
{
    m_rowHeight = height;
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row) {
        setRowHeight(row, height);
    }
}

void FingerprintTable::SetHover(int row, bool overActionArea)
{
    // Stored before the row check, because the pointer can cross into the action area within one
    // row. The delegate does not read it, so it needs no repaint of its own.
    m_overActionArea = overActionArea;
    if (row != m_hoveredRow) {
        m_hoveredRow = row;
        // Repaints all rows, since the old row must lose its grey and its later columns as the new
        // one gains them.
        viewport()->update();
    }
}

void FingerprintTable::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    int row = rowAt(pos.y());
    // Rows 0 to 29 can be hovered; later rows count as none, like the -1 that rowAt gives where
    // there is no row.
    if (row >= kTrackedRows) {
        row = -1;
    }
    const bool overAction = row >= 0 && pos.x() - columnViewportPosition(0) > kActionAreaStart;
    SetHover(row, overAction);
    QTableWidget::mouseMoveEvent(event);
}

void FingerprintTable::leaveEvent(QEvent* event)
{
    SetHover(-1, false);
    QTableWidget::leaveEvent(event);
}

void FingerprintTable::wheelEvent(QWheelEvent* event)
{
    // One wheel notch (120) scrolls 120 pixels.
    QScrollBar* bar = verticalScrollBar();
    // Turning the wheel away from the user gives a positive delta and so lowers the value;
    // setValue stops at the ends of the range.
    bar->setValue(bar->value() - event->angleDelta().y());
    event->accept();
}

void FingerprintTable::paintEvent(QPaintEvent* event)
{
    QTableWidget::paintEvent(event);
    QPainter painter(viewport());
    const int width = viewport()->width();
    for (int row = 0; row < rowCount(); ++row) {
        const int bottom = rowViewportPosition(row) + rowHeight(row);
        // Skips rows whose line is out of view. A 30 pixel row at the top has bottom 30, so its
        // line covers y 27 to 29.
        if (bottom > 0 && bottom - kRowGap < viewport()->height()) {
            painter.fillRect(0, bottom - kRowGap, width, kRowGap, Qt::white);
        }
    }
}
