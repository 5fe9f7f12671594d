/*
 * Checks how an account becomes what a tile shows: the code split in two groups, asterisks for a
 * code not yet there, the icon, and whether and how far the countdown has turned. The functions
 * under test take plain values or an account built by MakeAccount, so no page or key takes part.
 * The first two tests run tables of cases, and no state passes from one case to the next.
 */
#include "account_fixture.h"
#include "accounts/code_display.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupCode, SplitsTheCodeIntoTwoGroups)
{
    struct Case
    {
        QString code;
        int digits;
        QString expected;
    };
    // The first group is half the digit count rounded up, so 7 digits split 4 and 3, and 5 split 3
    // and 2. A code that ends with its first group, such as "123" of 6, gets no trailing space.
    const Case cases[] = {
        {"123456", 6, "123 456"}, {"12345678", 8, "1234 5678"},
        {"012345", 6, "012 345"}, {"1234567", 7, "1234 567"},
        {"12345", 5, "123 45"},   {"1234567890", 10, "12345 67890"},
        {"1234", 4, "12 34"},     {"", 6, ""},
        {"123", 6, "123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupCode(c.code, c.digits), c.expected) << c.code.toStdString();
    }
}

TEST(AccountCodeState, FollowsTouchEventAndCode)
{
    struct Case
    {
        const char* what;
        AccountFields fields;
        bool needsTouch;
        bool masked;
        TileIcon icon;
        bool countdown;
        QString shown;
    };
    // The mask follows the digit count: 8 digits give "**** ****". A fetched code ends the need
    // for touch, except on an event account, which keeps both that need and its Refresh icon. The
    // countdown runs only where a code is present and the account is not event-based.
    const Case cases[] = {
        {"time-based", {"I", "n", "123456"}, false, false, TileIcon::None, true, "123 456"},
        {"time-based, 8 digits",
         {"I", "n", "12345678", 30, 8},
         false,
         false,
         TileIcon::None,
         true,
         "1234 5678"},
        {"touch, no code", {"I", "n", "", 30, 6, true}, true, true, TileIcon::Touch, false, "*** ***"},
        {"touch, 8 digits", {"I", "n", "", 30, 8, true}, true, true, TileIcon::Touch, false, "**** ****"},
        {"touch, code fetched",
         {"I", "n", "654321", 30, 6, true},
         false,
         false,
         TileIcon::None,
         true,
         "654 321"},
        {"event, no code",
         {"I", "n", "", 30, 6, false, true},
         false,
         true,
         TileIcon::Refresh,
         false,
         "*** ***"},
        {"event, code",
         {"I", "n", "111222", 30, 6, false, true},
         false,
         false,
         TileIcon::Refresh,
         false,
         "111 222"},
        {"event with touch",
         {"I", "n", "111222", 30, 6, true, true},
         true,
         false,
         TileIcon::Refresh,
         false,
         "111 222"},
    };
    for (const Case& c : cases) {
        const TotpAccount account = MakeAccount(c.fields);
        EXPECT_EQ(NeedsTouch(account), c.needsTouch) << c.what;
        EXPECT_EQ(IsMasked(account), c.masked) << c.what;
        EXPECT_EQ(IconFor(account), c.icon) << c.what;
        EXPECT_EQ(ShowsCountdown(account), c.countdown) << c.what;
        EXPECT_EQ(DisplayedCode(account), c.shown) << c.what;
    }
}

TEST(ElapsedDegrees, ThirtySecondStepsTurnTwiceAsFastAsMinutes)
{
    const TotpAccount thirty = MakeAccount({"I", "n", "1", 30});
    const TotpAccount sixty = MakeAccount({"I", "n", "1", 60});
    EXPECT_EQ(ElapsedDegrees(thirty, 0, 30), 0);
    EXPECT_EQ(ElapsedDegrees(thirty, 15, 45), 180);
    // A 30-second account turns 12 degrees a second on the first number, 29 * 12 = 348; a
    // 60-second one turns 6 on the second number, 45 * 6 = 270.
    EXPECT_EQ(ElapsedDegrees(thirty, 29, 59), 348);
    EXPECT_EQ(ElapsedDegrees(sixty, 15, 45), 270);
    EXPECT_EQ(ElapsedDegrees(sixty, 0, 30), 180);
}

} // namespace
