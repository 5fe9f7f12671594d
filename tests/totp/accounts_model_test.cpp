/*
 * Drives an AccountsModel directly: each test loads or changes accounts, searches, turns pages or
 * selects, and then reads the outcome through snapshots and tile lookups. Tiles count from 1, with
 * 0 for no selection, while pages count from 0. The model has a full list and a list of search
 * results, and many checks clear the search afterwards to see that a change reached both. Refresh
 * requests are tested as plain values that the model merges and hands back. One test shares the
 * model with a second thread.
 */
#include "account_fixture.h"
#include "accounts_model.h"
#include "code_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Puts the shown tiles back into a list so that Keys() can format them. It covers the current page
// only, not all accounts.
std::string TileKeys(const PageSnapshot& snapshot)
{
    TotpAccountList list{};
    for (const TotpAccount& account : snapshot.tiles) {
        list.accounts[list.count++] = account;
    }
    return Keys(list);
}

// Already in sorted order, so the digit in each name is its index. Four tiles a page give pages of
// 4, 4 and 2 accounts.
TotpAccountList TenAccounts()
{
    return MakeList({{"A", "0"},
                     {"B", "1"},
                     {"C", "2"},
                     {"D", "3"},
                     {"E", "4"},
                     {"F", "5"},
                     {"G", "6"},
                     {"H", "7"},
                     {"I", "8"},
                     {"J", "9"}});
}

class AccountsModelTest : public ::testing::Test
{
protected:
    AccountsModel model;
};

TEST_F(AccountsModelTest, PagesTenAccountsByFourAndFallsBackWhenTheLastPageEmpties)
{
    model.SetAccounts(TenAccounts());
    model.SetPageSize(4);
    // Two turns lead from page 0 to page 2, where 10 - 8 = 2 accounts remain and no page follows.
    model.TurnPage(+1);
    model.TurnPage(+1);
    PageSnapshot snapshot = model.Snapshot();
    EXPECT_EQ(snapshot.view.page, 2);
    EXPECT_EQ(TileKeys(snapshot), "I/8 J/9");
    EXPECT_FALSE(snapshot.view.hasNext);

    // The name comes before the issuer here, the reverse of AccountSpec. The eight accounts left
    // fill pages 0 and 1, so page 2 ceases to exist.
    model.RemoveAccount("8", "I");
    model.RemoveAccount("9", "J");
    snapshot = model.Snapshot();
    EXPECT_EQ(snapshot.view.page, 1);
    EXPECT_EQ(TileKeys(snapshot), "E/4 F/5 G/6 H/7");
    // The page number itself moved back, not only the view of it.
    model.TurnPage(+1);
    EXPECT_EQ(model.Snapshot().view.page, 1);
}

TEST_F(AccountsModelTest, SearchShowsMatchesOnItsOwnPagesAndAnEmptyTextShowsEverything)
{
    model.SetAccounts(MakeList({{"GitHub", "alice"}, {"GitLab", "bob"}, {"Google", "carol"}}));
    model.SetPageSize(4);
    model.SetSelectedTile(2);

    // Case does not count: "GIT" finds GitHub and GitLab but not Google, while accountCount below
    // still covers all three.
    EXPECT_EQ(model.Search("GIT"), 2);
    PageSnapshot snapshot = model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::SearchResults);
    EXPECT_EQ(TileKeys(snapshot), "GitHub/alice GitLab/bob");
    EXPECT_EQ(snapshot.accountCount, 3);

    EXPECT_EQ(model.Search("zzz"), 0);
    EXPECT_EQ(model.Snapshot().view.shownTiles, 0);

    model.Search("");
    snapshot = model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::AllAccounts);
    EXPECT_EQ(TileKeys(snapshot), "GitHub/alice GitLab/bob Google/carol");
}

TEST_F(AccountsModelTest, ANewPageSizeShowsTheFullListFromItsFirstPage)
{
    model.SetAccounts(TenAccounts());
    model.SetPageSize(4);
    // None of the ten accounts contains "(", yet the turn after it is expected to reach page 1.
    model.Search("(");
    model.TurnPage(+1);
    model.SetSelectedTile(3);

    // Setting the size already in use returns false and keeps the page. A real change, as from 4
    // to 6 below, ends the search, clears the selection and goes back to page 0.
    EXPECT_FALSE(model.SetPageSize(4));
    EXPECT_EQ(model.Snapshot().view.page, 1);

    EXPECT_TRUE(model.SetPageSize(6));
    const PageSnapshot snapshot = model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::AllAccounts);
    EXPECT_EQ(snapshot.view.page, 0);
    EXPECT_EQ(snapshot.selectedTile, 0);
    EXPECT_EQ(snapshot.view.shownTiles, 6);
}

