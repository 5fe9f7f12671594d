/*
 * Tests the accounts page as a user works it, with mouse clicks and key presses, against a
 * simulated key. OpenPage shows the page with the given accounts on the key; a test then acts and
 * compares the tiles, the status line, the key's account count or the calls logged by m_store.
 * Answers from the key arrive later, so tests wait with AwaitPageRequests, WaitUntil or Settle
 * before they check them. A confirming question gets its answer from SetNextAnswer, which must be
 * called before the click that asks. Tests cross step boundaries by moving m_clock or calling
 * TickAt.
 */
#include "accounts/add_account_dialog.h"
#include "sim_page_fixture.h"
#include "ui/message_dialog_base.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

using AccountsPageTest = SimPageFixture;

std::vector<SimAccount> tenAccounts()
{
    std::vector<SimAccount> accounts;
    for (char c = 'A'; c <= 'J'; ++c) {
        accounts.push_back({std::string("Issuer ") + c, std::string("user") + c});
    }
    return accounts;
}

// The control of that object name in the dialog; a missing one fails the test.
template <typename Control>
Control* control(const QWidget* dialog, const char* name)
{
    auto* found = dialog->findChild<Control*>(QLatin1String(name));
    // The ASSERT macros need a function that returns void, so the miss is recorded with
    // ADD_FAILURE and null goes back to the caller.
    if (found == nullptr) {
        ADD_FAILURE() << "no control named " << name;
    }
    return found;
}

// Runs `step` once the dialog the page is about to open shows.
void whenTheDialogOpens(AccountsPage* page, std::function<void(SkinnedDialog*)> step)
{
    // The click that opens the dialog returns only after the dialog has closed, so whatever has to
    // happen inside it must be set up beforehand. A timer does this: it fires while the dialog is
    // open and looks for it every 10 milliseconds.
    auto* poll = new QTimer(page);
    // Everything is captured by copy, because this function has returned by the time the timer
    // fires. Passing page as context ends the connection if the page goes first.
    QObject::connect(poll, &QTimer::timeout, page, [=] {
        SkinnedDialog* dialog = page->OpenDialog();
        if (!dialog || !dialog->isVisible()) {
            return;
        }
        poll->deleteLater();
        step(dialog);
    });
    poll->start(10);
}

void fillTheDialog(QWidget* dialog, const QString& issuer, const QString& name, const QString& secret)
{
    control<QLineEdit>(dialog, "issuerEdit")->setText(issuer);
    control<QLineEdit>(dialog, "nameEdit")->setText(name);
    control<QLineEdit>(dialog, "secretEdit")->setText(secret);
}

// Fills the add-account dialog the page is about to open and presses its "ADD".
void addThroughTheDialog(AccountsPage* page, const QString& issuer, const QString& name,
                         const QString& secret)
{
    whenTheDialogOpens(page, [=](SkinnedDialog* dialog) {
        fillTheDialog(dialog, issuer, name, secret);
        QTest::mouseClick(control<QAbstractButton>(dialog, "addButton"), Qt::LeftButton);
    });
}

