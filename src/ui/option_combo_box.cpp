/*
 * Replaces the look of a combo box and leaves its behaviour to QComboBox. The closed box is drawn
 * from scratch in paintEvent without calling the base, so its face, text and arrow all come from
 * here. The popup's items are drawn separately by a delegate that uses the colours declared on
 * OptionComboBox.
 */
#include "ui/option_combo_box.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kArrowWidth = 20;

// Popup items: one centred grey line; the highlighted item on light grey.
class CenteredItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The base paint is not called, so selection is the only state that changes an item's
        // look.
        painter->fillRect(option.rect, selected ? OptionComboBox::kSelectedItemColor : QColor(Qt::white));
        painter->setFont(option.font);
        painter->setPen(OptionComboBox::kTextColor);
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Leaves 8 pixels beyond the font's height, so a 19 pixel font gives a 27 pixel item; the
        // width stays as the base computes it.
        size.setHeight(option.fontMetrics.height() + 8);
        return size;
    }
};

// A small down chevron, centred in `area`.
void drawChevron(QPainter& painter, const QRect& area)
{
    const QPointF centre = QRectF(area).center();
    // Eight pixels wide and four high: around a centre of (90, 15) the line runs (86, 13), (90,
    // 17), (94, 13).
    const QPointF points[] = {centre + QPointF(-4, -2), centre + QPointF(0, 2), centre + QPointF(4, -2)};
    QPen pen(OptionComboBox::kChevronColor, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(points, 3);
}

} // namespace

OptionComboBox::OptionComboBox(QWidget* parent) : QComboBox(parent)
{
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setStyleHint(QFont::SansSerif);
    tahoma.setPixelSize(16);
    setFont(tahoma);
    setItemDelegate(new CenteredItemDelegate(this));
    // Changes one role in a copy of the view's palette, so its other colours stay as they were.
    QPalette white = view()->palette();
    white.setColor(QPalette::Base, Qt::white);
    view()->setPalette(white);
}

void OptionComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    const QRect textArea = rect().adjusted(0, 0, -kArrowWidth, 0);
    // Disabled: the text is drawn in the face colour, so it does not show.
    painter.setPen(isEnabled() ? kTextColor : QColor(Qt::white));
    painter.setFont(font());
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, currentText());
    // right() + 1 is the first column after the text: in a box 120 pixels wide the text has
    // columns 0 to 99 and the arrow 100 to 119.
    drawChevron(painter, QRect(textArea.right() + 1, 0, kArrowWidth, height()));
}
