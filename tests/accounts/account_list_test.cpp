/*
 * Tests the operations on account lists: sorting, adding, removing, filtering, comparing, and
 * keeping codes and their marks current as time passes. Several tests walk a table of cases, build
 * their lists with MakeList and compare the outcome as a Keys string or by its codes. In the
 * refresh tests one list is what the page holds and the other is a new listing; the RefreshMode
 * decides which accounts' codes are due for replacement.
 */
#include "account_fixture.h"
#include "accounts/account_list.h"
#include "accounts/code_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SortAccounts, OrdersByIssuerThenNameWithoutRegardToCase)
{
    struct Case
    {
        TotpAccountList list;
        std::string expected;
    };
    // In the first case the folded keys are "bx", "ay" and "ax", which gives ax, ay, bx, while the
    // records keep their own capitals. In the last one ß comes after z, so sorting does not expand
    // it to "ss", which would put it before z.
    const Case cases[] = {
        {MakeList({{"b", "x"}, {"A", "y"}, {"a", "x"}}), "a/x A/y b/x"},
        // The key is issuer and name run together, so "ab"+"c" sorts before "a"+"bd".
        {MakeList({{"a", "bd"}, {"ab", "c"}}), "ab/c a/bd"},
        // Equal keys keep their order.
        {MakeList({{"GitHub", "me"}, {"github", "ME"}, {"GITHUB", "Me"}}), "GitHub/me github/ME GITHUB/Me"},
        {MakeList({{"", "zeta"}, {"", "Alpha"}}), "/Alpha /zeta"},
        // Non-ASCII letters compare without regard to case too (by code point after folding).
        {MakeList({{"Über", "b"}, {"über", "a"}, {"Zoo", "a"}}), "Zoo/a über/a Über/b"},
        // The same names the tool's order is tested with (tests/cli), in the same order.
        {MakeList({{"", "é"}, {"", "Ä"}, {"", "ß"}, {"", "z"}, {"", "E"}, {"", "ä"}}), "/E /z /ß /Ä /ä /é"},
    };
    for (const Case& c : cases) {
        // SortAccounts works in place and the cases are const, so it gets a copy.
        TotpAccountList list = c.list;
        SortAccounts(list);
        EXPECT_EQ(Keys(list), c.expected);
    }
}

TEST(PutAccount, ReplacesTheSamePairAndAppendsANewOne)
{
    TotpAccountList list = MakeList({{"A", "one", "111111"}, {"B", "two"}});

    // PutAccount returns true for a replacement as well as for an addition; the unchanged count
    // and the new code in place 0 tell that this was a replacement.
    ASSERT_TRUE(PutAccount(list, MakeAccount({"A", "one", "222222"})));
    EXPECT_EQ(list.count, 2);
    EXPECT_STREQ(list.accounts[0].code, "222222");

    // The pair is compared byte for byte: another case is another account.
    ASSERT_TRUE(PutAccount(list, MakeAccount({"a", "one"})));
    // A new account goes to the end, not to its sorted place: in sorted order a/one would come
    // before B/two.
    EXPECT_EQ(Keys(list), "A/one B/two a/one");
}

TEST(PutAccount, RefusesANewAccountWhenTheListIsFullButStillReplaces)
{
    TotpAccountList list{};
    // Distinct names keep a call from replacing an earlier record, so the list ends exactly full,
    // with "n7" at index 7 for the check below.
    for (int i = 0; i < kMaxTotpAccounts; ++i) {
        ASSERT_TRUE(PutAccount(list, MakeAccount({"I", "n" + std::to_string(i)})));
    }
    EXPECT_FALSE(PutAccount(list, MakeAccount({"I", "extra"})));
    EXPECT_EQ(list.count, kMaxTotpAccounts);
    // Replacing needs no free place, so a full list must not be refused before the pair has been
    // looked for.
    EXPECT_TRUE(PutAccount(list, MakeAccount({"I", "n7", "123456"})));
    EXPECT_STREQ(list.accounts[7].code, "123456");
}