TEST_F(AccountsPageTest, AnAccountAddedThroughTheDialogGetsItsTileAndFreesTheKey)
{
    OpenPage({});
    addThroughTheDialog(m_page.get(), "Example", "alice", "JBSWY3DPEHPK3PXP");
    QTest::mouseClick(Item<ImageButton>("addButton"), Qt::LeftButton);
    EXPECT_EQ(m_page->OpenDialog(), nullptr);
    EXPECT_EQ(ShownNames(), std::vector<std::string>{"alice"});
    EXPECT_FALSE(Item<ColorLabel>("statusLabel")->isVisible());
    EXPECT_EQ(m_key->AccountCount(), 1u);
    // The dialog adds through the page's own account store, as every other command goes.
    EXPECT_EQ(m_store.Count("add end"), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{3} \\d{3}$").match(CodeLineOf("alice")).hasMatch());
}

// The page no longer keeps the key while the dialog is open: the hotkey's code, asked once the
// list's code has expired, comes from the key at once.
TEST_F(AccountsPageTest, TheHotkeysCodeIsCurrentWhileTheAddDialogIsOpenAcrossAStepBoundary)
{
    const SimAccount tagged{"Mail [A]", "me"};
    m_clock = kMinute + 28;
    OpenPage({tagged});
    ASSERT_EQ(m_autoType.CodeToType(),
              QString::fromStdString(SimulatedKey::ExpectedCode(tagged, kMinute + 28)));

    // The step below writes these by reference. That works because the click does not return
    // before the step has closed the dialog, so the locals are still alive.
    bool dialogSeen = false;
    bool stillOpenWhenAnswered = false;
    QFuture<std::string> code;
    whenTheDialogOpens(m_page.get(), [&](SkinnedDialog* dialog) {
        dialogSeen = true;
        // The list was read at kMinute + 28, and its 30-second step ends here, so the code has to
        // be fetched anew.
        m_clock = kMinute + 30;
        code = m_page->CodeForHotkey();
        // WaitUntil keeps events running with the dialog open. Visibility is read only after the
        // answer, which proves that the answer did not need the dialog to close.
        stillOpenWhenAnswered = WaitUntil([&] { return code.isFinished(); }) && dialog->isVisible();
        dialog->close();
    });
    QTest::mouseClick(Item<ImageButton>("addButton"), Qt::LeftButton);
    ASSERT_TRUE(dialogSeen);
    EXPECT_TRUE(stillOpenWhenAnswered);
    ASSERT_FALSE(code.isCanceled()) << "the key was kept from the hotkey while the dialog was open";
    const std::string current = SimulatedKey::ExpectedCode(tagged, kMinute + 30);
    // If the codes of both steps were equal, the checks below would pass with an old code too.
    ASSERT_NE(current, SimulatedKey::ExpectedCode(tagged, kMinute + 28));
    EXPECT_EQ(code.result(), current);
    EXPECT_EQ(m_autoType.CodeToType(), QString::fromStdString(current));
    EXPECT_EQ(m_store.Count("touch end"), 1);
}

// A dialog left while its add waits for the key takes nothing from the add's late answer: no
// message, no account, no result; the page is told to read the key's list instead.
TEST_F(AccountsPageTest, AnAddAnsweredAfterTheDialogWasLeftChangesNothingInIt)
{
    OpenPage({});
    AddAccountDialog dialog(
        m_page.get(), *m_keys, [](const char*, const char*) { return false; }, m_store);
    dialog.open();
    fillTheDialog(&dialog, "Example", "alice", "JBSWY3DPEHPK3PXP");
    // Held before the click, so the answer cannot arrive before the dialog is left.
    m_key->HoldReplies();
    QTest::mouseClick(control<QAbstractButton>(&dialog, "addButton"), Qt::LeftButton);
    // A held reply shows that the request has reached the key, so leaving comes too late to stop
    // the add.
    ASSERT_TRUE(WaitUntil([&] { return m_key->RepliesHeld() > 0; }));
    EXPECT_TRUE(dialog.RequestRunning());
    // The way out stays open while the key is slow.
    QTest::mouseClick(control<QAbstractButton>(&dialog, "returnButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.RequestRunning());

    m_key->ReleaseReplies();
    // The add and the new account's first code reach the key all the same.
    ASSERT_TRUE(WaitUntil([&] { return m_store.Count("touch end") == 1; }));
    // The dialog is checked only after this: before the answer has come in, the checks would pass
    // whatever the answer did.
    Settle();
    EXPECT_EQ(m_key->AccountCount(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.addResult, -1);
    EXPECT_STREQ(dialog.newAccount.name, "");
    EXPECT_STREQ(dialog.newAccount.code, "");
    EXPECT_TRUE(MessageDialogBase::TakeAnswered().isEmpty());
    EXPECT_TRUE(dialog.keyListUnknown);
}

TEST_F(AccountsPageTest, AnEmptyKeyShowsNoAccountsAndNoTilesOrPaging)
{
    OpenPage({});
    auto* label = Item<ColorLabel>("statusLabel");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "No accounts");
    EXPECT_TRUE(ShownTiles().empty());
    EXPECT_FALSE(Item<ImageButton>("previousPageButton")->isVisible());
    EXPECT_FALSE(Item<ImageButton>("nextPageButton")->isVisible());
    EXPECT_TRUE(Item<ImageButton>("addButton")->isVisible());
}

TEST_F(AccountsPageTest, ShowsTheKeysAccountsSortedByIssuerThenName)
{
    // Issuers compare without regard to case: Alpha and alpha tie, and the names a and z decide. A
    // byte order would put Alpha first and give z, a, b.
    OpenPage({{"beta", "b"}, {"Alpha", "z"}, {"alpha", "a"}});
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"a", "z", "b"}));
    EXPECT_FALSE(Item<ColorLabel>("statusLabel")->isVisible());
    EXPECT_FALSE(Item<ImageButton>("previousPageButton")->isVisible());
}

