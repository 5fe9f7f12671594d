// The artwork table and the image drawing helpers.
#include "image_probe.h"
#include "qt_printers.h"
#include "ui/art/art.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>

namespace {

// Checks the artwork by its numbers: that each listed number has an existing file of the expected
// size, that images of equal size differ, and that unknown numbers are refused without painting.
// The tests draw into transparent in-memory images through the ArtDrawing helpers and then measure
// which pixels changed. The table of numbers and sizes feeds both the existence test and the
// pairwise comparison, so one new row extends both. The placement test uses a plain white tile,
// whose extent shows where each helper put it.
QImage canvas(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size and format starts with undefined pixels, so the bounds measured
    // later would be meaningless without this fill.
    image.fill(Qt::transparent);
    return image;
}

QImage rendered(int bitmapId)
{
    // The canvas is exactly as large as the artwork, so two renderings of equal size can be
    // compared pixel for pixel.
    QImage image = canvas(ArtSize(bitmapId));
    QPainter painter(&image);
    ArtDrawing::DrawNatural(painter, QPoint(0, 0), bitmapId);
    return image;
}

// Every image the windows use, with the room the windows give it.
struct Place
{
    int bitmapId;
    // Compared for equality with ArtSize, so an image smaller than its place fails just as a
    // larger one does.
    QSize size;
};
const Place kPlaces[] = {
    {ArtId::AppIcon, {256, 256}},
    {ArtId::ResetButton, {193, 45}},
    {ArtId::ResetButtonHover, {193, 45}},
    {ArtId::SetPinButton, {193, 45}},
    {ArtId::SetPinButtonHover, {193, 45}},
    {ArtId::ChangePinButton, {193, 45}},
    {ArtId::ChangePinButtonHover, {193, 45}},
    {ArtId::FingerprintAddButton, {43, 45}},
    {ArtId::FingerprintVerifyButton, {43, 45}},
    {ArtId::MainBackground, {1200, 820}},
    {ArtId::SmallSuccess, {18, 17}},
    {ArtId::SmallFailure, {18, 17}},
    {ArtId::CheckOn, {36, 36}},
    {ArtId::CheckOff, {36, 36}},
    {ArtId::RadioOn, {18, 18}},
    {ArtId::RadioOff, {18, 18}},
    {ArtId::HotpDeleteButton, {155, 44}},
    {ArtId::HotpDeleteButtonHover, {155, 44}},
    {ArtId::HotpConfigureButton, {155, 44}},
    {ArtId::HotpConfigureButtonHover, {155, 44}},
    {ArtId::SubmitButton, {105, 40}},
    {ArtId::SubmitButtonHover, {105, 40}},
    {ArtId::WarningSign, {34, 33}},
    {ArtId::SuccessMark, {69, 57}},
    {ArtId::VerifyByPinOption, {313, 75}},
    {ArtId::VerifyByPinOptionHover, {313, 75}},
    {ArtId::VerifyByFingerprintOption, {313, 75}},
    {ArtId::VerifyByFingerprintOptionHover, {313, 75}},
    {ArtId::PinPicture, {31, 32}},
    {ArtId::TouchKeyPicture, {128, 203}},
    {ArtId::FingerprintProgress1, {128, 203}},
    {ArtId::FingerprintProgress2, {128, 203}},
    {ArtId::FingerprintProgress3, {128, 203}},
    {ArtId::FingerprintFailed, {128, 203}},
    {ArtId::FingerprintDone, {128, 203}},
    {ArtId::DialogBackground, {370, 280}},
    {ArtId::CloseMark, {30, 24}},
    {ArtId::CloseMarkHover, {30, 24}},
    {ArtId::KeyNfc, {130, 130}},
    {ArtId::KeyAlu, {130, 130}},
    {ArtId::KeyPro, {130, 130}},
    {ArtId::KeyBio, {130, 130}},
    {ArtId::TileFrame, {208, 82}},
    {ArtId::TileFrameSelected, {198, 72}},
    {ArtId::TileFrameEmpty, {208, 82}},
    {ArtId::TouchIcon, {24, 24}},
    {ArtId::TouchIconSelected, {24, 24}},
    {ArtId::RefreshIcon, {24, 24}},
    {ArtId::RefreshIconSelected, {24, 24}},
    {ArtId::SearchIcon, {22, 20}},
    {ArtId::AddAccountButton, {25, 25}},
    {ArtId::AddAccountButtonHover, {25, 25}},
    {ArtId::CopyCodeButton, {25, 25}},
    {ArtId::CopyCodeButtonHover, {25, 25}},
    {ArtId::DeleteAccountButton, {25, 25}},
    {ArtId::DeleteAccountButtonHover, {25, 25}},
};

TEST(Art, EveryImageExistsFitsItsPlaceAndDrawsSomething)
{
    for (const Place& place : kPlaces) {
        // Puts the number into every failure message of this pass; the ASSERT below ends the whole
        // loop at the first number without a path.
        SCOPED_TRACE(place.bitmapId);
        const QString path = ArtForBitmapId(place.bitmapId);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(ArtSize(place.bitmapId), place.size);
        EXPECT_FALSE(PaintedBounds(rendered(place.bitmapId)).isEmpty());
    }
}

TEST(Art, EachNumberHasItsOwnImage)
{
    for (const Place& a : kPlaces) {
        for (const Place& b : kPlaces) {
            // The number comparison takes each pair once and skips an image against itself. Images
            // of different sizes differ anyway, so only equal sizes are drawn: the six of 193 x 45
            // give 15 pairs.
            if (a.bitmapId < b.bitmapId && a.size == b.size) {
                EXPECT_NE(rendered(a.bitmapId), rendered(b.bitmapId)) << a.bitmapId << " and " << b.bitmapId;
            }
        }
    }
}

TEST(Art, UnknownNumbersDrawNothing)
{
    for (const int unknown : {0, -1, 100, 193, 900, 99999}) {
        EXPECT_TRUE(ArtForBitmapId(unknown).isEmpty()) << unknown;
        EXPECT_FALSE(ArtSize(unknown).isValid()) << unknown;
        QImage image = canvas(QSize(50, 50));
        QPainter painter(&image);
        EXPECT_FALSE(ArtDrawing::DrawFitWidth(painter, image.rect(), unknown));
        EXPECT_FALSE(ArtDrawing::DrawStretched(painter, image.rect(), unknown));
        EXPECT_FALSE(ArtDrawing::DrawNatural(painter, QPoint(0, 0), unknown));
        // Painting has to be finished before the pixels are read.
        painter.end();
        EXPECT_TRUE(PaintedBounds(image).isEmpty()) << unknown;
    }
    EXPECT_TRUE(ArtIcon(12345).isNull());
}

TEST(Art, DrawingHelpersPlaceTheImage)
{
    // The empty tile is a full-bleed white rectangle of 208 x 82: what it covers is where it went.
    struct Case
    {
        const char* name;
        std::function<bool(QPainter&)> draw;
        QRect expected;
    };
    // Fit to width takes only the width from the rectangle. 104 is half of 208, so the height
    // becomes 41 and not 200; 416 is twice 208, so the height becomes 164 and runs past the
    // rectangle's 50. Stretching uses both sides and gives up the aspect ratio.
    const Case cases[] = {
        {"fit to width: half width, aspect kept, at the top",
         [](QPainter& p) {
             return ArtDrawing::DrawFitWidth(p, QRect(10, 20, 104, 200), ArtId::TileFrameEmpty);
         },
         QRect(10, 20, 104, 41)},
        {"fit to width: wider than the image",
         [](QPainter& p) { return ArtDrawing::DrawFitWidth(p, QRect(0, 0, 416, 50), ArtId::TileFrameEmpty); },
         QRect(0, 0, 416, 164)},
        {"stretch fills the rectangle",
         [](QPainter& p) {
             return ArtDrawing::DrawStretched(p, QRect(10, 20, 104, 200), ArtId::TileFrameEmpty);
         },
         QRect(10, 20, 104, 200)},
        {"natural size",
         [](QPainter& p) { return ArtDrawing::DrawNatural(p, QPoint(5, 7), ArtId::TileFrameEmpty); },
         QRect(5, 7, 208, 82)},
    };
    for (const Case& c : cases) {
        // Large enough for every case: the widest reaches x = 416 and the lowest y = 220, so
        // nothing expected is clipped.
        QImage image = canvas(QSize(450, 300));
        QPainter painter(&image);
        EXPECT_TRUE(c.draw(painter)) << c.name;
        painter.end();
        EXPECT_EQ(ColorBounds(image, Qt::white, {}, 0), c.expected) << c.name;
    }
}

TEST(Art, ApplicationIconHasEverySizeThePanelsAskFor)
{
    const QIcon icon = ArtIcon(ArtId::AppIcon);
    // availableSizes lists what the icon itself holds, so a size that could only be had by scaling
    // another one is reported as absent.
    for (const int side : {16, 24, 32, 48, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    }
}

} // namespace
