/*
 * These tests call an AccountsModel directly and check paging, search, selection, refreshes, the
 * lifetime of codes and use from two threads. A test usually fills the model with SetAccounts,
 * acts on it, and reads the outcome from a Snapshot or from AccountOfTile. The model keeps a full
 * list and a list of search results, so many tests change the model in one view and then switch
 * with Search to see that the other followed. Times are passed in as seconds counted from kStep.
 */
#include "account_fixture.h"
#include "accounts/accounts_model.h"
#include "accounts/code_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Copies the shown tiles into a TotpAccountList, because Keys is called with that type, and gets
// one string to compare, such as "I/8 J/9" for issuer I, name 8 and issuer J, name 9.
std::string tileKeys(const PageSnapshot& snapshot)
{
    TotpAccountList list{};
    for (const TotpAccount& account : snapshot.tiles) {
        list.accounts[list.count++] = account;
    }
    return Keys(list);
}

// Issuers and names both ascend, so the model's sorted order is the order written here.
TotpAccountList tenAccounts()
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

// The start of a whole minute of Unix time.
constexpr std::int64_t kStep = 1'700'000'040;

class AccountsModelTest : public ::testing::Test
{
protected:
    AccountsModel m_model;
};

// Ten accounts at four a page give pages 0, 1 and 2. Removing both accounts of page 2 leaves
// eight, which fill pages 0 and 1 exactly, so the model has to step back to page 1.
TEST_F(AccountsModelTest, PagesTenAccountsByFourAndFallsBackWhenTheLastPageEmpties)
{
    m_model.SetAccounts(tenAccounts());
    m_model.SetPageSize(4);
    m_model.TurnPage(+1);
    m_model.TurnPage(+1);
    PageSnapshot snapshot = m_model.Snapshot();
    EXPECT_EQ(snapshot.view.page, 2);
    EXPECT_EQ(tileKeys(snapshot), "I/8 J/9");
    EXPECT_FALSE(snapshot.view.hasNext);

    // RemoveAccount takes the name first and the issuer second, the reverse of the order in
    // MakeList. StoreFetchedCode, MarkCodeTyped and ListedSettings do the same.
    m_model.RemoveAccount("8", "I");
    m_model.RemoveAccount("9", "J");
    snapshot = m_model.Snapshot();
    EXPECT_EQ(snapshot.view.page, 1);
    EXPECT_EQ(tileKeys(snapshot), "E/4 F/5 G/6 H/7");
    // The page number itself moved back, not only the view of it.
    m_model.TurnPage(+1);
    EXPECT_EQ(m_model.Snapshot().view.page, 1);
}

TEST_F(AccountsModelTest, SearchShowsMatchesOnItsOwnPagesAndAnEmptyTextShowsEverything)
{
    m_model.SetAccounts(MakeList({{"GitHub", "alice"}, {"GitLab", "bob"}, {"Google", "carol"}}));
    m_model.SetPageSize(4);
    m_model.SetSelectedTile(2);

    // The match ignores case: "GIT" finds GitHub and GitLab but not Google. accountCount below
    // still gives 3, as it counts the full list and not the matches.
    EXPECT_EQ(m_model.Search("GIT"), 2);
    PageSnapshot snapshot = m_model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::SearchResults);
    EXPECT_EQ(tileKeys(snapshot), "GitHub/alice GitLab/bob");
    EXPECT_EQ(snapshot.accountCount, 3);

    EXPECT_EQ(m_model.Search("zzz"), 0);
    EXPECT_EQ(m_model.Snapshot().view.shownTiles, 0);

    m_model.Search("");
    snapshot = m_model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::AllAccounts);
    EXPECT_EQ(tileKeys(snapshot), "GitHub/alice GitLab/bob Google/carol");
}

TEST_F(AccountsModelTest, ANewPageSizeShowsTheFullListFromItsFirstPage)
{
    m_model.SetAccounts(tenAccounts());
    m_model.SetPageSize(4);
    // Labels have the form A(0), so "(" matches all ten accounts. That gives the search results
    // more than one page, and the turn to page 1 is possible.
    m_model.Search("(");
    m_model.TurnPage(+1);
    m_model.SetSelectedTile(3);

    EXPECT_FALSE(m_model.SetPageSize(4));
    EXPECT_EQ(m_model.Snapshot().view.page, 1);

    // A real change of size ends the search as well: mode, page and selected tile all go back to
    // their starting values.
    EXPECT_TRUE(m_model.SetPageSize(6));
    const PageSnapshot snapshot = m_model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::AllAccounts);
    EXPECT_EQ(snapshot.view.page, 0);
    EXPECT_EQ(snapshot.selectedTile, 0);
    EXPECT_EQ(snapshot.view.shownTiles, 6);
}