TEST_F(AccountsPageTest, TenAccountsByFourPageAsFourFourAndTwo)
{
    OpenPage(tenAccounts());
    auto* previous = Item<ImageButton>("previousPageButton");
    auto* next = Item<ImageButton>("nextPageButton");
    ASSERT_TRUE(next->isVisible());

    struct Expected
    {
        std::vector<std::string> names;
        bool previousEnabled;
        bool nextEnabled;
    };
    const Expected pages[] = {
        {{"userA", "userB", "userC", "userD"}, false, true},
        {{"userE", "userF", "userG", "userH"}, true, true},
        {{"userI", "userJ"}, true, false},
    };
    for (const Expected& expected : pages) {
        EXPECT_EQ(ShownNames(), expected.names);
        EXPECT_EQ(previous->isEnabled(), expected.previousEnabled);
        EXPECT_EQ(next->isEnabled(), expected.nextEnabled);
        QTest::mouseClick(next, Qt::LeftButton);
    }
    // Disabled on the last page: a click there changes nothing.
    EXPECT_EQ(ShownNames(), pages[2].names);
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(ShownNames(), pages[1].names);
}

TEST_F(AccountsPageTest, DeletingTheLastPagesAccountsMovesBackAPage)
{
    OpenPage(tenAccounts());
    auto* next = Item<ImageButton>("nextPageButton");
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(ShownNames(), (std::vector<std::string>{"userI", "userJ"}));

    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(ShownTiles().front(), Qt::LeftButton);
        // The answer has to be in place before the click that asks the question, and each deletion
        // asks its own.
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        QTest::mouseClick(Item<ImageButton>("deleteButton"), Qt::LeftButton);
        AwaitPageRequests();
    }
    EXPECT_EQ(MessageDialogBase::TakeAnswered().size(), 2);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"userE", "userF", "userG", "userH"}));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(m_store.Count("delete end"), 2);
    EXPECT_EQ(m_key->AccountCount(), 8u);
}

TEST_F(AccountsPageTest, ACancelledQuestionDeletesNothing)
{
    OpenPage({{"A", "a"}, {"B", "b"}});
    QTest::mouseClick(TileOf("a"), Qt::LeftButton);
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    QTest::mouseClick(Item<ImageButton>("deleteButton"), Qt::LeftButton);
    EXPECT_EQ(MessageDialogBase::TakeAnswered().size(), 1);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"a", "b"}));
    // Counting the beginning of a delete, not its end, shows that the key was not even asked.
    EXPECT_EQ(m_store.Count("delete begin"), 0);
}

TEST_F(AccountsPageTest, DeletingTheLastAccountShowsNoAccounts)
{
    OpenPage({{"A", "a"}});
    QTest::mouseClick(TileOf("a"), Qt::LeftButton);
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    QTest::mouseClick(Item<ImageButton>("deleteButton"), Qt::LeftButton);
    AwaitPageRequests();
    EXPECT_EQ(MessageDialogBase::TakeAnswered().size(), 1);
    EXPECT_TRUE(ShownTiles().empty());
    EXPECT_EQ(Item<ColorLabel>("statusLabel")->text(), "No accounts");
    EXPECT_FALSE(Item<ImageButton>("copyButton")->isVisible());
    EXPECT_FALSE(Item<ImageButton>("deleteButton")->isVisible());
}

// Requests against a key that holds its reply: the GUI thread keeps turning, the buttons that
// would start another request wait, disabled, and the answer shows once the key replies.
enum class SlowRequest
{
    Add,
    Delete,
    TouchCode,
};