TEST(RemoveAccount, ClosesTheGapAndZeroesTheFreedPlace)
{
    struct Case
    {
        std::string issuer;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"A", "1", "B/2 C/3"},     {"B", "2", "A/1 C/3"},
        {"C", "3", "A/1 B/2"},     {"B", "3", "A/1 B/2 C/3"}, // no such pair
        {"b", "2", "A/1 B/2 C/3"},                            // pairs compare with case
    };
    for (const Case& c : cases) {
        TotpAccountList list = MakeList({{"A", "1"}, {"B", "2"}, {"C", "3"}});
        // RemoveAccount takes the name first and the issuer second, the reverse of the Case fields
        // and of Keys.
        RemoveAccount(list, c.name.c_str(), c.issuer.c_str());
        EXPECT_EQ(Keys(list), c.expected) << c.issuer << "/" << c.name;
        const TotpAccount empty{};
        // The place just past the last record is index 2 after a removal and index 3 when no pair
        // matched. It is compared as raw bytes, so text left over from a moved or removed record
        // fails the test even though the count hides it.
        EXPECT_EQ(std::memcmp(&list.accounts[list.count], &empty, sizeof empty), 0);
    }
}

TEST(FilterAccounts, MatchesIssuerParenNameAnywhereWithoutRegardToCase)
{
    const TotpAccountList source = MakeList(
        {{"GitHub", "alice"}, {"Google", "Alice.Smith"}, {"", "solo"}, {"GitLab", "bob"}, {"straße", "x"}});
    struct Case
    {
        QString text;
        std::string expected;
    };
    // The searched text is issuer, parenthesis, name, parenthesis, as in "GitHub(alice)". So
    // "(ALICE)" misses Alice.Smith, whose name goes on after "Alice", and an empty text matches
    // every record. "STRASSE" finds "straße": unlike the sort, the filter treats ß as two letters.
    const Case cases[] = {
        {"git", "GitHub/alice GitLab/bob"},
        {"ALICE", "GitHub/alice Google/Alice.Smith"},
        // An opening parenthesis and a name in capitals finds that name under any issuer.
        {"(ALICE", "GitHub/alice Google/Alice.Smith"},
        {"(ALICE)", "GitHub/alice"},
        // Ending in an opening parenthesis finds the issuers that end with the text before it.
        {"hub(", "GitHub/alice"},
        {"(solo)", "/solo"},
        {"nothing", ""},
        {"", "GitHub/alice Google/Alice.Smith /solo GitLab/bob straße/x"},
        {"STRASSE", "straße/x"},
    };
    for (const Case& c : cases) {
        // The stale record shows that FilterAccounts replaces what the result list held; for
        // "nothing" the list must end up empty.
        TotpAccountList results = MakeList({{"stale", "entry"}});
        FilterAccounts(source, c.text, results);
        EXPECT_EQ(Keys(results), c.expected) << c.text.toStdString();
    }
}

TEST(ApplyListingCodes, HalfMinuteRenewsOnlyThirtySecondAccountsAndFullMinuteEveryTimeBasedOne)
{
    // The four records cover the kinds a refresh tells apart: a 30-second period, a 60-second
    // period, an event-based code and a code obtained by touch.
    const TotpAccountList stored = MakeList({
        {"A", "thirty", "111111", 30},
        {"B", "sixty", "222222", 60},
        {"C", "event", "333333", 30, 6, false, true},
        {"D", "touch", "444444", 30, 6, true},
    });
    // The listing gives codes only for time-based accounts without touch.
    const TotpAccountList listed = MakeList({
        {"A", "thirty", "555555", 30},
        {"B", "sixty", "666666", 60},
        {"C", "event", "", 30, 6, false, true},
        {"D", "touch", "", 30, 6, true},
    });
    struct Case
    {
        RefreshMode mode;
        const char* expected[4];
    };
    // At a half minute B keeps 222222, because its 60-second step is still running; at a full
    // minute it takes 666666. In both modes C keeps its event code although the listing has none,
    // and D, which has no next-step mark, loses its code to the listing's empty one.
    const Case cases[] = {
        {RefreshMode::HalfMinute, {"555555", "222222", "333333", ""}},
        {RefreshMode::FullMinute, {"555555", "666666", "333333", ""}},
    };
    for (const Case& c : cases) {
        TotpAccountList list = stored;
        ApplyListingCodes(list, listed, c.mode);
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(list.accounts[i].code, c.expected[i]) << static_cast<int>(c.mode) << " record " << i;
        }
    }
}

