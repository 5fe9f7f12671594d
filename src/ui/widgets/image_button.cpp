/*
 * Paints a push button from a colour scheme or from one of two images, then draws the text on top.
 * Enter and leave events maintain m_hovered, which VisualState combines with Qt's own enabled and
 * down flags; SchemeColors turns the resulting state into colours. SetScheme and a successful
 * SetBitmaps switch between the two modes. The scheme matters in image mode too, because it still
 * colours the text.
 */
#include "ui/widgets/image_button.h"

#include "ui/art/art.h"
#include "ui/widgets/font_choice.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The system's edge width, left free around the button face.
constexpr int kEdge = 2;
constexpr qreal kCornerRadius = 2.5; // a 5 x 5 corner ellipse

const QColor kWhite(255, 255, 255);
const QColor kDisabledText(162, 163, 165);

// The enumerator's value is the index into the four-colour lists of SchemeColors (Normal 0,
// Hovered 1, Pressed 2, Disabled 3), so reordering State means reordering those lists.
int stateIndex(ImageButton::State state)
{
    return static_cast<int>(state);
}

} // namespace

ImageButton::ImageButton(QWidget* parent) : ImageButton(QString(), parent) {}

ImageButton::ImageButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // Enter must reach the dialog, which decides what it does; a button never takes it as a click.
    setAutoDefault(false);
    setDefault(false);
}

void ImageButton::SetScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    m_bitmapMode = false;
    update();
}

int ImageButton::SetBitmaps(int hoverBitmapId, int normalBitmapId)
{
    // Both ids are checked before a member changes, so a refused call keeps the earlier mode and
    // images. Zero is exempt from the check for the normal image only.
    if (!ArtSize(hoverBitmapId).isValid() || (normalBitmapId != 0 && !ArtSize(normalBitmapId).isValid())) {
        return 1;
    }
    m_hoverBitmap = hoverBitmapId;
    m_normalBitmap = normalBitmapId;
    m_bitmapMode = true;
    update();
    return 0;
}

void ImageButton::SetFontSize(int pixelHeight)
{
    // MakeButtonFont starts a new font from the family alone, so a weight set earlier returns to
    // normal.
    setFont(MakeButtonFont(font().family(), pixelHeight));
    update();
}

ImageButton::State ImageButton::VisualState() const
{
    // The order of the tests is the precedence: a disabled button under the pointer is Disabled,
    // and a held one is Pressed, not Hovered.
    if (!isEnabled()) {
        return State::Disabled;
    }
    if (isDown()) {
        return State::Pressed;
    }
    return m_hovered ? State::Hovered : State::Normal;
}

ImageButton::Colors ImageButton::SchemeColors(ColorScheme scheme, State state)
{
    const int s = stateIndex(state);
    // Takes a braced list in State order. More than four colours do not compile, but fewer do, and
    // the missing ones become invalid QColors. For Blue while hovered, s is 1: a dark blue face
    // with a white border.
    auto pick = [s](const QColor(&byState)[4]) { return byState[s]; };
    const QColor blue(42, 152, 213), darkBlue(13, 124, 190), orange(235, 159, 41), darkOrange(216, 130, 36);
    switch (scheme) {
    case ColorScheme::Blue:
        return {pick({blue, darkBlue, darkBlue, QColor(227, 227, 227)}),
                pick({kWhite, kWhite, darkBlue, kWhite}), kWhite};
    case ColorScheme::White:
        return {pick({kWhite, QColor(230, 230, 230), QColor(200, 200, 200), kWhite}), kWhite,
                pick({QColor(130, 130, 130), QColor(100, 100, 100), QColor(100, 100, 100), kDisabledText})};
    case ColorScheme::Grey: {
        const QColor text(80, 80, 80);
        return {pick({QColor(200, 200, 200), QColor(150, 150, 150), QColor(200, 200, 200), kWhite}), kWhite,
                pick({text, text, text, kDisabledText})};
    }
    case ColorScheme::Orange:
        return {pick({orange, darkOrange, darkOrange, kWhite}), pick({kWhite, kWhite, darkOrange, kWhite}),
                pick({kWhite, kWhite, kWhite, kDisabledText})};
    // Slate, Amber and DarkGrey ignore the state: hovering or disabling does not change their
    // colours, and a press shows only in the shifted text.
    case ColorScheme::Slate:
        return {QColor(134, 134, 134), kWhite, QColor(51, 51, 51)};
    case ColorScheme::Amber:
        return {QColor(244, 163, 7), kWhite, kWhite};
    case ColorScheme::DarkGrey:
        return {QColor(121, 121, 121), kWhite, kWhite};
    // Sharing the default branch means that a value outside the enumeration still yields a full
    // set of colours.
    case ColorScheme::Link:
    default: {
        const QColor link(30, 150, 237);
        return {kWhite, kWhite, pick({QColor(130, 130, 130), link, link, kDisabledText})};
    }
    }
}

void ImageButton::PaintScheme(QPainter& painter) const
{
    const Colors colors = SchemeColors(m_scheme, VisualState());
    // The border is a filled shape with the face laid over it, one pixel smaller on each side. On
    // a 100 x 30 button the outer shape is 96 x 26 and the face 94 x 24, which leaves a one-pixel
    // ring.
    const QRectF outer = QRectF(rect()).adjusted(kEdge, kEdge, -kEdge, -kEdge);
    QPainterPath border;
    border.addRoundedRect(outer, kCornerRadius, kCornerRadius);
    painter.fillPath(border, colors.border);
    QPainterPath face;
    face.addRoundedRect(outer.adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
    painter.fillPath(face, colors.face);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const State state = VisualState();
    if (m_bitmapMode) {
        // m_hovered is tested rather than State::Hovered, so the hover image stays while the
        // button is pressed under the pointer. A press from the keyboard with the pointer
        // elsewhere shows the normal image.
        const int bitmap = (m_hovered && state != State::Disabled) ? m_hoverBitmap : m_normalBitmap;
        if (bitmap != 0) {
            ArtDrawing::DrawNatural(painter, QPoint(0, 0), bitmap);
        }
    } else {
        PaintScheme(painter);
    }
    if (text().isEmpty()) {
        return;
    }
    // Only the text moves, one pixel right and down; the face or image stays put.
    const int shift = state == State::Pressed ? 1 : 0;
    painter.setFont(font());
    painter.setPen(SchemeColors(m_scheme, state).text);
    painter.drawText(rect().translated(shift, shift), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
