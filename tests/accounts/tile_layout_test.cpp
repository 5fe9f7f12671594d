/*
 * Checks the geometry that LayoutAccountsPage computes from a client size and a tile size, without
 * opening a window. The tests pass sizes in and compare the rectangles that come back: the grid's
 * column and row counts, then how the tiles lie to one another, then exact places at one size, and
 * last that controls stay inside the client and apart over a range of widths. They share just the
 * constant tile size, so their order does not matter.
 */
#include "accounts/tile_layout.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

const QSize kTile(208, 83);

TEST(LayoutAccountsPage, GridSizeFollowsTheClientSizeWithinFiveBySix)
{
    struct Case
    {
        QSize client;
        int columns;
        int rows;
    };
    // The counts stay within 1 to 5 columns and 1 to 6 rows: 100x100 is narrower than one
    // 208-pixel tile and still gives one. The pair 1100x638 and 1100x637 marks the edge where one
    // pixel of height costs the sixth row.
    const Case cases[] = {
        {{320, 520}, 1, 4}, {{500, 450}, 2, 3},  {{1200, 820}, 5, 6}, {{2000, 2000}, 5, 6},
        {{100, 100}, 1, 1}, {{1100, 638}, 5, 6}, {{1100, 637}, 5, 5},
    };
    for (const Case& c : cases) {
        const AccountsPageGeometry g = LayoutAccountsPage(c.client, kTile);
        EXPECT_EQ(g.columns, c.columns) << c.client.width() << "x" << c.client.height();
        EXPECT_EQ(g.rows, c.rows) << c.client.width() << "x" << c.client.height();
        EXPECT_EQ(g.tiles.size(), c.columns * c.rows);
    }
}

TEST(LayoutAccountsPage, TilesFillTheGridWithoutOverlapBelowTheSearchRow)
{
    for (const QSize client : {QSize(320, 549), QSize(700, 600), QSize(1200, 820)}) {
        const AccountsPageGeometry g = LayoutAccountsPage(client, kTile);
        for (qsizetype i = 0; i < g.tiles.size(); ++i) {
            const QRect& tile = g.tiles[i];
            EXPECT_EQ(tile.size(), kTile);
            EXPECT_GE(tile.top(), g.searchBox.bottom());
            EXPECT_GE(tile.left(), 0);
            EXPECT_LE(tile.right(), client.width());
            EXPECT_LT(tile.bottom(), g.previousButton.top());
            for (qsizetype j = i + 1; j < g.tiles.size(); ++j) {
                EXPECT_FALSE(tile.intersects(g.tiles[j])) << i << " and " << j;
            }
        }
        // Row by row: the second tile of a row sits right of the first.
        if (g.columns > 1) {
            // With a single column, as at width 320, tiles[1] starts the second row instead, hence
            // the condition.
            EXPECT_EQ(g.tiles[1].top(), g.tiles[0].top());
            EXPECT_GT(g.tiles[1].left(), g.tiles[0].right());
        }
    }
}

TEST(LayoutAccountsPage, PlacesTheSearchRowAndPagingButtons)
{
    const AccountsPageGeometry g = LayoutAccountsPage(QSize(500, 600), kTile);
    // The box is 6/10 of the width; box and the three buttons are centred as one row.
    EXPECT_EQ(g.searchBox, QRect(70, 40, 300, 20));
    EXPECT_EQ(g.searchIcon.right() + 1, g.searchBox.left());
    // QRect::right() is the last pixel inside the box, 70 + 300 - 1 = 369, so the add button
    // starts at 369 + 1 + 24 = 394.
    EXPECT_EQ(g.addButton.left(), g.searchBox.right() + 1 + 24);
    EXPECT_EQ(g.copyButton.left() - g.addButton.left(), 27);
    EXPECT_EQ(g.deleteButton.left() - g.copyButton.left(), 27);
    EXPECT_EQ(g.previousButton, QRect(190, 540, 40, 30));
    EXPECT_EQ(g.nextButton, QRect(270, 540, 40, 30));
    EXPECT_EQ(g.statusLabel, QRect(160, 250, 180, 20));
}

TEST(LayoutAccountsPage, EveryControlIsWholeAndApartAtEveryWidth)
{
    // Sweeps 91 widths, since rounding can make neighbours collide at a size that a few fixed
    // examples miss.
    for (int width = 300; width <= 1200; width += 10) {
        for (const int height : {549, 820}) {
            const QRect client(0, 0, width, height);
            const AccountsPageGeometry g = LayoutAccountsPage(client.size(), kTile);
            const QRect row[] = {g.searchIcon, g.searchBox, g.addButton, g.copyButton, g.deleteButton};
            for (std::size_t i = 0; i < std::size(row); ++i) {
                EXPECT_TRUE(client.contains(row[i])) << width << " control " << i;
                for (std::size_t j = i + 1; j < std::size(row); ++j) {
                    EXPECT_FALSE(row[i].intersects(row[j])) << width << " controls " << i << ", " << j;
                }
            }
            EXPECT_GE(g.searchBox.width(), 60) << width;
            for (const QRect& control : {g.previousButton, g.nextButton, g.statusLabel}) {
                EXPECT_TRUE(client.contains(control)) << width;
            }
        }
    }
}

} // namespace
