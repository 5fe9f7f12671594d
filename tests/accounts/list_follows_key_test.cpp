// The accounts page against a key whose accounts another program adds and deletes, and
// listings that fail: the page follows the key's list, and only a whole listing changes it.
#include "sim_page_fixture.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

namespace {

// The tests change the accounts on m_key directly, so the page is not told; TickAt then moves the
// clock to the next half minute, when the page reads the key again. Expected names are in
// alphabetical order, not in the order of adding: "bob" comes first even when added last.
class ListFollowsKeyTest : public SimPageFixture
{
protected:
    const SimAccount m_cloud{"Cloud", "console"};
    const SimAccount m_mail{"Mail", "me"};
    const SimAccount m_web{"Web", "shop"};
    const SimAccount m_bank{"AAA Bank", "bob"};

    // A hidden label counts as no status, whatever text it may still hold.
    QString Status() const
    {
        auto* label = Item<ColorLabel>("statusLabel");
        return label->isVisible() ? label->text() : QString();
    }

    std::string SelectedName() const
    {
        const std::optional<TileAccount> selected = m_page->Model().SelectedAccount();
        return selected ? std::string(selected->account.name) : std::string();
    }

    // For six-digit codes only: "123456" becomes "123 456". An eight-digit code splits after the
    // fourth digit and is put together by hand where it is needed.
    static QString Grouped(const std::string& code)
    {
        return QString::fromStdString(code.substr(0, 3) + ' ' + code.substr(3));
    }
};

TEST_F(ListFollowsKeyTest, AccountsAddedAndDeletedByAnotherProgramAppearAndGoAtTheNextRefresh)
{
    OpenPage({m_cloud, m_web}, QSize(700, 600));
    QTest::mouseClick(TileOf("shop"), Qt::LeftButton);

    m_key->AddAccount(m_bank);
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console", "shop"}));
    EXPECT_EQ(CodeLineOf("bob"), Grouped(SimulatedKey::ExpectedCode(m_bank, kMinute + 30)));
    // The selection belongs to the account, not to the tile's place: "bob" is now first and "shop"
    // has moved from second to third, still selected.
    EXPECT_EQ(SelectedName(), "shop");
    EXPECT_TRUE(TileOf("shop")->IsSelected());

    m_key->RemoveAccount("Web", "shop");
    TickAt(kMinute + 60);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console"}));
    // With the selected account gone nothing takes its place, and the buttons that act on a
    // selection are hidden.
    EXPECT_EQ(SelectedName(), "");
    EXPECT_FALSE(Item<ImageButton>("deleteButton")->isVisible());
    EXPECT_FALSE(Item<ImageButton>("copyButton")->isVisible());

    m_key->RemoveAccount("AAA Bank", "bob");
    m_key->RemoveAccount("Cloud", "console");
    TickAt(kMinute + 90);
    EXPECT_TRUE(ShownTiles().empty());
    EXPECT_EQ(Status(), "No accounts");
}

TEST_F(ListFollowsKeyTest, AShownPageThatEmptiesStepsBack)
{
    OpenPage({m_cloud, m_mail, m_web, m_bank, {"Zed", "z"}});
    // The page has its default size here, with four tiles, so the fifth account is alone on the
    // second page and removing it empties that page.
    QTest::mouseClick(Item<ImageButton>("nextPageButton"), Qt::LeftButton);
    ASSERT_EQ(ShownNames(), std::vector<std::string>{"z"});
    m_key->RemoveAccount("Zed", "z");
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console", "me", "shop"}));
    EXPECT_FALSE(Item<ImageButton>("nextPageButton")->isVisible());
}

TEST_F(ListFollowsKeyTest, WhileSearchingANewMatchingAccountJoinsTheResults)
{
    OpenPage({m_cloud, m_web}, QSize(700, 600));
    QLineEdit* box = Item<QLineEdit>("searchEdit");
    m_page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_page.get()));
    QTest::mouseClick(box, Qt::LeftButton);
    // The text matches the issuer "AAA Bank" in spite of its capital letter. It matches neither
    // account now on the key, so the status line starts out with the no-match message.
    QTest::keyClicks(box, "bank");
    ASSERT_EQ(Status(), "No accounts found");

    m_key->AddAccount(m_bank);
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), std::vector<std::string>{"bob"});
    EXPECT_EQ(Status(), QString());
}