TEST_F(AccountsModelTest, InsertingAnExistingPairReplacesItInBothLists)
{
    m_model.SetAccounts(MakeList({{"B", "b", "111111"}, {"A", "a"}}));
    m_model.Search("b");
    ASSERT_TRUE(m_model.InsertAccount(MakeAccount({"B", "b", "999999"})));
    // Bz(new) matches the running search too, so it has to join the results as well as the full
    // list.
    ASSERT_TRUE(m_model.InsertAccount(MakeAccount({"Bz", "new"})));

    PageSnapshot snapshot = m_model.Snapshot();
    EXPECT_EQ(tileKeys(snapshot), "B/b Bz/new");
    EXPECT_STREQ(snapshot.tiles[0].code, "999999");
    EXPECT_EQ(snapshot.accountCount, 3);

    m_model.Search("");
    EXPECT_EQ(tileKeys(m_model.Snapshot()), "A/a B/b Bz/new");
}

TEST_F(AccountsModelTest, ARefreshWhileSearchingUpdatesTheShownResults)
{
    m_model.SetAccounts(MakeList({{"A", "a", "111111"}, {"B", "b", "222222"}}));
    m_model.Search("b");
    m_model.ApplyListing(MakeList({{"A", "a", "333333"}, {"B", "b", "444444"}}), RefreshMode::HalfMinute);
    // Tile 0 of the results is B/b; once the search is cleared, tile 0 of the full list is A/a.
    // Checking both shows that the new codes went into each list.
    EXPECT_STREQ(m_model.Snapshot().tiles[0].code, "444444");
    m_model.Search("");
    EXPECT_STREQ(m_model.Snapshot().tiles[0].code, "333333");
}

// ApplyListing returns whether the listing differed in more than its codes. The first listing has
// the same two pairs and gives false, the second adds a pair and the third drops two; both give
// true.
TEST_F(AccountsModelTest, AListingOfOtherAccountsChangesTheListAndTheSearchResults)
{
    m_model.SetAccounts(MakeList({{"A", "a", "111111"}, {"Bank", "b", "222222"}}));
    m_model.Search("bank");
    EXPECT_FALSE(
        m_model.ApplyListing(MakeList({{"A", "a"}, {"Bank", "b", "333333"}}), RefreshMode::HalfMinute));
    EXPECT_TRUE(
        m_model.ApplyListing(MakeList({{"A", "a"}, {"Bank", "b", "333333"}, {"AAA Bank", "bob", "444444"}}),
                             RefreshMode::HalfMinute));
    EXPECT_EQ(tileKeys(m_model.Snapshot()), "AAA Bank/bob Bank/b");
    EXPECT_EQ(m_model.AccountCount(), 3);
    EXPECT_TRUE(m_model.ApplyListing(MakeList({{"AAA Bank", "bob"}}), RefreshMode::HalfMinute));
    EXPECT_EQ(tileKeys(m_model.Snapshot()), "AAA Bank/bob");
    m_model.Search("");
    EXPECT_EQ(tileKeys(m_model.Snapshot()), "AAA Bank/bob");
}