TEST(ApplyListingCodes, ACodeForTheNextStepSurvivesOneRefresh)
{
    TotpAccountList list = MakeList({{"T", "touch", "", 30, 6, true}});
    // The mark says that the code already belongs to the coming step, so the refresh at that
    // step's start must not discard it.
    list.accounts[0].nextPeriodCode = 1;
    std::strcpy(list.accounts[0].code, "987654");
    const TotpAccountList listed = MakeList({{"T", "touch", "", 30, 6, true}});

    ApplyListingCodes(list, listed, RefreshMode::HalfMinute);
    EXPECT_STREQ(list.accounts[0].code, "987654");
    // The first refresh uses the mark up. The second, with the same empty listing, therefore
    // clears the code.
    EXPECT_EQ(list.accounts[0].nextPeriodCode, 0);

    ApplyListingCodes(list, listed, RefreshMode::HalfMinute);
    EXPECT_STREQ(list.accounts[0].code, "");
    // With its code gone, the touch account counts as masked again.
    EXPECT_TRUE(IsMasked(list.accounts[0]));
}

TEST(ApplyListingCodes, AccountsMissingFromTheStoredListAreNotAdded)
{
    TotpAccountList list = MakeList({{"A", "a", "111111"}});
    // ApplyListingCodes only updates pairs the list already holds, so New/n is passed over. Taking
    // in new accounts is the work of FollowListing.
    ApplyListingCodes(list, MakeList({{"A", "a", "222222"}, {"New", "n", "333333"}}),
                      RefreshMode::FullMinute);
    EXPECT_EQ(Keys(list), "A/a");
    EXPECT_STREQ(list.accounts[0].code, "222222");
}

