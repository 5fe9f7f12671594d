/*
 * Paints a label by itself instead of through QLabel: the background, then the image, then the
 * text in the room the image leaves. The setters store state and schedule a repaint, and
 * paintEvent works the layout out again from that state, so no cached geometry has to be kept in
 * step.
 */
#include "ui/widgets/color_label.h"

#include "ui/art/art.h"
#include "ui/widgets/font_choice.h"

#include <QPainter>

namespace {

constexpr int kImageGap = 4;

} // namespace

ColorLabel::ColorLabel(QWidget* parent) : ColorLabel(QString(), parent) {}

// The text colour is read from the palette once, here; a later palette change does not reach it,
// only SetLabelColor does.
ColorLabel::ColorLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_textColor(palette().color(QPalette::ButtonText))
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ColorLabel::SetLabelColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void ColorLabel::SetFontSize(int pixelHeight)
{
    // The current weight is handed on so that a new size does not undo SetBold.
    SetLabelFont(MakeLabelFont(font().family(), pixelHeight, font().bold()));
}

void ColorLabel::SetBold(bool bold)
{
    // Working on a copy of the current font keeps its size and face; SetFontSize, in contrast, has
    // the face chosen again.
    QFont bolder = font();
    bolder.setWeight(bold ? QFont::Bold : QFont::Normal);
    SetLabelFont(bolder);
}

void ColorLabel::SetLabelFont(const QFont& font)
{
    setFont(font);
    update();
}

void ColorLabel::SetBackgroundColor(const QColor& color)
{
    m_background = color;
    m_transparent = false;
    update();
}

void ColorLabel::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void ColorLabel::SetSingleLine(bool singleLine)
{
    m_singleLine = singleLine;
    update();
}

void ColorLabel::SetImage(int bitmapId, bool onRight)
{
    m_imageId = bitmapId;
    m_imageOnRight = onRight;
    update();
}

void ColorLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_transparent) {
        painter.fillRect(rect(), m_background);
    }
    QRect textRect = contentsRect();
    const QSize imageSize = ArtSize(m_imageId);
    // An id without artwork gives an invalid size, and the text then keeps the whole width.
    if (imageSize.isValid()) {
        // With a font height of 16 in a label at least 20 high, the image gets a 20 x 20 box; 40 x
        // 20 artwork is drawn in it as 20 x 10.
        const int side = std::min(fontMetrics().height() * 5 / 4, height());
        const QSize drawn = imageSize.scaled(side, side, Qt::KeepAspectRatio);
        const int top = m_singleLine ? (height() - drawn.height()) / 2 : 0;
        // QRect::right() is the last pixel inside, hence the + 1 here and the - 1 below. With
        // contents from 0 to 99 and an image 20 wide, left is 80 and the text ends at 75, leaving
        // pixels 76 to 79 as the gap.
        const int left = m_imageOnRight ? textRect.right() + 1 - drawn.width() : textRect.left();
        ArtDrawing::DrawStretched(painter, QRect(QPoint(left, top), drawn), m_imageId);
        if (m_imageOnRight) {
            textRect.setRight(left - kImageGap - 1);
        } else {
            textRect.setLeft(left + drawn.width() + kImageGap);
        }
    }
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const int flags = m_singleLine ? int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine)
                                   : int(horizontal | Qt::AlignTop | Qt::TextWordWrap);
    QString shown = text();
    // Only the painted copy changes; text() still returns the carriage returns.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    painter.setFont(font());
    painter.setPen(m_textColor);
    painter.drawText(textRect, flags, shown);
}