TEST_F(AccountsModelTest, TheSelectionFollowsItsAccountOrIsCleared)
{
    m_model.SetPageSize(4);
    m_model.SetAccounts(MakeList({{"Cloud", "console"}, {"Mail", "me"}, {"Web", "shop"}}));
    m_model.SetSelectedTile(3);
    ASSERT_EQ(m_model.SelectedAccount()->account.issuer, std::string("Web"));

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int tile; // where the selection is afterwards, 0 for none
    };
    // The steps share one model, so each starts from the state the one before it left. Web/shop
    // begins as tile 3, becomes tile 1 alone in the results, 3 again, 4 once A/a is listed, and 2
    // when only Mail and Web remain. A search that hides it clears the selection, and clearing the
    // search does not bring it back.
    const Step steps[] = {
        {"search", [&] { m_model.Search("web"); }, 1},
        {"clear the search", [&] { m_model.Search(""); }, 3},
        {"an account listed before it",
         [&] {
             m_model.ApplyListing(
                 MakeList({{"Cloud", "console"}, {"Mail", "me"}, {"Web", "shop"}, {"A", "a"}}),
                 RefreshMode::HalfMinute);
         },
         4},
        {"a full reload",
         [&] {
             m_model.SetAccounts(MakeList({{"Web", "shop"}, {"Mail", "me"}}));
         },
         2},
        {"a search that hides it", [&] { m_model.Search("mail"); }, 0},
        {"the search cleared again", [&] { m_model.Search(""); }, 0},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(m_model.Snapshot().selectedTile, step.tile) << step.what;
        EXPECT_EQ(m_model.SelectedTile(), step.tile) << step.what;
        EXPECT_EQ(m_model.SelectedAccount().has_value(), step.tile != 0) << step.what;
    }
}

TEST_F(AccountsModelTest, AFailedReloadTurnsTheNextPeriodicRefreshIntoAReload)
{
    EXPECT_EQ(m_model.RefreshToRun(RefreshMode::HalfMinute), RefreshMode::HalfMinute);
    // While the flag is set, both periodic modes turn into Reload. SetAccounts clears it, as the
    // last check shows without a call to SetReloadNeeded(false).
    m_model.SetReloadNeeded(true);
    EXPECT_EQ(m_model.RefreshToRun(RefreshMode::HalfMinute), RefreshMode::Reload);
    EXPECT_EQ(m_model.RefreshToRun(RefreshMode::FullMinute), RefreshMode::Reload);
    m_model.SetAccounts(MakeList({{"A", "a"}}));
    EXPECT_EQ(m_model.RefreshToRun(RefreshMode::FullMinute), RefreshMode::FullMinute);
}

TEST_F(AccountsModelTest, AFetchedEventCodeIsGuardedThenSettles)
{
    // The fields after the code are period, digits, touch required and event-based. This account
    // is event-based and starts without a code.
    m_model.SetAccounts(MakeList({{"E", "event", "", 30, 6, false, true}}));
    m_model.SetPageSize(4);
    m_model.StoreFetchedCode("event", "E", "123456", AccountsModel::FetchKind::EventCode, false, kStep);
    std::optional<TileAccount> tile = m_model.AccountOfTile(1);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(HasFreshEventCode(tile->account));
    EXPECT_STREQ(tile->account.code, "123456");

    // The bound is inclusive, so the loop runs kEventCodeGuardSeconds + 1 times. The guard still
    // holds after kEventCodeGuardSeconds ticks and ends with one more tick.
    for (int second = 0; second <= kEventCodeGuardSeconds; ++second) {
        EXPECT_TRUE(m_model.SettleExpiredEventCodes().isEmpty());
        m_model.TickEventCodeGuards();
    }
    EXPECT_EQ(m_model.SettleExpiredEventCodes(), QList<int>{1});
    tile = m_model.AccountOfTile(1);
    EXPECT_EQ(tile->account.eventCodeState, kEventCodeNone);
    EXPECT_STREQ(tile->account.code, "123456");
}

TEST_F(AccountsModelTest, AFetchFromTheSearchResultsReachesTheFullListToo)
{
    m_model.SetAccounts(MakeList({{"A", "a", "", 30, 6, true}, {"T", "touch", "", 30, 6, true}}));
    m_model.Search("touch");
    // The account is found by name and issuer, not by tile: it is tile 1 in the results and tile 2
    // in the full list. The true marks the code as that of the next step, which shows later as
    // nextPeriodCode 1.
    m_model.StoreFetchedCode("touch", "T", "777888", AccountsModel::FetchKind::TouchCode, true, kStep + 27);
    EXPECT_STREQ(m_model.AccountOfTile(1)->account.code, "777888");
    m_model.Search("");
    const std::optional<TileAccount> full = m_model.AccountOfTile(2);
    EXPECT_STREQ(full->account.code, "777888");
    EXPECT_EQ(full->account.nextPeriodCode, 1);
    EXPECT_STREQ(m_model.AccountOfTile(1)->account.code, "");
}

