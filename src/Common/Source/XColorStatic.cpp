/*
 * Paints a text label in its own colours with an optional picture beside the text. The setters
 * store a value, or hand a font to the base label, and ask for a repaint. paintEvent then works
 * out the whole layout from that state: background, picture, and the text in the room that is
 * left. It doesn't call the base class's painting, so whatever should appear must be drawn there.
 */
#include "XColorStatic.h"

#include "GetFontName.h"
#include "art.h"

#include <QPainter>

namespace {

constexpr int kImageGap = 4;

} // namespace

CXColorStatic::CXColorStatic(QWidget* parent) : CXColorStatic(QString(), parent) {}

CXColorStatic::CXColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_textColor(palette().color(QPalette::ButtonText))
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CXColorStatic::SetLabelColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CXColorStatic::SetFontSize(int pixelHeight)
{
    SetLabelFont(MakeLabelFont(font().family(), pixelHeight, font().bold()));
}

void CXColorStatic::SetBold(bool bold)
{
    QFont bolder = font();
    bolder.setWeight(bold ? QFont::Bold : QFont::Normal);
    SetLabelFont(bolder);
}

void CXColorStatic::SetLabelFont(const QFont& font)
{
    setFont(font);
    update();
}

void CXColorStatic::SetBackgroundColor(const QColor& color)
{
    m_background = color;
    // Setting a colour makes the label opaque, since a transparent one skips the fill.
    m_transparent = false;
    update();
}

void CXColorStatic::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void CXColorStatic::SetSingleLine(bool singleLine)
{
    m_singleLine = singleLine;
    update();
}

void CXColorStatic::SetImage(int bitmapId, bool onRight)
{
    m_imageId = bitmapId;
    m_imageOnRight = onRight;
    update();
}

void CXColorStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_transparent) {
        painter.fillRect(rect(), m_background);
    }
    QRect textRect = contentsRect();
    const QSize imageSize = ArtSize(m_imageId);
    if (imageSize.isValid()) {
        // The picture must fit a square of 5/4 of the font height, but no taller than the widget:
        // a font height of 16 gives 20, so a 40 by 20 image is drawn 20 by 10.
        const int side = std::min(fontMetrics().height() * 5 / 4, height());
        const QSize drawn = imageSize.scaled(side, side, Qt::KeepAspectRatio);
        const int top = m_singleLine ? (height() - drawn.height()) / 2 : 0;
        // QRect::right() is the last column inside, hence the + 1: with right() at 99 and a width
        // of 20, left is 80.
        const int left = m_imageOnRight ? textRect.right() + 1 - drawn.width() : textRect.left();
        CImageOperation::DrawStretched(painter, QRect(QPoint(left, top), drawn), m_imageId);
        if (m_imageOnRight) {
            // With left at 80 the text ends at column 75, which leaves the four columns 76 to 79
            // as the gap.
            textRect.setRight(left - kImageGap - 1);
        } else {
            textRect.setLeft(left + drawn.width() + kImageGap);
        }
    }
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const int flags = m_singleLine ? int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine)
                                   : int(horizontal | Qt::AlignTop | Qt::TextWordWrap);
    QString shown = text();
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    painter.setFont(font());
    painter.setPen(m_textColor);
    painter.drawText(textRect, flags, shown);
}
