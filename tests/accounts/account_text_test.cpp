#include "account_fixture.h"
#include "accounts/account_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ShortenCaption, CutsWholeCharactersUntilSixteenBytesRemain)
{
    struct Case
    {
        QString caption;
        QString expected;
    };
    const Case cases[] = {
        {"", ""},
        {"GitHub(alice)", "GitHub(alice)"},
        {"0123456789abcdef", "0123456789abcdef"}, // 16 bytes and a NUL: 17, below 18
        {"0123456789abcdefg", "0123456789abcdef"},
        {"Google(alice.smith@example.com)", "Google(alice.smi"},
        // Two-byte letters: 8 of them are 16 bytes; a ninth would not fit.
        {"ääääääääää", "ääääääää"},
        // A three-byte character that would straddle the limit goes whole.
        {"0123456789abcd漢字", "0123456789abcd"},
        // A letter with a combining accent is one character: both go together.
        {QString("0123456789abcde") + QChar(u'e') + QChar(0x0301), "0123456789abcde"},
        // A character outside the basic plane is never split into halves.
        {QString("0123456789abc") + QString::fromUcs4(U"\U0001F511"), "0123456789abc"},
        {QString("0123456789ab") + QString::fromUcs4(U"\U0001F511") + "x",
         QString("0123456789ab") + QString::fromUcs4(U"\U0001F511")},
    };
    for (const Case& c : cases) {
        const QString shortened = ShortenCaption(c.caption);
        EXPECT_EQ(shortened, c.expected) << c.caption.toStdString();
        EXPECT_LT(shortened.toUtf8().size() + 1, kCaptionByteLimit);
    }
}

TEST(TileTitle, IsTheIssuerOrElseTheName)
{
    EXPECT_EQ(TileTitle(MakeAccount({"GitHub", "alice"})), "GitHub");
    EXPECT_EQ(TileTitle(MakeAccount({"", "alice"})), "alice");
    EXPECT_EQ(AccountLabel(MakeAccount({"GitHub", "alice"})), "GitHub(alice)");
    EXPECT_EQ(AccountLabel(MakeAccount({"Ünï", "名前"})), QString::fromUtf8("Ünï(名前)"));
}

TEST(BadgeLetter, IsTheTitlesFirstCharacterInUpperCase)
{
    struct Case
    {
        QString title;
        QString expected;
    };
    const Case cases[] = {
        {"github", "G"}, {"GitHub", "G"}, {"1password", "1"}, {"ärzte", "Ä"},
        {"(paren", "("}, {"", ""},        {"ß", "SS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BadgeLetter(c.title), c.expected) << c.title.toStdString();
    }
}

TEST(IsAccount, ComparesThePairAsExactBytes)
{
    const TotpAccount account = MakeAccount({"GitHub", "alice"});
    EXPECT_TRUE(IsAccount(account, "alice", "GitHub"));
    EXPECT_FALSE(IsAccount(account, "Alice", "GitHub"));
    EXPECT_FALSE(IsAccount(account, "alice", "GitHu"));
    EXPECT_FALSE(IsAccount(account, "alice", ""));
}

} // namespace