// Whether the hotkey may type the code the page holds, for every kind of account.
TEST_F(AccountsModelTest, ACodeIsCurrentOnlyInItsOwnTimeStepAndAnEventCodeOnlyUntilTyped)
{
    using Kind = AccountsModel::FetchKind;
    struct Case
    {
        const char* name;
        AccountFields account;
        std::function<void(AccountsModel&)> before; // what happened to the code
        std::int64_t now;
        bool current;
    };
    // Builds the action that tells the model when the accounts were listed; at is captured by copy
    // because the action runs after this call has ended. The code itself comes from the case's
    // account fields.
    const auto listedAt = [](std::int64_t at) {
        return [at](AccountsModel& model) { model.MarkListed(RefreshMode::FullMinute, at); };
    };
    const auto fetched = [](const char* name, const char* issuer, Kind kind, bool next, std::int64_t at) {
        return [=](AccountsModel& model) { model.StoreFetchedCode(name, issuer, "246810", kind, next, at); };
    };
    // Steps of 30 seconds begin at kStep and kStep + 30. A code listed at kStep + 2 is therefore
    // current at kStep + 29 and old at kStep + 30. One fetched at kStep + 27 for the next step is
    // not current at kStep + 28 but is at kStep + 45. With a period of 60 the step runs on to
    // kStep + 59. An event code has no step, so an hour changes nothing.
    const Case cases[] = {
        {"listed, same step", {"A", "a", "111111"}, listedAt(kStep + 2), kStep + 29, true},
        {"listed, next step", {"A", "a", "111111"}, listedAt(kStep + 2), kStep + 30, false},
        {"listed, no code", {"A", "a", ""}, listedAt(kStep + 2), kStep + 3, false},
        {"touch, same step",
         {"T", "t", "", 30, 6, true},
         fetched("t", "T", Kind::TouchCode, false, kStep + 3),
         kStep + 29,
         true},
        // Refreshes held back (another page shown) leave the code in place: it is still old.
        {"touch, a step later",
         {"T", "t", "", 30, 6, true},
         fetched("t", "T", Kind::TouchCode, false, kStep + 3),
         kStep + 31,
         false},
        {"touch, long after",
         {"T", "t", "", 30, 6, true},
         fetched("t", "T", Kind::TouchCode, false, kStep + 3),
         kStep + 3600,
         false},
        {"touch for the next step, still before it",
         {"T", "t", "", 30, 6, true},
         fetched("t", "T", Kind::TouchCode, true, kStep + 27),
         kStep + 28,
         false},
        {"touch for the next step, in it",
         {"T", "t", "", 30, 6, true},
         fetched("t", "T", Kind::TouchCode, true, kStep + 27),
         kStep + 45,
         true},
        {"touch, sixty seconds",
         {"T", "t", "", 60, 6, true},
         fetched("t", "T", Kind::TouchCode, false, kStep + 3),
         kStep + 59,
         true},
        {"touch, never fetched", {"T", "t", "", 30, 6, true}, listedAt(kStep), kStep + 1, false},
        {"event, fetched",
         {"E", "e", "", 30, 6, false, true},
         fetched("e", "E", Kind::EventCode, false, kStep),
         kStep + 3600,
         true},
        {"event, typed",
         {"E", "e", "", 30, 6, false, true},
         [](AccountsModel& model) {
             model.StoreFetchedCode("e", "E", "246810", Kind::EventCode, false, kStep);
             model.MarkCodeTyped("e", "E");
         },
         kStep + 1,
         false},
        {"event, fetched again after typing",
         {"E", "e", "", 30, 6, false, true},
         [](AccountsModel& model) {
             model.StoreFetchedCode("e", "E", "246810", Kind::EventCode, false, kStep);
             model.MarkCodeTyped("e", "E");
             model.StoreFetchedCode("e", "E", "135791", Kind::EventCode, false, kStep + 5);
         },
         kStep + 6,
         true},
        {"event, never fetched", {"E", "e", "", 30, 6, false, true}, listedAt(kStep), kStep + 1, false},
    };
    for (const Case& c : cases) {
        AccountsModel model;
        model.SetAccounts(MakeList({c.account}));
        c.before(model);
        const std::optional<TileAccount> tile = [&] {
            model.SetPageSize(4);
            return model.AccountOfTile(1);
        }();
        ASSERT_TRUE(tile) << c.name;
        EXPECT_EQ(model.CodeIsCurrent(tile->account, c.now), c.current) << c.name;
    }
}