// These names label the test instances as well as failure messages. GoogleTest allows only
// letters, digits and underscores there, and each name must be unique.
const char* slowRequestName(SlowRequest request)
{
    switch (request) {
    case SlowRequest::Add:
        return "Add";
    case SlowRequest::Delete:
        return "Delete";
    case SlowRequest::TouchCode:
        return "TouchCode";
    }
    return "";
}

// GoogleTest looks this up through the type's namespace and uses it to print the parameter;
// without it a failure would not show the name.
void PrintTo(SlowRequest request, std::ostream* out)
{
    *out << slowRequestName(request);
}

class AccountsPageSlowKeyTest : public SimPageFixture, public testing::WithParamInterface<SlowRequest>
{
};

TEST_P(AccountsPageSlowKeyTest, TheWindowKeepsRunningWhileTheKeyHoldsItsReply)
{
    const SimAccount plain{"Mail", "me"};
    const SimAccount touch{"Touch", "tt", 30, 6, true};
    OpenPage({plain, touch});
    // Counts timer events on the GUI thread. If a request blocked that thread, ticks would stop
    // rising while the key holds its reply.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);

    // Set for the Add request only and kept outside the switch so that it outlives its case; the
    // end of the test uses it to tell Add from the others.
    std::unique_ptr<AddAccountDialog> dialog;
    // This is the button that must be disabled during the request; answered, below it, turns true
    // once the reply has had its effect.
    QWidget* waiting = nullptr;
    std::function<bool()> answered;
    m_key->HoldReplies();
    switch (GetParam()) {
    case SlowRequest::Add:
        dialog = std::make_unique<AddAccountDialog>(
            m_page.get(), *m_keys, [](const char*, const char*) { return false; }, m_store);
        dialog->open();
        fillTheDialog(dialog.get(), "Example", "alice", "JBSWY3DPEHPK3PXP");
        waiting = control<QAbstractButton>(dialog.get(), "addButton");
        QTest::mouseClick(waiting, Qt::LeftButton);
        answered = [&] { return dialog->result() == QDialog::Accepted; };
        break;
    case SlowRequest::Delete:
        QTest::mouseClick(TileOf("me"), Qt::LeftButton);
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        waiting = Item<ImageButton>("deleteButton");
        QTest::mouseClick(waiting, Qt::LeftButton);
        answered = [&] { return TileOf("me") == nullptr; };
        break;
    case SlowRequest::TouchCode: {
        waiting = Item<ImageButton>("addButton");
        // Worked out before the fetch and captured by copy, since this variable ends with the case
        // while answered is called later.
        const QString code = QString::fromStdString(SimulatedKey::ExpectedCode(touch, m_clock));
        QTest::mouseDClick(TileOf("tt"), Qt::LeftButton);
        // The tile shows the code in groups, as in "123 456", so the space is removed before the
        // comparison.
        answered = [this, code] { return CodeLineOf("tt").remove(' ') == code; };
        break;
    }
    }

    ASSERT_TRUE(WaitUntil([&] { return m_key->RepliesHeld() > 0; }));
    // The count starts after the reply is held, so the five further ticks fall inside the wait.
    // Held replies are checked again afterwards to show that it had not ended meanwhile.
    const int ticksBefore = ticks;
    EXPECT_TRUE(WaitUntil([&] { return ticks >= ticksBefore + 5; }));
    EXPECT_GT(m_key->RepliesHeld(), 0) << "the reply is still held";
    EXPECT_FALSE(answered());
    EXPECT_FALSE(waiting->isEnabled());

    m_key->ReleaseReplies();
    ASSERT_TRUE(WaitUntil(answered));
    if (dialog) {
        EXPECT_STREQ(dialog->newAccount.name, "alice");
        EXPECT_EQ(m_key->AccountCount(), 3u);
    } else {
        AwaitPageRequests();
        EXPECT_TRUE(waiting->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, AccountsPageSlowKeyTest,
                         testing::Values(SlowRequest::Add, SlowRequest::Delete, SlowRequest::TouchCode),
                         [](const testing::TestParamInfo<SlowRequest>& info) {
                             return std::string(slowRequestName(info.param));
                         });

class SearchTest : public SimPageFixture
{
protected:
    // Types as a user would, so the box's own focus and edit handling runs; setText would skip the
    // key events.
    void TypeSearch(const QString& text)
    {
        QLineEdit* box = Item<QLineEdit>("searchEdit");
        // The click is needed only while the box lacks focus. Keyboard focus goes to the active
        // window, so the window is activated first.
        if (!box->hasFocus()) {
            m_page->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_page.get()));
            QTest::mouseClick(box, Qt::LeftButton);
            ASSERT_TRUE(box->hasFocus());
        }
        box->selectAll();
        // keyClicks sends nothing for an empty text, so Backspace deletes the selected text
        // instead.
        if (text.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(box, text);
        }
    }

    // A hidden label gives an empty string, so one comparison covers both whether a message shows
    // and what it says.
    QString Status() const
    {
        auto* label = Item<ColorLabel>("statusLabel");
        return label->isVisible() ? label->text() : QString();
    }
};

