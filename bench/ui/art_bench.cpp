// Drawing the artwork: what a full repaint of the accounts page costs per tile, and whether
// rendering the SVGs each time is cheap enough or the windows should cache pixmaps.
#include "ui/art/art.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

// A tile frame stretched over a tile, as the page draws it on every full repaint.
void BM_TileFrameStretched(benchmark::State& state)
{
    QImage canvas(QSize(208, 82) * int(state.range(0)), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(qreal(state.range(0)));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    for (auto _ : state) {
        ArtDrawing::DrawStretched(painter, QRect(0, 0, 208, 82), ArtId::TileFrame);
    }
    state.SetLabel(state.range(0) == 1 ? "scale 1" : "scale 2 (HiDPI)");
}
BENCHMARK(BM_TileFrameStretched)->Arg(1)->Arg(2);

// The 24 x 24 icon of a tile.
void BM_TileIconNatural(benchmark::State& state)
{
    QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    for (auto _ : state) {
        ArtDrawing::DrawNatural(painter, QPoint(0, 0), ArtId::TouchIcon);
    }
}
BENCHMARK(BM_TileIconNatural);

// The same frame from a pixmap rendered once: the alternative if SVG drawing were too slow.
void BM_TileFrameCachedImage(benchmark::State& state)
{
    QImage cached(208, 82, QImage::Format_ARGB32_Premultiplied);
    cached.fill(Qt::transparent);
    {
        QPainter once(&cached);
        ArtDrawing::DrawStretched(once, cached.rect(), ArtId::TileFrame);
    }
    QImage canvas(208, 82, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    for (auto _ : state) {
        painter.drawImage(QPoint(0, 0), cached);
    }
}
BENCHMARK(BM_TileFrameCachedImage);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
