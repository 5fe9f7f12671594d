// The accounts page against a key whose accounts another program adds and deletes, and
// listings that fail: the page follows the key's list, and only a whole listing changes it.
#include "ButtonEx.h"
#include "PostMsg.h"
#include "XColorStatic.h"
#include "sim_page_fixture.h"

#include <QTimer>

namespace {

// The tests change the simulated key behind the page's back and then call TickAt(); until that
// refresh the page cannot know of the change.
class ListFollowsKeyTest : public SimPageFixture
{
protected:
    const SimAccount cloud{"Cloud", "console"};
    const SimAccount mail{"Mail", "me"};
    const SimAccount web{"Web", "shop"};
    const SimAccount bank{"AAA Bank", "bob"};

    QString Status() const
    {
        // A hidden label counts as no message, even if it still holds an old text.
        auto* label = Item<CXColorStatic>(CTOTPProcess::kStatusLabelId);
        return label->isVisible() ? label->text() : QString();
    }

    std::string SelectedName() const
    {
        const std::optional<TileAccount> selected = page->Model().SelectedAccount();
        return selected ? std::string(selected->account.name) : std::string();
    }

    static QString Grouped(const std::string& code)
    {
        // "123456" becomes "123 456", the form in which a tile shows its code.
        return QString::fromStdString(code.substr(0, 3) + ' ' + code.substr(3));
    }
};

TEST_F(ListFollowsKeyTest, AccountsAddedAndDeletedByAnotherProgramAppearAndGoAtTheNextRefresh)
{
    OpenPage({cloud, web}, QSize(700, 600));
    QTest::mouseClick(TileOf("shop"), Qt::LeftButton);

    key->AddAccount(bank);
    TickAt(kMinute + 30);
    // bob was added last but comes first, as tiles are ordered by issuer: AAA Bank, Cloud, Web.
    // That moves shop from the second tile to the third, and the selection has to move with it.
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console", "shop"}));
    EXPECT_EQ(CodeLineOf("bob"), Grouped(SimulatedKey::ExpectedCode(bank, kMinute + 30)));
    EXPECT_EQ(SelectedName(), "shop");
    EXPECT_TRUE(TileOf("shop")->IsSelected());

    key->RemoveAccount("Web", "shop");
    TickAt(kMinute + 60);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console"}));
    // Once the selected account is gone there is nothing to delete or copy, so those buttons have
    // to disappear with the selection.
    EXPECT_EQ(SelectedName(), "");
    EXPECT_FALSE(Item<CButtonEx>(CTOTPProcess::kDeleteButtonId)->isVisible());
    EXPECT_FALSE(Item<CButtonEx>(CTOTPProcess::kCopyButtonId)->isVisible());

    key->RemoveAccount("AAA Bank", "bob");
    key->RemoveAccount("Cloud", "console");
    TickAt(kMinute + 90);
    EXPECT_TRUE(ShownTiles().empty());
    EXPECT_EQ(Status(), "No accounts");
}

TEST_F(ListFollowsKeyTest, AShownPageThatEmptiesStepsBack)
{
    // Five accounts are one more than this page size shows, which leaves Zed alone on the second
    // page.
    OpenPage({cloud, mail, web, bank, {"Zed", "z"}});
    QTest::mouseClick(Item<CButtonEx>(CTOTPProcess::kNextPageId), Qt::LeftButton);
    ASSERT_EQ(ShownNames(), std::vector<std::string>{"z"});
    key->RemoveAccount("Zed", "z");
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console", "me", "shop"}));
    EXPECT_FALSE(Item<CButtonEx>(CTOTPProcess::kNextPageId)->isVisible());
}

TEST_F(ListFollowsKeyTest, WhileSearchingANewMatchingAccountJoinsTheResults)
{
    OpenPage({cloud, web}, QSize(700, 600));
    QLineEdit* box = Item<QLineEdit>(CTOTPProcess::kSearchBoxId);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClicks(box, "bank");
    // No account matches yet, so the tile expected later can only come from the refresh, with the
    // search text still in the box.
    ASSERT_EQ(Status(), "No accounts found");

    key->AddAccount(bank);
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), std::vector<std::string>{"bob"});
    EXPECT_EQ(Status(), QString());
}

TEST_F(ListFollowsKeyTest, AFailedFullReadIsRepeatedByTheNextPeriodicRefresh)
{
    // Has to come before OpenPage(), whose first read is the listing meant to fail. With 1, the
    // following listing is whole again.
    store.BreakListings(1);
    OpenPage({cloud, web});
    EXPECT_TRUE(ShownTiles().empty());
    // The key is there: the page does not ask for it, and says nothing of the failure.
    EXPECT_EQ(Status(), QString());

    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"console", "shop"}));
    EXPECT_EQ(CodeLineOf("console"), Grouped(SimulatedKey::ExpectedCode(cloud, kMinute + 30)));
}

TEST_F(ListFollowsKeyTest, AListingCutShortLeavesThePageAsItWas)
{
    OpenPage({cloud, web}, QSize(700, 600));
    const QString before = CodeLineOf("console");
    key->AddAccount(bank);
    store.BreakListings(1);
    TickAt(kMinute + 30);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"console", "shop"}));
    // The code must stay the old one as well, although time has moved on: taking over the part
    // that was read would mix two states of the key.
    EXPECT_EQ(CodeLineOf("console"), before);

    // The addition is not lost, only late: the next whole listing brings it.
    TickAt(kMinute + 60);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"bob", "console", "shop"}));
}

TEST_F(ListFollowsKeyTest, AnAccountAddedElsewhereIsKnownToTheAddDialogsOverwriteQuestion)
{
    OpenPage({cloud});
    key->AddAccount(bank);
    TickAt(kMinute + 30);
    // Asks the model directly, without opening the dialog; the name goes before the issuer.
    EXPECT_TRUE(page->Model().Contains("bob", "AAA Bank"));
}

} // namespace