TEST_F(SearchTest, MatchesIssuerParenNameWithoutRegardToCase)
{
    OpenPage({{"GitHub", "alice"}, {"Google", "ALICE.smith"}, {"GitLab", "bob"}, {"Hub", "carol"}},
             QSize(700, 600));
    struct Case
    {
        QString text;
        std::vector<std::string> names;
    };
    // The text searched is the label issuer(name), so a search may run across the parenthesis:
    // "hub(" finds GitHub(alice) and Hub(carol), where the issuer ends in hub, and "(ALICE" finds
    // names that begin with alice.
    const Case cases[] = {
        {"git", {"alice", "bob"}},
        {"(ALICE", {"alice", "ALICE.smith"}},
        {"hub(", {"alice", "carol"}},
        {"(carol)", {"carol"}},
    };
    for (const Case& c : cases) {
        TypeSearch(c.text);
        EXPECT_EQ(ShownNames(), c.names) << c.text.toStdString();
        EXPECT_EQ(Status(), QString());
    }
}

TEST_F(SearchTest, NoMatchShowsNoAccountsFoundAndClearingShowsEverythingAgain)
{
    OpenPage({{"GitHub", "alice"}, {"GitLab", "bob"}});
    QTest::mouseClick(TileOf("bob"), Qt::LeftButton);
    ASSERT_EQ(m_page->Model().SelectedTile(), 2);

    TypeSearch("nothing like it");
    EXPECT_TRUE(ShownTiles().empty());
    EXPECT_EQ(Status(), "No accounts found");
    EXPECT_EQ(m_page->Model().SelectedTile(), 0);
    EXPECT_FALSE(Item<ImageButton>("deleteButton")->isVisible());

    TypeSearch("");
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(Status(), QString());
}

TEST_F(SearchTest, ClearingASearchOnAnEmptyKeyShowsNoAccounts)
{
    // The same empty page has two messages: one for a search without matches, one for a key
    // without accounts. Clearing the search must switch between them.
    OpenPage({});
    TypeSearch("x");
    EXPECT_EQ(Status(), "No accounts found");
    TypeSearch("");
    EXPECT_EQ(Status(), "No accounts");
}

TEST_F(SearchTest, TheBoxPromptsWhileUnusedAndTextsThePageSetsStartNoSearch)
{
    OpenPage({{"GitHub", "alice"}});
    QLineEdit* box = Item<QLineEdit>("searchEdit");
    EXPECT_EQ(box->text(), "search...");
    TypeSearch("");
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(m_page->Model().Mode(), ViewMode::AllAccounts);
    // Losing focus puts the prompt back. Taken as a search, "search..." would match no account and
    // alice would vanish.
    box->clearFocus();
    EXPECT_EQ(box->text(), "search...");
    EXPECT_EQ(m_page->Model().Mode(), ViewMode::AllAccounts);
    EXPECT_EQ(ShownNames(), std::vector<std::string>{"alice"});
}

