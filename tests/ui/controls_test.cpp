// The image button, the coloured label and the font chooser, judged by what they draw.
#include "image_probe.h"
#include "qt_printers.h"
#include "ui/art/art.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/font_choice.h"
#include "ui/widgets/image_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QPainter>

namespace {

// Judges the widgets by rendering them and reading pixels back. Button tests put an ImageButton
// into a state with synthetic events, grab it, and compare sample points or whole areas with
// expected colours or reference artwork. Font tests check the choice of family as a plain function
// first, then that both controls and the font makers follow it. Label tests share a fixture with a
// coloured parent, so that transparency, alignment, wrapping and the image beside the text show up
// as the position or absence of known colours.
const QColor kWhite(255, 255, 255);
const QString kBlock = QStringLiteral("\u2588"); // a full block: the text colour fills its middle

using State = ImageButton::State;
using Scheme = ImageButton::ColorScheme;

// Delivers the event at once through sendEvent, so the result does not depend on where the real
// pointer is or on an event loop running.
void hover(QWidget* widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Sets enabled, down and hover on every call, so nothing from an earlier state remains. Pressed is
// reached with the pointer outside, Hovered with the button up.
void putInState(ImageButton& button, State state)
{
    button.setEnabled(state != State::Disabled);
    button.setDown(state == State::Pressed);
    hover(&button, state == State::Hovered);
}

// A white window holding the widget, so that what the widget leaves unpainted shows white.
struct WhiteHost
{
    WhiteHost()
    {
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, kWhite);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        host.resize(300, 200);
    }
    // Buttons created with new take this widget as their parent and are deleted with it, so the
    // tests never delete them.
    QWidget host;
};

TEST(ImageButton, SchemesPaintFaceBorderAndTextByState)
{
    struct Case
    {
        Scheme scheme;
        State state;
        QColor face;
        // Colour of the ring at x = 2. Where it equals the face, as for Blue when pressed, no ring
        // is to be seen.
        QColor border;
        QColor text;
    };
    const QColor disabledText(162, 163, 165);
    const Case cases[] = {
        {Scheme::Blue, State::Normal, QColor(42, 152, 213), kWhite, kWhite},
        {Scheme::Blue, State::Hovered, QColor(13, 124, 190), kWhite, kWhite},
        {Scheme::Blue, State::Pressed, QColor(13, 124, 190), QColor(13, 124, 190), kWhite},
        {Scheme::Blue, State::Disabled, QColor(227, 227, 227), kWhite, kWhite},
        {Scheme::White, State::Normal, kWhite, kWhite, QColor(130, 130, 130)},
        {Scheme::White, State::Hovered, QColor(230, 230, 230), kWhite, QColor(100, 100, 100)},
        {Scheme::White, State::Pressed, QColor(200, 200, 200), kWhite, QColor(100, 100, 100)},
        {Scheme::Grey, State::Normal, QColor(200, 200, 200), kWhite, QColor(80, 80, 80)},
        {Scheme::Grey, State::Hovered, QColor(150, 150, 150), kWhite, QColor(80, 80, 80)},
        {Scheme::Grey, State::Disabled, kWhite, kWhite, disabledText},
        {Scheme::Orange, State::Normal, QColor(235, 159, 41), kWhite, kWhite},
        {Scheme::Orange, State::Pressed, QColor(216, 130, 36), QColor(216, 130, 36), kWhite},
        {Scheme::Orange, State::Disabled, kWhite, kWhite, disabledText},
        {Scheme::Slate, State::Hovered, QColor(134, 134, 134), kWhite, QColor(51, 51, 51)},
        {Scheme::Amber, State::Pressed, QColor(244, 163, 7), kWhite, kWhite},
        {Scheme::DarkGrey, State::Disabled, QColor(121, 121, 121), kWhite, kWhite},
        {Scheme::Link, State::Normal, kWhite, kWhite, QColor(130, 130, 130)},
        {Scheme::Link, State::Hovered, kWhite, kWhite, QColor(30, 150, 237)},
        {Scheme::Link, State::Disabled, kWhite, kWhite, disabledText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << " state " << int(c.state));
        ImageButton button;
        button.resize(95, 35);
        button.SetScheme(c.scheme);
        button.SetFontSize(24);
        putInState(button, c.state);
        // Confirms the state before any pixel is judged, so that a wrong colour below points to
        // the painting and not to the setup.
        ASSERT_EQ(button.VisualState(), c.state);

        // Grabbed while the button has no text, because the block set later covers the centre
        // where the face is sampled. At 95 x 35 that centre is (47, 17).
        const QImage face = Grab(&button);
        const int middle = face.height() / 2;
        EXPECT_TRUE(SameColor(face.pixelColor(face.width() / 2, middle), c.face));
        EXPECT_TRUE(SameColor(face.pixelColor(2, middle), c.border)); // the ring inside the system edge
        // One pixel further in the face has to begin again, which limits the ring's inner edge to
        // x = 2.
        EXPECT_TRUE(SameColor(face.pixelColor(3, middle), c.face));

        button.setText(kBlock);
        const QImage withText = Grab(&button);
        EXPECT_TRUE(SameColor(withText.pixelColor(withText.width() / 2, middle), c.text));
    }
}

TEST(ImageButton, PressedTextMovesOnePixelRightAndDown)
{
    ImageButton button(kBlock);
    button.resize(95, 35);
    button.SetScheme(Scheme::Blue);
    button.SetFontSize(20);
    // The search area leaves out 10 pixels at the left and right and 5 at the top and bottom. The
    // blue scheme's ring is white like the text in the normal state and would otherwise set the
    // bounds.
    const QRect normal = ColorBounds(Grab(&button), kWhite, QRect(10, 5, 75, 25));
    button.setDown(true);
    const QRect pressed = ColorBounds(Grab(&button), kWhite, QRect(10, 5, 75, 25));
    ASSERT_FALSE(normal.isEmpty());
    EXPECT_EQ(pressed.topLeft(), normal.topLeft() + QPoint(1, 1));
}

TEST(ImageButton, LeavesTheCornersOutsideItsRoundedFaceUnpainted)
{
    WhiteHost white;
    auto* button = new ImageButton(&white.host);
    button->setGeometry(10, 10, 95, 35);
    button->SetScheme(Scheme::DarkGrey);
    const QImage image = Grab(&white.host);
    // The tens are the button's offset in the host. Its pixel (1, 1) lies outside the rounded
    // corner and must show the host's white, while (47, 17) is the middle of the face.
    EXPECT_TRUE(SameColor(image.pixelColor(10 + 1, 10 + 1), kWhite));
    EXPECT_TRUE(SameColor(image.pixelColor(10 + 47, 10 + 17), QColor(121, 121, 121)));
}

// The artwork drawn on white at its own size, as reference for the bitmap buttons.
QImage artOnWhite(int bitmapId, const QSize& canvas)
{
    // Bitmap tests compare against this image exactly, so it has to be painted on the same white
    // that the host shows behind the button.
    QPixmap pixmap(canvas);
    pixmap.fill(kWhite);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    ArtDrawing::DrawNatural(painter, QPoint(0, 0), bitmapId);
    painter.end();
    // QImage's == is false for images of different formats, so the result is brought to a fixed
    // one whatever format the pixmap used.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(ImageButton, BitmapWithOnlyAHoverImageShowsNothingUntilThePointerIsOver)
{
    WhiteHost white;
    auto* button = new ImageButton(&white.host);
    button->setGeometry(0, 0, 43, 45);
    // A single number is the hover image; 0 means it was accepted. Without a normal image the
    // button paints nothing, and the white host shows through.
    ASSERT_EQ(button->SetBitmaps(ArtId::FingerprintAddButton), 0);
    EXPECT_TRUE(button->InBitmapMode());

    const QRect buttonArea(0, 0, 43, 45);
    EXPECT_TRUE(PaintedBounds(Grab(&white.host).copy(buttonArea), kWhite).isEmpty());

    hover(button, true);
    EXPECT_EQ(Grab(&white.host).copy(buttonArea), artOnWhite(ArtId::FingerprintAddButton, QSize(43, 45)));

    // Leaving has to clear the image again, not merely stop updating it.
    hover(button, false);
    EXPECT_TRUE(PaintedBounds(Grab(&white.host).copy(buttonArea), kWhite).isEmpty());
}

TEST(ImageButton, BitmapPairSwapsWithHoverAndSchemeLeavesBitmapMode)
{
    WhiteHost white;
    auto* button = new ImageButton(&white.host);
    button->setGeometry(0, 0, 193, 45);
    // The hover image comes first and the normal image second; swapping them would turn both
    // comparisons below around.
    ASSERT_EQ(button->SetBitmaps(ArtId::SetPinButtonHover, ArtId::SetPinButton), 0);
    const QRect area(0, 0, 193, 45);

    EXPECT_EQ(Grab(&white.host).copy(area), artOnWhite(ArtId::SetPinButton, area.size()));
    hover(button, true);
    EXPECT_EQ(Grab(&white.host).copy(area), artOnWhite(ArtId::SetPinButtonHover, area.size()));

    button->SetScheme(Scheme::Amber);
    EXPECT_FALSE(button->InBitmapMode());
    // The pointer still counts as inside here, so this is Amber's hovered face, read at the middle
    // of 193 x 45.
    EXPECT_TRUE(SameColor(Grab(&white.host).pixelColor(96, 22), QColor(244, 163, 7)));
}

TEST(ImageButton, UnknownBitmapIsRefusedAndTheButtonKeepsItsLook)
{
    ImageButton button;
    button.SetScheme(Scheme::Orange);
    EXPECT_EQ(button.SetBitmaps(12345), 1);
    // A known first number does not help when the second is unknown: the pair is refused as a
    // whole, the button stays out of bitmap mode and its scheme remains.
    EXPECT_EQ(button.SetBitmaps(ArtId::CloseMarkHover, 12345), 1);
    EXPECT_FALSE(button.InBitmapMode());
    EXPECT_EQ(button.Scheme(), Scheme::Orange);
}

TEST(ImageButton, EnterOnAFocusedButtonIsLeftToTheDialog)
{
    ImageButton button(QStringLiteral("OK"));
    // In a QDialog, a focused autoDefault button becomes the default and Enter presses it. Both
    // flags have to be off for Enter to stay with the dialog.
    EXPECT_FALSE(button.autoDefault());
    EXPECT_FALSE(button.isDefault());
}

TEST(FontChooser, PicksACjkFamilyOrKeepsTheGivenFace)
{
    struct Case
    {
        const char* name;
        QStringList families;
        QString face;
        QString expected;
    };
    // The expected order of choice: the first listed family that is exactly SimHei or Microsoft
    // YaHei, then SimHei in any case, then the given face. So {"SIMHEI", "Microsoft YaHei"} gives
    // the second entry, and "simhei" comes back spelled as listed. An empty list gives Tahoma even
    // when the face is Arial.
    const Case cases[] = {
        {"neither family", {"DejaVu Sans", "Liberation Serif"}, "Tahoma", "Tahoma"},
        {"neither family, empty face", {"DejaVu Sans"}, "", ""},
        {"SimHei", {"DejaVu Sans", "SimHei"}, "Tahoma", "SimHei"},
        {"Microsoft YaHei", {"Microsoft YaHei", "DejaVu Sans"}, "Tahoma", "Microsoft YaHei"},
        {"first exact match wins", {"Microsoft YaHei", "SimHei"}, "Tahoma", "Microsoft YaHei"},
        {"exact before any case", {"SIMHEI", "Microsoft YaHei"}, "Tahoma", "Microsoft YaHei"},
        {"SimHei in another case", {"Arial", "simhei"}, "Tahoma", "simhei"},
        {"YaHei only exactly", {"microsoft yahei"}, "Tahoma", "Tahoma"},
        {"no families listed", {}, "Arial", "Tahoma"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseFontFace(c.families, c.face), c.expected) << c.name;
    }
}

TEST(FontChooser, ControlsAskTheChooserWithTheirOwnFace)
{
    const QString face = QStringLiteral("DejaVu Serif");
    // Taken from the chooser with the fonts of this machine, so the test holds whether or not a
    // CJK family is installed.
    const QString expected = ChooseFontFace(QFontDatabase::families(), face);

    ColorLabel label;
    label.SetLabelFont(QFont(face));
    label.SetFontSize(21);
    EXPECT_EQ(label.font().family(), expected);
    EXPECT_EQ(label.font().pixelSize(), 21);

    ImageButton button;
    button.setFont(QFont(face));
    // The family is checked after the size change as well, so setting a size must not bring the
    // unchosen face back.
    button.SetFontSize(17);
    EXPECT_EQ(button.font().family(), expected);
    EXPECT_EQ(button.font().pixelSize(), 17);

    const QFont bold = MakeLabelFont(face, 14, true);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_EQ(MakeButtonFont(face, 14).weight(), QFont::Normal);
}

class ColorLabelTest : public ::testing::Test
{
protected:
    ColorLabelTest()
    {
        QPalette palette = m_host.palette();
        palette.setColor(QPalette::Window, m_kHostColor);
        m_host.setPalette(palette);
        m_host.setAutoFillBackground(true);
        m_host.resize(300, 200);
        m_label = new ColorLabel(&m_host);
        m_label->setGeometry(0, 0, 200, 100);
        m_label->SetFontSize(20);
        m_label->SetLabelColor(m_kInk);
    }

    // Grabs the parent and not the label, so that what a transparent label leaves unpainted shows
    // the parent's colour. The crop starts at the label's corner, which makes all coordinates in
    // the tests label coordinates within 200 x 100.
    QImage Shot() { return Grab(&m_host).copy(m_label->geometry()); }

    const QColor m_kHostColor{200, 30, 30};
    const QColor m_kInk{20, 120, 40};
    QWidget m_host;
    // Owned by m_host as its child.
    ColorLabel* m_label;
};

TEST_F(ColorLabelTest, TextInItsColourOverTheParentsBackground)
{
    m_label->setText(kBlock);
    const QImage image = Shot();
    EXPECT_TRUE(HasColor(image, m_kInk));
    // Well away from a single 20-pixel block at the top left, so this point shows only what lies
    // behind the text.
    EXPECT_TRUE(SameColor(image.pixelColor(150, 80), m_kHostColor));

    m_label->SetLabelColor(QColor(0, 0, 250));
    EXPECT_FALSE(HasColor(Shot(), m_kInk));
    EXPECT_TRUE(HasColor(Shot(), QColor(0, 0, 250)));
}

TEST_F(ColorLabelTest, BackgroundColourEndsTransparency)
{
    m_label->setText(kBlock);
    m_label->SetBackgroundColor(QColor(240, 240, 240));
    EXPECT_FALSE(m_label->IsTransparent());
    EXPECT_TRUE(SameColor(Shot().pixelColor(150, 80), QColor(240, 240, 240)));
    // Transparency wins over the background colour set before, and the parent's colour must
    // return.
    m_label->SetTransparent(true);
    EXPECT_TRUE(SameColor(Shot().pixelColor(150, 80), m_kHostColor));
}

TEST_F(ColorLabelTest, WrappedTextStartsAtTheTopAndSingleLineIsCentred)
{
    m_label->setText(kBlock);
    const QRect wrapped = ColorBounds(Shot(), m_kInk);
    EXPECT_LT(wrapped.top(), 10);

    m_label->SetSingleLine(true);
    const QRect centred = ColorBounds(Shot(), m_kInk);
    // The label is 100 high, so its middle is 50; the 3 pixels allow for the glyph's own place
    // within its line.
    EXPECT_NEAR(centred.center().y(), 50, 3);
}

TEST_F(ColorLabelTest, AlignmentPlacesTheText)
{
    struct Case
    {
        Qt::Alignment alignment;
        int expectedCentreX;
    };
    m_label->setText(kBlock);
    // Measured instead of assumed, as it depends on the font in use. With a block 12 wide, the
    // expected centres are 6, 100 and 194.
    const int blockWidth = ColorBounds(Shot(), m_kInk).width();
    const Case cases[] = {
        {Qt::AlignLeft, blockWidth / 2},
        {Qt::AlignHCenter, 100},
        {Qt::AlignRight, 200 - blockWidth / 2},
    };
    for (const Case& c : cases) {
        // setAlignment replaces the vertical part too, so AlignTop is given each time and only the
        // horizontal place varies.
        m_label->setAlignment(c.alignment | Qt::AlignTop);
        EXPECT_NEAR(ColorBounds(Shot(), m_kInk).center().x(), c.expectedCentreX, 3) << int(c.alignment);
    }
}

TEST_F(ColorLabelTest, LongTextWrapsAndCrLfBreaksTheLine)
{
    m_label->setText(kBlock + kBlock);
    const int oneLine = ColorBounds(Shot(), m_kInk).height();

    m_label->setText(kBlock + QStringLiteral("\r\n") + kBlock);
    const QRect twoLines = ColorBounds(Shot(), m_kInk);
    // Half as much again as one line is enough to prove a second one without relying on exact line
    // spacing.
    EXPECT_GT(twoLines.height(), oneLine * 3 / 2);
    // The blocks must stand one below the other: side by side, they would span twice the width
    // measured in the first line's strip.
    EXPECT_LT(twoLines.width(), 2 * ColorBounds(Shot(), m_kInk, QRect(0, 0, 200, oneLine)).width());

    // The spaces give wrapping places to break, and the row has to exceed the label's 200 pixels
    // to reach a second line.
    m_label->setText(QString(kBlock + QLatin1Char(' ')).repeated(20));
    EXPECT_GT(ColorBounds(Shot(), m_kInk).height(), oneLine * 3 / 2);
}

TEST_F(ColorLabelTest, ImageBesideTheTextPushesItAside)
{
    m_label->setText(kBlock);
    const QRect plain = ColorBounds(Shot(), m_kInk);

    m_label->SetImage(ArtId::SmallFailure);
    const QImage withImage = Shot();
    const QRect moved = ColorBounds(withImage, m_kInk);
    EXPECT_GT(moved.left(), plain.left() + 10);
    // Looks only to the left of the moved text. The sought red differs from the host's red by at
    // least 29 in every channel (229 against 200 is the closest).
    EXPECT_TRUE(HasColor(withImage, QColor(0xE5, 0x48, 0x4D), QRect(0, 0, moved.left(), 40), 8));

    // With true the image goes to the right end: the text returns to its plain left edge, and the
    // image is sought in the last 40 of the 200 pixels.
    m_label->SetImage(ArtId::SmallFailure, true);
    EXPECT_EQ(ColorBounds(Shot(), m_kInk).left(), plain.left());
    EXPECT_TRUE(HasColor(Shot(), QColor(0xE5, 0x48, 0x4D), QRect(160, 0, 40, 40), 8));
}

} // namespace