TEST_F(AccountsModelTest, AnAccountOverwrittenElsewhereWithOtherSettingsIsTakenFromTheListing)
{
    struct Case
    {
        const char* name;
        AccountFields before;
        AccountFields after;
    };
    // In each case the issuer and name stay the same and a setting changes. The model has to take
    // the account as listed, including an empty code, and not carry "111111" over to an account
    // that now needs a touch.
    const Case cases[] = {
        {"touch added", {"M", "me", "111111"}, {"M", "me", "", 30, 6, true}},
        {"touch taken away", {"M", "me", "", 30, 6, true}, {"M", "me", "222222"}},
        {"made event-based", {"M", "me", "111111"}, {"M", "me", "", 30, 6, false, true}},
        {"other period", {"M", "me", "111111"}, {"M", "me", "333333", 60}},
        {"other digits", {"M", "me", "111111"}, {"M", "me", "44444444", 30, 8}},
    };
    for (const Case& c : cases) {
        AccountsModel model;
        model.SetAccounts(MakeList({c.before, {"Other", "x", "555555"}}));
        model.SetPageSize(4);
        // Changed settings count as a change of the list even though the pairs are the same; a
        // listing with new codes alone returns false.
        EXPECT_TRUE(
            model.ApplyListing(MakeList({c.after, {"Other", "x", "666666"}}), RefreshMode::FullMinute))
            << c.name;
        const TotpAccount& shown = model.AccountOfTile(1)->account;
        const TotpAccount expected = MakeAccount(c.after);
        EXPECT_EQ(shown.isTotp, expected.isTotp) << c.name;
        EXPECT_EQ(shown.touchRequired, expected.touchRequired) << c.name;
        EXPECT_EQ(shown.period, expected.period) << c.name;
        EXPECT_EQ(shown.digits, expected.digits) << c.name;
        EXPECT_STREQ(shown.code, expected.code) << c.name;
        EXPECT_EQ(model.ListedSettings("me", "M")->touchRequired, expected.touchRequired) << c.name;
    }
}

TEST_F(AccountsModelTest, ARefreshThatBringsNoListingEndsTheNextStepMark)
{
    // Two ways for a boundary to pass without a listing: the refresh brought none, or it was
    // postponed and later taken.
    const std::function<void(AccountsModel&)> misses[] = {
        [](AccountsModel& model) { model.ListingMissed(RefreshMode::HalfMinute); },
        [](AccountsModel& model) {
            model.PostponeRefresh(RefreshMode::HalfMinute);
            model.TakePostponedRefresh();
        },
    };
    for (const auto& miss : misses) {
        AccountsModel model;
        model.SetAccounts(MakeList({{"T", "touch", "", 30, 6, true}}));
        model.SetPageSize(4);
        // Three seconds before the boundary: the key gives the next step's code.
        model.StoreFetchedCode("touch", "T", "777888", AccountsModel::FetchKind::TouchCode, true, kStep + 27);
        miss(model); // the boundary at kStep + 30 passes without a listing
        // The mark goes from 1 to 0 when the step begins, while the digits stay: from kStep + 30
        // the code for the next step is the code of the current one.
        EXPECT_EQ(model.AccountOfTile(1)->account.nextPeriodCode, 0);
        EXPECT_STREQ(model.AccountOfTile(1)->account.code, "777888") << "it is the code of the step begun";

        // The listing of the step after that must not keep the code.
        model.ApplyListing(MakeList({{"T", "touch", "", 30, 6, true}}), RefreshMode::HalfMinute);
        EXPECT_STREQ(model.AccountOfTile(1)->account.code, "");
    }
    // A reload that was asked for outside a boundary ends nothing.
    m_model.SetAccounts(MakeList({{"T", "touch", "", 30, 6, true}}));
    m_model.SetPageSize(4);
    m_model.StoreFetchedCode("touch", "T", "777888", AccountsModel::FetchKind::TouchCode, true, kStep + 27);
    m_model.ListingMissed(RefreshMode::Reload);
    EXPECT_EQ(m_model.AccountOfTile(1)->account.nextPeriodCode, 1);
}