TEST_F(AccountsModelTest, InsertingAnExistingPairReplacesItInBothLists)
{
    // B is given before A, but the last check expects A/a first: the model sorts what it is given.
    model.SetAccounts(MakeList({{"B", "b", "111111"}, {"A", "a"}}));
    model.Search("b");
    // Issuer and name together identify a record, so this replaces B/b, while Bz/new is added: 2 +
    // 1 = 3 accounts. Both match the running search "b" and show up in its results at once.
    ASSERT_TRUE(model.InsertAccount(MakeAccount({"B", "b", "999999"})));
    ASSERT_TRUE(model.InsertAccount(MakeAccount({"Bz", "new"})));

    PageSnapshot snapshot = model.Snapshot();
    EXPECT_EQ(TileKeys(snapshot), "B/b Bz/new");
    EXPECT_STREQ(snapshot.tiles[0].code, "999999");
    EXPECT_EQ(snapshot.accountCount, 3);

    model.Search("");
    EXPECT_EQ(TileKeys(model.Snapshot()), "A/a B/b Bz/new");
}

TEST_F(AccountsModelTest, ARefreshWhileSearchingUpdatesTheShownResults)
{
    model.SetAccounts(MakeList({{"A", "a", "111111"}, {"B", "b", "222222"}}));
    model.Search("b");
    model.ApplyListing(MakeList({{"A", "a", "333333"}, {"B", "b", "444444"}}), RefreshMode::HalfMinute);
    // Tile 0 is B/b while the search runs and A/a once it is cleared, so the two checks read the
    // new codes from different lists.
    EXPECT_STREQ(model.Snapshot().tiles[0].code, "444444");
    model.Search("");
    EXPECT_STREQ(model.Snapshot().tiles[0].code, "333333");
}

TEST_F(AccountsModelTest, AListingOfOtherAccountsChangesTheListAndTheSearchResults)
{
    model.SetAccounts(MakeList({{"A", "a", "111111"}, {"Bank", "b", "222222"}}));
    model.Search("bank");
    // The result tells whether the set of accounts changed. Here only a code differs, so it is
    // false; the next listing adds an account and gives true.
    EXPECT_FALSE(
        model.ApplyListing(MakeList({{"A", "a"}, {"Bank", "b", "333333"}}), RefreshMode::HalfMinute));
    EXPECT_TRUE(
        model.ApplyListing(MakeList({{"A", "a"}, {"Bank", "b", "333333"}, {"AAA Bank", "bob", "444444"}}),
                           RefreshMode::HalfMinute));
    // "bank" also matches in the middle of an issuer, and the new account sorts ahead of the one
    // already shown.
    EXPECT_EQ(TileKeys(model.Snapshot()), "AAA Bank/bob Bank/b");
    EXPECT_EQ(model.AccountCount(), 3);
    // A listing removes accounts too: Bank/b has to leave the results and, as the cleared search
    // shows, the full list.
    EXPECT_TRUE(model.ApplyListing(MakeList({{"AAA Bank", "bob"}}), RefreshMode::HalfMinute));
    EXPECT_EQ(TileKeys(model.Snapshot()), "AAA Bank/bob");
    model.Search("");
    EXPECT_EQ(TileKeys(model.Snapshot()), "AAA Bank/bob");
}

