/*
 * Checks the arithmetic that divides a list of accounts into pages of tiles and finds a tile's
 * account in the list; pages and list positions count from zero, tiles from one.
 */
#include "accounts/paging.h"

#include <gtest/gtest.h>

namespace {

TEST(ComputePageView, TenAccountsByFourMakePagesOfFourFourAndTwo)
{
    struct Case
    {
        int count;
        int page;
        PageView expected;
    };
    // A page past the end falls back to the last one that has accounts, and an empty list gives
    // page 0 with no tiles.
    const Case cases[] = {
        {10, 0, {0, 4, false, true}},
        {10, 1, {1, 4, true, true}},
        {10, 2, {2, 2, true, false}},
        // Both accounts of the last page deleted: back to the page before.
        {8, 2, {1, 4, true, false}},
        {0, 0, {0, 0, false, false}},
        {0, 3, {0, 0, false, false}},
        {4, 0, {0, 4, false, false}},
        {5, 1, {1, 1, true, false}},
    };
    for (const Case& c : cases) {
        const PageView view = ComputePageView(c.count, c.page, 4);
        EXPECT_EQ(view.page, c.expected.page) << c.count << "@" << c.page;
        EXPECT_EQ(view.shownTiles, c.expected.shownTiles) << c.count << "@" << c.page;
        EXPECT_EQ(view.hasPrevious, c.expected.hasPrevious) << c.count << "@" << c.page;
        EXPECT_EQ(view.hasNext, c.expected.hasNext) << c.count << "@" << c.page;
    }
}

TEST(TilePosition, NumbersTilesFromOneOnEachPage)
{
    EXPECT_EQ(TilePosition(0, 4, 1), 0);
    // Two full pages of 4 come before it, and tile 2 is the second on its page: 2 * 4 + 2 - 1 = 9.
    EXPECT_EQ(TilePosition(2, 4, 2), 9);
    EXPECT_EQ(TilePosition(1, 30, 30), 59);
}

} // namespace
