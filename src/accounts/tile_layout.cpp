#include "accounts/tile_layout.h"

#include <algorithm>

namespace {

QRect fromCorners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace

AccountsPageGeometry LayoutAccountsPage(const QSize& client, const QSize& tile)
{
    const int w = client.width();
    const int h = client.height();
    const int tw = std::max(tile.width(), 1);
    const int th = std::max(tile.height(), 1);
    AccountsPageGeometry g;

    g.statusLabel = fromCorners((w - 180) / 2, 250, (w - 180) / 2 + 180, 270);

    int searchWidth = w * 6 / 10;
    int x0 = (w - searchWidth - 60) / 2;
    // From the box's right edge to the delete button's: at narrow widths the box gives up the
    // room the three buttons need, so that none is cut by the window's edge.
    constexpr int kButtonsWidth = 24 + 27 + 27 + 25;
    constexpr int kEdgeMargin = 6;
    constexpr int kIconWidth = 22;
    if (x0 + searchWidth + kButtonsWidth > w - kEdgeMargin) {
        x0 = kEdgeMargin + kIconWidth;
        searchWidth = std::max(w - x0 - kButtonsWidth - kEdgeMargin, 0);
    }
    g.searchBox = fromCorners(x0, 40, x0 + searchWidth, 60);
    g.searchIcon = fromCorners(x0 - kIconWidth, 40, x0, 60);
    // The three square buttons share the search row's centre line.
    const int buttonTop = 50 - 25 / 2;
    g.addButton = QRect(x0 + searchWidth + 24, buttonTop, 25, 25);
    g.copyButton = g.addButton.translated(27, 0);
    g.deleteButton = g.copyButton.translated(27, 0);

    g.columns = std::clamp((w - 40) / tw, 1, kMaxTileColumns);
    // The rows leave 80 pixels above them and 60 below for the paging buttons.
    g.rows = std::clamp((h - 140) / th, 1, kMaxTileRows);
    const int vGap = std::max((h - th * g.rows - 140) / (g.rows + 1), 0);
    const int hGap = std::max((w - tw * g.columns - 30) / (g.columns + 1), 0);
    for (int k = 0; k < g.PageSize(); ++k) {
        const int x = hGap + (k % g.columns) * (tw + hGap) + 15;
        const int y = vGap + (k / g.columns) * (th + vGap) + 80;
        g.tiles.append(QRect(x, y, tw, th));
    }

    g.previousButton = fromCorners(w / 2 - 60, h - 60, w / 2 - 20, h - 30);
    g.nextButton = fromCorners(w / 2 + 20, h - 60, w / 2 + 60, h - 30);
    // Centred over the search row; the page widens an overlay to fit a longer text.
    g.overlay = fromCorners(w / 2 - 100, 2, w / 2 + 100, 42);
    return g;
}