TEST_F(SearchTest, TheSelectionStaysWithItsAccountAndTheQuestionNamesIt)
{
    OpenPage({{"Cloud", "console"}, {"Mail", "me"}, {"Web", "shop"}}, QSize(700, 600));
    // In the results shop is tile 1, in the full list tile 3. A selection kept by number would
    // mark console after the search is cleared, and the delete would hit the wrong account.
    TypeSearch("web");
    QTest::mouseClick(TileOf("shop"), Qt::LeftButton);
    TypeSearch("");
    ASSERT_EQ(ShownNames(), (std::vector<std::string>{"console", "me", "shop"}));
    EXPECT_TRUE(TileOf("shop")->IsSelected());
    EXPECT_FALSE(TileOf("console")->IsSelected());

    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    QTest::mouseClick(Item<ImageButton>("deleteButton"), Qt::LeftButton);
    AwaitPageRequests();
    const QList<MessageDialogBase::Answered> asked = MessageDialogBase::TakeAnswered();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().message, "You will delete this account,continue?\nWeb(shop)");
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"console", "me"}));
}

TEST_F(SearchTest, ASearchThatHidesTheSelectedAccountClearsTheSelection)
{
    OpenPage({{"Cloud", "console"}, {"Web", "shop"}}, QSize(700, 600));
    QTest::mouseClick(TileOf("shop"), Qt::LeftButton);
    TypeSearch("cloud");
    EXPECT_EQ(m_page->Model().SelectedTile(), 0);
    EXPECT_FALSE(TileOf("console")->IsSelected());
    EXPECT_FALSE(Item<ImageButton>("deleteButton")->isVisible());
    EXPECT_FALSE(Item<ImageButton>("copyButton")->isVisible());
}

TEST_F(SearchTest, WithoutAKeyThePageAsksForItWhateverIsTyped)
{
    OpenPage({{"Cloud", "console"}});
    m_page->CloseOpenDialog();
    CloseDevice(m_session.CurrentDevice());
    m_session.SetCurrentDevice(kNoDevice);
    m_page->RefreshAccounts(RefreshMode::Clear);
    EXPECT_EQ(Status(), "Please insert your FIDO device.");
    // The empty text matters too: on a key without accounts, clearing the search shows "No
    // accounts", which would be wrong here.
    for (const QString& text : {QStringLiteral("x"), QString()}) {
        TypeSearch(text);
        EXPECT_EQ(Status(), "Please insert your FIDO device.") << text.toStdString();
        EXPECT_TRUE(ShownTiles().empty());
    }
}

class RefreshTest : public SimPageFixture
{
protected:
    const SimAccount m_thirty{"Thirty", "t30", 30};
    const SimAccount m_sixty{"Sixty", "t60", 60};
    // Not time-based, so the listings in these tests bring no code for it and its tile goes on
    // showing "*** ***".
    const SimAccount m_event{"Event", "ev", 30, 6, false, false};

    void OpenThreeKinds()
    {
        // One second before a half-minute boundary, so a tick at kMinute + 30 is the first to
        // cross one.
        m_clock = kMinute + 29;
        OpenPage({m_thirty, m_sixty, m_event}, QSize(700, 600));
    }

    // From now on a fresh listing gives other codes, so a test sees which accounts took them.
    void ChangeSecrets()
    {
        // The same 1 is passed to ExpectedCode as its last argument where a test expects the code
        // of the changed secret.
        m_key->ChangeSecret(m_thirty, 1);
        m_key->ChangeSecret(m_sixty, 1);
    }

    // Puts the space where the tile has it: six digits become "123 456", other lengths split after
    // the fourth, as in "1234 5678".
    static QString Grouped(const std::string& code)
    {
        const QString text = QString::fromStdString(code);
        return text.size() == 6 ? text.left(3) + ' ' + text.mid(3) : text.left(4) + ' ' + text.mid(4);
    }
};