TEST(SameAccounts, ComparesTheSetOfAccountsAndEveryListedSettingButNotTheCodes)
{
    struct Case
    {
        TotpAccountList a;
        TotpAccountList b;
        bool same;
    };
    // AccountFields has no algorithm and MakeAccount sets SHA-1, so this record is changed by
    // hand.
    TotpAccountList sha256 = MakeList({{"A", "a"}});
    sha256.accounts[0].algorithm = kAlgorithmSha256;
    // The cases that must differ cover touch, period, digits, type, algorithm, count, name and the
    // issuer's letter case. The event-based one differs in its period too, since MakeAccount
    // stores 1 there. The extra account appears once on each side, because looking up the records
    // of one list in the other would miss one direction. The reordered pair shows that neither
    // order nor codes count.
    const Case cases[] = {
        // An account overwritten elsewhere keeps its name and issuer but not its settings.
        {MakeList({{"A", "a"}}), MakeList({{"A", "a", "", 30, 6, true}}), false},
        {MakeList({{"A", "a", "111111"}}), MakeList({{"A", "a", "222222", 60}}), false},
        {MakeList({{"A", "a"}}), MakeList({{"A", "a", "", 30, 8}}), false},
        {MakeList({{"A", "a"}}), MakeList({{"A", "a", "", 30, 6, false, true}}), false},
        {MakeList({{"A", "a"}}), sha256, false},
        {MakeList({{"A", "a", "111111"}, {"B", "b"}}), MakeList({{"B", "b"}, {"A", "a", "222222"}}), true},
        {MakeList({{"A", "a"}}), MakeList({{"A", "a"}, {"B", "b"}}), false},
        {MakeList({{"A", "a"}, {"B", "b"}}), MakeList({{"A", "a"}}), false},
        {MakeList({{"A", "a"}}), MakeList({{"A", "b"}}), false},
        {MakeList({{"A", "a"}}), MakeList({{"a", "a"}}), false},
        {MakeList({}), MakeList({}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameAccounts(c.a, c.b), c.same) << Keys(c.a) << " vs " << Keys(c.b);
    }
}

TEST(FollowListing, TakesTheKeysAccountsKeepingThePagesMarksOfThoseThatStay)
{
    // A stays with an ordinary code, C stays with a marked one, and D is absent from the new
    // listing.
    TotpAccountList stored =
        MakeList({{"A", "a", "111111"}, {"C", "c", "", 30, 6, true}, {"D", "gone", "444444"}});
    // A code fetched for the next step stays through one refresh.
    std::strcpy(stored.accounts[1].code, "333333");
    stored.accounts[1].nextPeriodCode = 1;
    const TotpAccountList listed =
        MakeList({{"C", "c", "", 30, 6, true}, {"B", "new", "555555", 60}, {"A", "a", "666666"}});

    TotpAccountList followed{};
    FollowListing(stored, listed, RefreshMode::HalfMinute, followed);
    // D/gone is dropped and B/new taken in. The result is sorted, although the listing came in the
    // order C, B, A.
    EXPECT_EQ(Keys(followed), "A/a B/new C/c");
    EXPECT_STREQ(followed.accounts[0].code, "666666");
    // A new 60-second account comes with the listing's code, even at a half minute.
    EXPECT_STREQ(followed.accounts[1].code, "555555");
    // C's marked code outlives the listing's empty one and its mark is used up, just as with
    // ApplyListingCodes.
    EXPECT_STREQ(followed.accounts[2].code, "333333");
    EXPECT_EQ(followed.accounts[2].nextPeriodCode, 0);
}

TEST(FollowListing, AnAccountOverwrittenWithOtherSettingsTakesTheListingsRecordAndCode)
{
    // A touch account whose fetched code waits for the next step, overwritten elsewhere as an
    // account without touch: the old code and its mark belong to the old account.
    TotpAccountList stored =
        MakeList({{"T", "t", "333333", 30, 6, true}, {"E", "e", "444444", 30, 6, false, true}});
    // Both stored records carry marks that would normally protect their codes: a next-step mark on
    // T, a fresh event code on E.
    stored.accounts[0].nextPeriodCode = 1;
    stored.accounts[1].eventCodeState = kEventCodeFresh;
    stored.accounts[1].eventCodeGuard = kEventCodeGuardSeconds;
    // The pairs are the same but the settings are not: T no longer needs touch, and E has turned
    // from event-based to time-based with touch.
    const TotpAccountList listed =
        MakeList({{"T", "t", "777777", 30, 6, false}, {"E", "e", "", 30, 6, true}});

    TotpAccountList followed{};
    FollowListing(stored, listed, RefreshMode::HalfMinute, followed);
    // The checks below go by index, so a wrong order ends the test here; E/e sorts before T/t.
    ASSERT_EQ(Keys(followed), "E/e T/t");
    const TotpAccount& event = followed.accounts[0];
    EXPECT_EQ(event.isTotp, 1) << "the record is the listing's";
    EXPECT_EQ(event.touchRequired, 1);
    EXPECT_STREQ(event.code, "");
    // The old event code's state must not pass to the new account, which would otherwise show a
    // state without a code.
    EXPECT_EQ(event.eventCodeState, kEventCodeNone);
    const TotpAccount& time = followed.accounts[1];
    EXPECT_EQ(time.touchRequired, 0);
    // The mark would have kept 333333 through this refresh; since the settings differ, the
    // listing's 777777 is taken at once.
    EXPECT_STREQ(time.code, "777777");
    EXPECT_EQ(time.nextPeriodCode, 0);
}

TEST(FollowListing, AnAccountThatStaysWithALongerPeriodKeepsItsCodeAtAHalfMinute)
{
    const TotpAccountList stored = MakeList({{"S", "sixty", "111111", 60}});
    // N is new, so the stored list and the listing differ, while S keeps all its settings and only
    // its code is different.
    const TotpAccountList listed = MakeList({{"S", "sixty", "222222", 60}, {"N", "new", "333333"}});
    TotpAccountList followed{};
    FollowListing(stored, listed, RefreshMode::HalfMinute, followed);
    EXPECT_EQ(Keys(followed), "N/new S/sixty");
    // The 60-second step is still running at a half minute, so 111111 stays. In the first
    // FollowListing test B, also a 60-second account, took the listing's code because it had no
    // stored one to keep.
    EXPECT_STREQ(followed.accounts[1].code, "111111");
}

TEST(EndNextStepMarks, ABoundaryWithoutAListingEndsTheMarksOfTheAccountsItCovers)
{
    struct Case
    {
        RefreshMode mode;
        int thirtyMark; // the 30-second account's mark afterwards
        int sixtyMark;
    };
    // A half minute ends a step only for the 30-second account, so the 60-second one keeps its
    // mark; a full minute or a reload ends both.
    const Case cases[] = {
        {RefreshMode::HalfMinute, 0, 1},
        {RefreshMode::FullMinute, 0, 0},
        {RefreshMode::Reload, 0, 0},
    };
    for (const Case& c : cases) {
        TotpAccountList list =
            MakeList({{"T", "thirty", "111111", 30, 6, true}, {"S", "sixty", "222222", 60, 6, true}});
        list.accounts[0].nextPeriodCode = 1;
        list.accounts[1].nextPeriodCode = 1;
        // No listing is passed: the function ends marks by mode and period alone.
        EndNextStepMarks(list, c.mode);
        EXPECT_EQ(list.accounts[0].nextPeriodCode, c.thirtyMark) << static_cast<int>(c.mode);
        EXPECT_EQ(list.accounts[1].nextPeriodCode, c.sixtyMark) << static_cast<int>(c.mode);
        EXPECT_STREQ(list.accounts[0].code, "111111") << "the code is the new step's: it stays";

        // The next listing then replaces the code instead of keeping it into another step.
        ApplyListingCodes(list, MakeList({{"T", "thirty", "", 30, 6, true}, {"S", "sixty", "", 60, 6, true}}),
                          RefreshMode::FullMinute);
        // With its mark already 0, the 30-second account takes the listing's empty code at once. A
        // mark still at 1 would have carried 111111 through this refresh, into a step it does not
        // belong to.
        EXPECT_STREQ(list.accounts[0].code, "") << static_cast<int>(c.mode);
    }
}

TEST(TickEventCodeGuards, AFreshEventCodeExpiresAfterItsGuardRunsOut)
{
    TotpAccountList list = MakeList({{"E", "event", "123456", 30, 6, false, true}, {"T", "time", "654321"}});
    list.accounts[0].eventCodeState = kEventCodeFresh;
    list.accounts[0].eventCodeGuard = kEventCodeGuardSeconds;
    list.accounts[1].eventCodeState = kEventCodeFresh; // not event-based: left alone

    int ticks = 0;
    // The limit of 100 turns a code that never expires into a failed count below instead of an
    // endless loop.
    while (list.accounts[0].eventCodeState == kEventCodeFresh && ticks < 100) {
        TickEventCodeGuards(list);
        ++ticks;
    }
    // The code stays fresh for as many ticks as the guard has seconds and expires on the one
    // after: a guard of 5 would take 6 ticks.
    EXPECT_EQ(ticks, kEventCodeGuardSeconds + 1);
    EXPECT_EQ(list.accounts[0].eventCodeState, kEventCodeExpired);
    // Expiry changes the state only; the digits stay in the record.
    EXPECT_STREQ(list.accounts[0].code, "123456");
    EXPECT_EQ(list.accounts[1].eventCodeState, kEventCodeFresh);
}

} // namespace