// Tiles are numbered from 1. With two accounts at four a page, tile 3 is on the page but holds no
// account, while 0 and 5 are off the page; each gives an empty optional.
TEST_F(AccountsModelTest, AccountOfTileIsEmptyBeyondTheShownAccounts)
{
    m_model.SetAccounts(MakeList({{"A", "a"}, {"B", "b"}}));
    m_model.SetPageSize(4);
    EXPECT_TRUE(m_model.AccountOfTile(2));
    EXPECT_FALSE(m_model.AccountOfTile(3));
    EXPECT_FALSE(m_model.AccountOfTile(0));
    EXPECT_FALSE(m_model.AccountOfTile(5));
}

TEST_F(AccountsModelTest, PostponedRefreshesCollapseAndAMinuteIsNeverDowngraded)
{
    struct Case
    {
        std::vector<RefreshMode> due;
        std::optional<RefreshMode> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{RefreshMode::HalfMinute}, RefreshMode::HalfMinute},
        {{RefreshMode::HalfMinute, RefreshMode::FullMinute, RefreshMode::HalfMinute},
         RefreshMode::FullMinute},
        {{RefreshMode::FullMinute, RefreshMode::HalfMinute}, RefreshMode::FullMinute},
    };
    // The cases share m_model, which works because taking the postponed refresh also empties it;
    // the second take in each round checks that. FullMinute wins in either order, since a
    // half-minute refresh would leave 60-second accounts with their old codes.
    for (const Case& c : cases) {
        for (RefreshMode mode : c.due) {
            m_model.PostponeRefresh(mode);
        }
        EXPECT_EQ(m_model.TakePostponedRefresh(), c.expected);
        EXPECT_EQ(m_model.TakePostponedRefresh(), std::nullopt);
    }
}

// True means that nothing was waiting and this request now does; false means that it joined the
// one already waiting. HalfMinute grows to Reload, and the later FullMinute does not shrink it.
// Once it is taken, the next offer returns true again.
TEST_F(AccountsModelTest, OneDeferredRefreshWaitsAndGrowsToCoverLaterRequests)
{
    EXPECT_TRUE(m_model.OfferDeferredRefresh(RefreshMode::HalfMinute));
    EXPECT_FALSE(m_model.OfferDeferredRefresh(RefreshMode::HalfMinute));
    EXPECT_FALSE(m_model.OfferDeferredRefresh(RefreshMode::Reload));
    EXPECT_FALSE(m_model.OfferDeferredRefresh(RefreshMode::FullMinute));
    EXPECT_EQ(m_model.TakeDeferredRefresh(), RefreshMode::Reload);
    EXPECT_TRUE(m_model.OfferDeferredRefresh(RefreshMode::HalfMinute));
}

TEST_F(AccountsModelTest, ClearEmptiesBothListsAndShowsTheFullList)
{
    m_model.SetAccounts(tenAccounts());
    m_model.SetPageSize(4);
    m_model.Search("a");
    m_model.Clear();
    const PageSnapshot snapshot = m_model.Snapshot();
    EXPECT_EQ(snapshot.mode, ViewMode::AllAccounts);
    EXPECT_EQ(snapshot.accountCount, 0);
    EXPECT_EQ(snapshot.view.page, 0);
    EXPECT_TRUE(snapshot.tiles.isEmpty());
}

// Worker threads store codes and tick while the user-interface thread searches and pages.
TEST_F(AccountsModelTest, ConcurrentUseKeepsTheListsConsistent)
{
    m_model.SetAccounts(tenAccounts());
    m_model.SetPageSize(4);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done) {
            m_model.StoreFetchedCode("3", "D", "123456", AccountsModel::FetchKind::EventCode, false, kStep);
            // The listing holds the same ten accounts each time, so the worker changes codes and
            // states but not the count, and the final check can expect 10.
            m_model.ApplyListing(tenAccounts(), RefreshMode::FullMinute);
            m_model.TickEventCodeGuards();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        m_model.Search(i % 2 ? "d" : "");
        // Both values compared below come from one snapshot. With separate calls the worker could
        // change the model in between, and the comparison would prove nothing.
        const PageSnapshot snapshot = m_model.Snapshot();
        ASSERT_LE(snapshot.view.shownTiles, 4);
        ASSERT_EQ(snapshot.tiles.size(), snapshot.view.shownTiles);
        m_model.SettleExpiredEventCodes();
    }
    done = true;
    worker.join();
    EXPECT_EQ(m_model.AccountCount(), 10);
}

} // namespace
