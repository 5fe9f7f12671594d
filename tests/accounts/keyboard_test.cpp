// The accounts page from the keyboard and for screen readers: Tab order, arrow keys, Ctrl+C,
// the Delete key, and what every control is called.
#include "sim_page_fixture.h"
#include "ui/message_dialog_base.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

namespace {

// Sends key events to whichever widget has the focus, so the tests go through Qt's own focus
// handling instead of calling the page's handlers directly.
class KeyboardTest : public SimPageFixture
{
protected:
    // Must run before Press: a widget gets the keyboard focus only in an active window, so
    // activation is awaited first. The page itself takes the focus, not a tile or the search box,
    // which gives each test the same starting point.
    void Focus()
    {
        m_page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_page.get()));
        m_page->setFocus();
    }

    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The focus widget is looked up at every press, because the key before may have moved the
        // focus to another tile or button.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }

    // Gives an empty string when nothing is selected.
    std::string SelectedName() const
    {
        const std::optional<TileAccount> selected = m_page->Model().SelectedAccount();
        return selected ? std::string(selected->account.name) : std::string();
    }
};

// Five accounts on pages of four tiles: "e" stands alone on the second page, so both paging and
// the end of the list can be reached.
const std::vector<SimAccount> kFive{{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}};

TEST_F(KeyboardTest, EveryControlIsNamedByWhatItDoes)
{
    OpenPage({{"Mail", "me"}, {"Touch", "t", 30, 6, true}});
    struct Case
    {
        const char* control;
        const char* name;
    };
    const Case cases[] = {
        {"addButton", "Add account"},
        {"copyButton", "Copy code"},
        {"deleteButton", "Delete account"},
        {"previousPageButton", "Previous page"},
        {"nextPageButton", "Next page"},
        {"searchEdit", "Search accounts"},
        {"statusLabel", "Status"},
        {"copiedOverlay", "copied"},
        {"pressOverlay", "Press the button for code"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Item<QWidget>(c.control)->accessibleName(), c.name) << c.control;
    }
    EXPECT_EQ(TileOf("me")->accessibleName(), "Mail(me)");
    EXPECT_EQ(TileOf("me")->accessibleDescription(), "Code shown");
    EXPECT_EQ(TileOf("t")->accessibleName(), "Touch(t)");
    EXPECT_EQ(TileOf("t")->accessibleDescription(), "Code hidden");

    // With the button left unpressed the wait stays open, long enough for the tile's waiting
    // description to be checked.
    m_key->SetButtonPressesItself(false);
    // Read before the double-click, so that a wait that begins at once still counts as a new one.
    const std::uint64_t waitsBefore = m_key->ButtonWaitsBegun();
    QTest::mouseDClick(TileOf("t"), Qt::LeftButton);
    EXPECT_EQ(TileOf("t")->accessibleDescription(), "Waiting for the key's button");
    // The tile says it is waiting before the key is known to be, so the press is held back until
    // the key has begun its wait.
    ASSERT_TRUE(WaitUntil([&] { return m_key->ButtonWaitsBegun() > waitsBefore; }));
    m_key->PressButton();
    ASSERT_TRUE(WaitUntil([&] { return TileOf("t")->accessibleDescription() == "Code shown"; }));
}

TEST_F(KeyboardTest, TabGoesThroughTheSearchBoxTheTilesAndTheButtons)
{
    OpenPage(kFive);
    Focus();
    std::vector<QWidget*> visited;
    for (int i = 0; i < 8; ++i) {
        Press(Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected{Item<QWidget>("searchEdit"),
                                         m_page->Tile(1),
                                         m_page->Tile(2),
                                         m_page->Tile(3),
                                         m_page->Tile(4),
                                         Item<QWidget>("addButton"),
                                         Item<QWidget>("previousPageButton"),
                                         Item<QWidget>("nextPageButton")};
    // The previous-page button is disabled on the first page, so Tab passes it by.
    std::vector<QWidget*> reachable;
    // The expected order is thinned by the same rule Tab follows, skipping disabled widgets, so
    // the list above can name every stop.
    for (QWidget* widget : expected) {
        if (widget->isEnabled()) {
            reachable.push_back(widget);
        }
    }
    // Eight presses are made, but with one button disabled only seven stops are reachable; where
    // the surplus press lands is not compared.
    visited.resize(reachable.size());
    EXPECT_EQ(visited, reachable);
    // The search box keeps its prompt until it is used: the page had the focus first.
    EXPECT_EQ(Item<QLineEdit>("searchEdit")->text(), "search...");
}

TEST_F(KeyboardTest, ArrowKeysMoveTheSelectionAcrossPages)
{
    OpenPage(kFive); // two columns, four tiles a page
    Focus();
    struct Step
    {
        int key;
        std::string selected;
        int tile; // the tile the selected account is on
    };
    // The first page reads a b over c d. With nothing selected, Right takes "a"; Down from "b"
    // moves a whole row to "d"; Right from "d" turns to tile 1 of the next page, and Left from
    // there comes back to tile 4. At either end of the list the key changes nothing, hence the
    // repeated "e" and "a".
    const Step steps[] = {
        {Qt::Key_Right, "a", 1}, {Qt::Key_Right, "b", 2}, {Qt::Key_Down, "d", 4},
        {Qt::Key_Right, "e", 1}, {Qt::Key_Right, "e", 1}, {Qt::Key_Left, "d", 4},
        {Qt::Key_Up, "b", 2},    {Qt::Key_Left, "a", 1},  {Qt::Key_Left, "a", 1},
    };
    for (const Step& step : steps) {
        Press(step.key);
        EXPECT_EQ(SelectedName(), step.selected);
        EXPECT_EQ(m_page->Model().SelectedTile(), step.tile) << step.selected;
        // The tile is tested for null first, so an account missing from the page fails the check
        // instead of crashing the test.
        EXPECT_TRUE(TileOf(step.selected) && TileOf(step.selected)->IsSelected()) << step.selected;
        EXPECT_EQ(QApplication::focusWidget(), TileOf(step.selected)) << step.selected;
    }
}

TEST_F(KeyboardTest, CtrlCCopiesTheSelectedCodeAndDeleteAsksFirst)
{
    const SimAccount mail{"Mail", "me"};
    OpenPage({{"A", "a"}, mail});
    Focus();
    Press(Qt::Key_Right);
    Press(Qt::Key_Right);
    ASSERT_EQ(SelectedName(), "me");
    // A known text is put there first, so that a copy that never happens cannot pass on what the
    // clipboard held earlier.
    QGuiApplication::clipboard()->setText("before");
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(SimulatedKey::ExpectedCode(mail, m_clock)));

    // Rejected has to come first: it leaves the account in place for the second round. The arrow
    // keys are not pressed again, so the selection must also outlast the refused question.
    for (const int answer : {QDialog::Rejected, QDialog::Accepted}) {
        Focus();
        // The answer is set before the key press that brings up the question.
        MessageDialogBase::SetNextAnswer(answer);
        Press(Qt::Key_Delete);
        AwaitPageRequests();
        // Taking the answers also empties the record, so each round finds exactly one question.
        const QList<MessageDialogBase::Answered> asked = MessageDialogBase::TakeAnswered();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.front().message, "You will delete this account,continue?\nMail(me)");
        EXPECT_EQ(m_key->AccountCount(), answer == QDialog::Rejected ? 2u : 1u);
    }
    EXPECT_EQ(ShownNames(), std::vector<std::string>{"a"});
}

} // namespace
