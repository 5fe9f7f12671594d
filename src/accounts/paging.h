// Which part of a list of accounts one page of tiles shows.
#pragma once

#include <algorithm>

struct PageView
{
    int page = 0;       // the page number, moved back when its accounts are gone
    int shownTiles = 0; // tiles 1..shownTiles hold an account
    bool hasPrevious = false;
    bool hasNext = false;
};

// The view of page `page` of `count` accounts at `pageSize` tiles a page. A page left empty
// (after a delete emptied the last page) gives way to the last page that has accounts.
constexpr PageView ComputePageView(int count, int page, int pageSize)
{
    PageView view;
    pageSize = std::max(pageSize, 1);
    view.page = std::max(page, 0);
    while (view.page > 0 && count - view.page * pageSize < 1) {
        --view.page;
    }
    const int remaining = count - view.page * pageSize;
    view.shownTiles = std::clamp(remaining, 0, pageSize);
    view.hasPrevious = view.page > 0;
    view.hasNext = remaining > pageSize;
    return view;
}

// The position in the shown list of tile n (1-based) on a page.
constexpr int TilePosition(int page, int pageSize, int tile)
{
    return page * pageSize + tile - 1;
}