TEST_F(AccountsModelTest, TheSelectionFollowsItsAccountOrIsCleared)
{
    model.SetPageSize(4);
    model.SetAccounts(MakeList({{"Cloud", "console"}, {"Mail", "me"}, {"Web", "shop"}}));
    model.SetSelectedTile(3);
    ASSERT_EQ(model.SelectedAccount()->account.issuer, std::string("Web"));

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int tile; // where the selection is afterwards, 0 for none
    };
    // The steps run in order on one model, each starting from the selection the last one left.
    // Web/shop is tile 1 among the results for "web", tile 3 in the full list and tile 4 once A/a
    // sorts before it. A search that hides the account drops the selection for good, so clearing
    // that search does not bring it back.
    const Step steps[] = {
        {"search", [&] { model.Search("web"); }, 1},
        {"clear the search", [&] { model.Search(""); }, 3},
        {"an account listed before it",
         [&] {
             model.ApplyListing(MakeList({{"Cloud", "console"}, {"Mail", "me"}, {"Web", "shop"}, {"A", "a"}}),
                                RefreshMode::HalfMinute);
         },
         4},
        {"a full reload",
         [&] {
             // Sorted, Mail comes before Web, so the selection moves from tile 4 to tile 2 instead
             // of being lost with the old list.
             model.SetAccounts(MakeList({{"Web", "shop"}, {"Mail", "me"}}));
         },
         2},
        {"a search that hides it", [&] { model.Search("mail"); }, 0},
        {"the search cleared again", [&] { model.Search(""); }, 0},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(model.Snapshot().selectedTile, step.tile) << step.what;
        EXPECT_EQ(model.SelectedTile(), step.tile) << step.what;
        EXPECT_EQ(model.SelectedAccount().has_value(), step.tile != 0) << step.what;
    }
}

TEST_F(AccountsModelTest, AFailedReloadTurnsTheNextPeriodicRefreshIntoAReload)
{
    EXPECT_EQ(model.RefreshToRun(RefreshMode::HalfMinute), RefreshMode::HalfMinute);
    model.SetReloadNeeded(true);
    // Asking does not use up the need for a reload: two requests in a row both become Reload. It
    // is the full list given to SetAccounts() that ends it.
    EXPECT_EQ(model.RefreshToRun(RefreshMode::HalfMinute), RefreshMode::Reload);
    EXPECT_EQ(model.RefreshToRun(RefreshMode::FullMinute), RefreshMode::Reload);
    model.SetAccounts(MakeList({{"A", "a"}}));
    EXPECT_EQ(model.RefreshToRun(RefreshMode::FullMinute), RefreshMode::FullMinute);
}

TEST_F(AccountsModelTest, AFetchedEventCodeIsGuardedThenSettles)
{
    model.SetAccounts(MakeList({{"E", "event", "", 30, 6, false, true}}));
    model.SetPageSize(4);
    // The name is passed before the issuer here as well.
    model.StoreFetchedCode("event", "E", "123456", AccountsModel::FetchKind::EventCode, false);
    std::optional<TileAccount> tile = model.AccountOfTile(1);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(HasFreshEventCode(tile->account));
    EXPECT_STREQ(tile->account.code, "123456");

    // The guard outlasts its nominal length by one tick: with a guard of 3, the loop would tick 4
    // times, and settling would still find nothing before each of them.
    for (int second = 0; second <= kEventCodeGuardSeconds; ++second) {
        EXPECT_TRUE(model.SettleExpiredEventCodes().isEmpty());
        model.TickEventCodeGuards();
    }
    // Settling returns the numbers of the tiles that changed. It resets the event state but leaves
    // the code itself in place.
    EXPECT_EQ(model.SettleExpiredEventCodes(), QList<int>{1});
    tile = model.AccountOfTile(1);
    EXPECT_EQ(tile->account.eventCodeState, kEventCodeNone);
    EXPECT_STREQ(tile->account.code, "123456");
}

TEST_F(AccountsModelTest, AFetchFromTheSearchResultsReachesTheFullListToo)
{
    model.SetAccounts(MakeList({{"A", "a", "", 30, 6, true}, {"T", "touch", "", 30, 6, true}}));
    model.Search("touch");
    // The record is found by name and issuer, not by position: it is tile 1 in the results but
    // tile 2 in the full list. The final true marks the code as one for the next period, read back
    // below as nextPeriodCode.
    model.StoreFetchedCode("touch", "T", "777888", AccountsModel::FetchKind::TouchCode, true);
    EXPECT_STREQ(model.AccountOfTile(1)->account.code, "777888");
    model.Search("");
    const std::optional<TileAccount> full = model.AccountOfTile(2);
    EXPECT_STREQ(full->account.code, "777888");
    EXPECT_EQ(full->account.nextPeriodCode, 1);
    EXPECT_STREQ(model.AccountOfTile(1)->account.code, "");
}