TEST_F(RefreshTest, AtSecondThirtyOnlyThirtySecondAccountsAndAtSecondZeroAllTimeBasedOnesRenew)
{
    OpenThreeKinds();
    ASSERT_EQ(CodeLineOf("t30"), Grouped(SimulatedKey::ExpectedCode(m_thirty, kMinute + 29)));
    ASSERT_EQ(CodeLineOf("t60"), Grouped(SimulatedKey::ExpectedCode(m_sixty, kMinute + 29)));
    ChangeSecrets();

    TickAt(kMinute + 30);
    EXPECT_EQ(CodeLineOf("t30"), Grouped(SimulatedKey::ExpectedCode(m_thirty, kMinute + 30, 1)));
    // The 60-second account still shows the code of its old secret, so the half-minute refresh
    // left it alone although a renewal would have given another code.
    EXPECT_EQ(CodeLineOf("t60"), Grouped(SimulatedKey::ExpectedCode(m_sixty, kMinute + 29)));
    EXPECT_EQ(CodeLineOf("ev"), "*** ***");

    TickAt(kMinute + 31);
    // Second 31 is no boundary, so the count stays at two: the listing on opening and the one at
    // second 30.
    EXPECT_EQ(m_store.Count("list end"), 2);

    TickAt(kMinute + 60);
    EXPECT_EQ(CodeLineOf("t30"), Grouped(SimulatedKey::ExpectedCode(m_thirty, kMinute + 60, 1)));
    EXPECT_EQ(CodeLineOf("t60"), Grouped(SimulatedKey::ExpectedCode(m_sixty, kMinute + 60, 1)));
    EXPECT_EQ(CodeLineOf("ev"), "*** ***");
    EXPECT_EQ(m_store.Count("list end"), 3);
}

TEST_F(RefreshTest, BoundariesPassedWhileAnotherPageIsActiveRunAsOneMinuteRefresh)
{
    OpenThreeKinds();
    ChangeSecrets();
    m_page->SetActive(false);
    // The ticks fall due as a half-minute, a minute and a half-minute refresh. They merge into one
    // minute refresh, and until the page is active only the opening listing has been made.
    TickAt(kMinute + 30);
    TickAt(kMinute + 60);
    TickAt(kMinute + 90);
    EXPECT_EQ(m_store.Count("list begin"), 1);

    m_page->SetActive(true);
    m_page->RunPendingRefresh();
    Settle();
    EXPECT_EQ(m_store.Count("list begin"), 2);
    // Only a minute refresh renews the 60-second account.
    EXPECT_EQ(CodeLineOf("t60"), Grouped(SimulatedKey::ExpectedCode(m_sixty, kMinute + 90, 1)));
    m_page->RunPendingRefresh();
    EXPECT_EQ(m_store.Count("list begin"), 2);
}

TEST_F(RefreshTest, ARefreshDueDuringACodeFetchRunsAfterIt)
{
    const SimAccount touch{"Touch", "tt", 30, 6, true};
    m_clock = kMinute + 20;
    OpenPage({m_thirty, touch}, QSize(700, 600));
    // The simulated button then waits for PressButton, which lets the test hold the fetch open
    // across the boundary.
    m_key->SetButtonPressesItself(false);
    const std::uint64_t waitsBefore = m_key->ButtonWaitsBegun();

    QTest::mouseDClick(TileOf("tt"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return m_key->ButtonWaitsBegun() > waitsBefore; }));
    ChangeSecrets();
    m_clock = kMinute + 30;
    m_page->OnClockTimer();
    // The fetch holds the key: the refresh waits.
    QTest::qWait(100);
    // Counts begun listings, so one that had started and was stuck behind the fetch would show as
    // well.
    EXPECT_EQ(m_store.Count("list begin"), 1);

    m_key->PressButton();
    ASSERT_TRUE(WaitUntil([&] { return m_store.Count("list end") == 2; }));
    const std::vector<std::string> calls = m_store.Calls();
    const std::vector<std::string> expected{"list begin", "list end",   "touch begin",
                                            "touch end",  "list begin", "list end"};
    EXPECT_EQ(calls, expected);
    // The log entry comes from the store; the tile may get its code a little later, so this needs
    // a wait of its own.
    ASSERT_TRUE(WaitUntil(
        [&] { return CodeLineOf("t30") == Grouped(SimulatedKey::ExpectedCode(m_thirty, kMinute + 30, 1)); }));
}

TEST_F(RefreshTest, AFailedListingKeepsTheShownCodes)
{
    OpenThreeKinds();
    const QString before = CodeLineOf("t30");
    // With the key gone the listing at the boundary fails; the old code has to stay on the tile
    // and not be blanked.
    m_key->Unplug();
    TickAt(kMinute + 30);
    EXPECT_EQ(CodeLineOf("t30"), before);
}

} // namespace
