// Where the accounts page puts its controls for a client size: the search row, the grid of
// tiles, the paging buttons and the overlays.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

struct AccountsPageGeometry
{
    QRect statusLabel;
    QRect searchBox; // the edit and its background
    QRect searchIcon;
    QRect addButton;
    QRect copyButton;
    QRect deleteButton;
    int columns = 1;
    int rows = 1;
    QList<QRect> tiles; // columns x rows rectangles, row by row
    QRect previousButton;
    QRect nextButton;
    QRect overlay;

    int PageSize() const { return columns * rows; }
};

inline constexpr int kMaxTileColumns = 5;
inline constexpr int kMaxTileRows = 6;
inline constexpr int kTileCount = kMaxTileColumns * kMaxTileRows;

// Lays out a page of client size `client` whose tiles are `tile` large; at least one column
// and one row fit whatever the size.
AccountsPageGeometry LayoutAccountsPage(const QSize& client, const QSize& tile);