TEST_F(AccountsModelTest, AccountOfTileIsEmptyBeyondTheShownAccounts)
{
    model.SetAccounts(MakeList({{"A", "a"}, {"B", "b"}}));
    model.SetPageSize(4);
    EXPECT_TRUE(model.AccountOfTile(2));
    // Three kinds of miss: tile 3 is on the page but has no account, 0 stands for no tile, and 5
    // lies beyond the page size.
    EXPECT_FALSE(model.AccountOfTile(3));
    EXPECT_FALSE(model.AccountOfTile(0));
    EXPECT_FALSE(model.AccountOfTile(5));
}

TEST_F(AccountsModelTest, PostponedRefreshesCollapseAndAMinuteIsNeverDowngraded)
{
    struct Case
    {
        std::vector<RefreshMode> due;
        std::optional<RefreshMode> expected;
    };
    // A full-minute refresh covers a half-minute one in whichever order they come due. Taking the
    // result also empties the slot, which lets the cases share one model.
    const Case cases[] = {
        {{}, std::nullopt},
        {{RefreshMode::HalfMinute}, RefreshMode::HalfMinute},
        {{RefreshMode::HalfMinute, RefreshMode::FullMinute, RefreshMode::HalfMinute},
         RefreshMode::FullMinute},
        {{RefreshMode::FullMinute, RefreshMode::HalfMinute}, RefreshMode::FullMinute},
    };
    for (const Case& c : cases) {
        for (RefreshMode mode : c.due) {
            model.PostponeRefresh(mode);
        }
        EXPECT_EQ(model.TakePostponedRefresh(), c.expected);
        EXPECT_EQ(model.TakePostponedRefresh(), std::nullopt);
    }
}

TEST_F(AccountsModelTest, OneDeferredRefreshWaitsAndGrowsToCoverLaterRequests)
{
    // True means that nothing was waiting yet. Later offers return false but are still merged into
    // the waiting one, and the widest wins: HalfMinute, Reload, FullMinute gives Reload. After the
    // take, an offer counts as the first again.
    EXPECT_TRUE(model.OfferDeferredRefresh(RefreshMode::HalfMinute));
    EXPECT_FALSE(model.OfferDeferredRefresh(RefreshMode::HalfMinute));
    EXPECT_FALSE(model.OfferDeferredRefresh(RefreshMode::Reload));
    EXPECT_FALSE(model.OfferDeferredRefresh(RefreshMode::FullMinute));
    EXPECT_EQ(model.TakeDeferredRefresh(), RefreshMode::Reload);
    EXPECT_TRUE(model.OfferDeferredRefresh(RefreshMode::HalfMinute));
}

TEST_F(AccountsModelTest, ClearEmptiesBothListsAndShowsTheFullList)
{
    model.SetAccounts(TenAccounts());
    model.SetPageSize(4);
    // A search is active when the model is cleared, so the check of the mode below shows that
    // Clear() also leaves the search.
    model.Search("a");
    model.Clear();
    const PageSnapshot snapshot = model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::AllAccounts);
    EXPECT_EQ(snapshot.accountCount, 0);
    EXPECT_EQ(snapshot.view.page, 0);
    EXPECT_TRUE(snapshot.tiles.isEmpty());
}

// Worker threads store codes and tick while the user-interface thread searches and pages.
TEST_F(AccountsModelTest, ConcurrentUseKeepsTheListsConsistent)
{
    model.SetAccounts(TenAccounts());
    model.SetPageSize(4);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done) {
            model.StoreFetchedCode("3", "D", "123456", AccountsModel::FetchKind::EventCode, false);
            // Lists the same ten accounts every time, so the worker changes codes and states but
            // never the total checked at the end.
            model.ApplyListing(TenAccounts(), RefreshMode::FullMinute);
            model.TickEventCodeGuards();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Alternates between the full list, with four tiles on its page, and the single match D/3,
        // the account whose code the worker keeps storing.
        model.Search(i % 2 ? "d" : "");
        const PageSnapshot snapshot = model.Snapshot();
        ASSERT_LE(snapshot.view.shownTiles, 4);
        // Both numbers come from one snapshot. Read by separate calls, they could differ because
        // the worker changes the model in between.
        ASSERT_EQ(snapshot.tiles.size(), snapshot.view.shownTiles);
        model.SettleExpiredEventCodes();
    }
    done = true;
    // The worker uses the fixture's model by reference, so it has to end before the fixture is
    // destroyed.
    worker.join();
    EXPECT_EQ(model.AccountCount(), 10);
}

} // namespace