TEST_F(ListFollowsKeyTest, AFailedFullReadIsRepeatedByTheNextPeriodicRefresh)
{
    // Set before the page opens, so that its very first listing is the one that fails; the count
    // of 1 lets the next one through.
    m_store.BreakListings(1);
    OpenPage({m_cloud, m_web});
    EXPECT_TRUE(ShownTiles().empty());
    // The key is there: the page does not ask for it, and says nothing of the failure.
    EXPECT_EQ(Status(), QString());

    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"console", "shop"}));
    EXPECT_EQ(CodeLineOf("console"), Grouped(SimulatedKey::ExpectedCode(m_cloud, kMinute + 30)));
}

TEST_F(ListFollowsKeyTest, AListingCutShortLeavesThePageAsItWas)
{
    OpenPage({m_cloud, m_web}, QSize(700, 600));
    // Kept to show that not even the codes are taken from the broken listing. The clock moves into
    // a new 30-second step, so a code read then would normally be a different one.
    const QString before = CodeLineOf("console");
    m_key->AddAccount(m_bank);
    // The key now holds three accounts, and the broken reply carries two of them along with an
    // error. The page must go by the error, not by the entries that did arrive.
    m_store.BreakListings(1);
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"console", "shop"}));
    EXPECT_EQ(CodeLineOf("console"), before);

    TickAt(kMinute + 60);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console", "shop"}));
}

// Another program overwrites an account with other settings: the tile follows them, and a
// double-click fetches the code the new settings call for.
TEST_F(ListFollowsKeyTest, AnAccountOverwrittenElsewhereWithOtherSettingsGetsATileOfItsKind)
{
    OpenPage({m_cloud, m_mail}, QSize(700, 600));
    ASSERT_EQ(CodeLineOf("me"), Grouped(SimulatedKey::ExpectedCode(m_mail, kMinute + 10)));

    const SimAccount touchMail{"Mail", "me", 30, 6, true};
    // The same issuer and name as m_mail, so this replaces that account instead of adding a second
    // one.
    m_key->AddAccount(touchMail);
    TickAt(kMinute + 30);
    ASSERT_NE(TileOf("me"), nullptr);
    EXPECT_EQ(TileOf("me")->Account().touchRequired, 1);
    EXPECT_EQ(CodeLineOf("me"), "*** ***");
    QTest::mouseDClick(TileOf("me"), Qt::LeftButton);
    const QString fetched = Grouped(SimulatedKey::ExpectedCode(touchMail, kMinute + 30));
    // The fetched code does not have to be there when the double-click returns, so the test waits
    // for it.
    EXPECT_TRUE(WaitUntil([&] { return CodeLineOf("me") == fetched; }));

    // No touch this time, so the code is expected right after the refresh, without a double-click.
    const SimAccount eightDigits{"Mail", "me", 60, 8};
    m_key->AddAccount(eightDigits);
    TickAt(kMinute + 60);
    EXPECT_EQ(TileOf("me")->Account().digits, 8);
    EXPECT_EQ(TileOf("me")->Account().period, 60);
    const std::string code = SimulatedKey::ExpectedCode(eightDigits, kMinute + 60);
    EXPECT_EQ(CodeLineOf("me"), QString::fromStdString(code.substr(0, 4) + ' ' + code.substr(4)));
}

TEST_F(ListFollowsKeyTest, AnAccountAddedElsewhereIsKnownToTheAddDialogsOverwriteQuestion)
{
    OpenPage({m_cloud});
    m_key->AddAccount(m_bank);
    TickAt(kMinute + 30);
    // Contains takes the name before the issuer, the reverse of the order in SimAccount. The model
    // is asked directly, without opening the dialog.
    EXPECT_TRUE(m_page->Model().Contains("bob", "AAA Bank"));
}

} // namespace
