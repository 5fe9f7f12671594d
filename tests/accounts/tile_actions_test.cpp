/*
 * Drives the accounts page with clicks, clock ticks and hotkey requests against the simulated key,
 * and checks the tiles, clipboard, overlays and the code left for typing. Each test opens the page
 * with its own accounts, then compares what appears with codes computed from the account and a
 * time or counter. The clock stands at second 10 of a minute until a test moves it, so a test that
 * needs another starting second sets it before opening the page. Requests to the key run off the
 * page's thread: their results are waited for, and the recording store's counts show how often the
 * key was really asked.
 */
#include "sim_page_fixture.h"
#include "ui/widgets/image_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>

#include <latch>

namespace {

using namespace std::chrono_literals;

using TileActionsTest = SimPageFixture;

// The fields are issuer, name, period, digits, touch and time-based. The set covers both code
// lengths, both periods, and the two kinds whose code is not fetched with the list.
const SimAccount kSix{"Six", "six", 30, 6};
const SimAccount kEight{"Eight", "eight", 60, 8};
const SimAccount kTouchSix{"Touch", "touch6", 30, 6, true};
const SimAccount kTouchEight{"TouchEight", "touch8", 30, 8, true};
const SimAccount kEvent{"Event", "event", 30, 6, false, false};

QString grouped(const std::string& code)
{
    const QString text = QString::fromStdString(code);
    // Eight digits split as 1234 5678, any other length after the third, as 123 456.
    const int split = text.size() == 8 ? 4 : 3;
    return text.left(split) + ' ' + text.mid(split);
}

QString clipboard()
{
    return QGuiApplication::clipboard()->text();
}

TEST_F(TileActionsTest, CodesShowInTwoGroupsAndCodesNotYetFetchedAsStars)
{
    OpenPage({kSix, kEight, kTouchSix, kTouchEight, kEvent}, QSize(1200, 700));
    const QRegularExpression sixDigits("^\\d{3} \\d{3}$");
    const QRegularExpression eightDigits("^\\d{4} \\d{4}$");
    EXPECT_TRUE(sixDigits.match(CodeLineOf("six")).hasMatch());
    EXPECT_TRUE(eightDigits.match(CodeLineOf("eight")).hasMatch());
    EXPECT_EQ(CodeLineOf("six"), grouped(SimulatedKey::ExpectedCode(kSix, m_clock)));
    EXPECT_EQ(CodeLineOf("eight"), grouped(SimulatedKey::ExpectedCode(kEight, m_clock)));
    EXPECT_EQ(CodeLineOf("touch6"), "*** ***");
    EXPECT_EQ(CodeLineOf("touch8"), "**** ****");
    EXPECT_EQ(CodeLineOf("event"), "*** ***");
}

TEST_F(TileActionsTest, OnlyTimeBasedCodesShownCountDown)
{
    // At second 45 the 30-second step is 15 seconds old and the 60-second step 45. A full ring is
    // 360 degrees, so a second is worth 12 degrees in the first and 6 in the second.
    m_clock = kMinute + 45;
    OpenPage({kSix, kEight, kTouchSix, kEvent}, QSize(1200, 700));
    m_page->OnTileTimer();
    EXPECT_EQ(TileOf("six")->RingDegrees(), 15 * 12);
    // This tile tells elapsed time from time left: 45 seconds gone give 270 degrees, while the 15
    // left would give 90. For the 30-second tile both are 15.
    EXPECT_EQ(TileOf("eight")->RingDegrees(), 45 * 6);
    // A tile without a running code reports -1, not 0, which would be a ring at its start.
    EXPECT_EQ(TileOf("touch6")->RingDegrees(), -1);
    EXPECT_EQ(TileOf("event")->RingDegrees(), -1);
}

TEST_F(TileActionsTest, ATouchCodeFetchedInTheLastSecondsIsTheNextStepsAndSurvivesOneRefresh)
{
    m_clock = kMinute + 27;
    OpenPage({kTouchSix}, QSize(700, 600));
    QTest::mouseDClick(TileOf("touch6"), Qt::LeftButton);
    // Three seconds before the boundary the key computes the next step's code.
    const QString nextStep = grouped(SimulatedKey::ExpectedCode(kTouchSix, kMinute + 30));
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("touch6") == nextStep; }));
    EXPECT_FALSE(Item<ImageButton>("pressOverlay")->isVisible());

    // This refresh falls on the start of the step the code was made for, so masking it here would
    // throw away a valid code. The one at second 60 ends that step and masks it.
    TickAt(kMinute + 30);
    EXPECT_EQ(CodeLineOf("touch6"), nextStep);
    TickAt(kMinute + 60);
    EXPECT_EQ(CodeLineOf("touch6"), "*** ***");
}

TEST_F(TileActionsTest, ATouchCodeFetchedEarlyInTheStepGoesAtTheNextRefresh)
{
    // Second 3 is far from the boundary, so the code belongs to the step from 0 to 29 and is out
    // of date at second 30. Compare the test above, where the same refresh must keep the code.
    m_clock = kMinute + 3;
    OpenPage({kTouchSix}, QSize(700, 600));
    QTest::mouseDClick(TileOf("touch6"), Qt::LeftButton);
    const QString thisStep = grouped(SimulatedKey::ExpectedCode(kTouchSix, kMinute + 3));
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("touch6") == thisStep; }));
    TickAt(kMinute + 30);
    EXPECT_EQ(CodeLineOf("touch6"), "*** ***");
}

TEST_F(TileActionsTest, TwoQuickDoubleClicksOnAnEventAccountFetchOneCode)
{
    OpenPage({kEvent}, QSize(700, 600));
    // The counter holds the value the next code will use, so it is read before the fetch to work
    // out the code to expect.
    const std::uint64_t counterBefore = m_key->CounterOf("event");
    QTest::mouseDClick(TileOf("event"), Qt::LeftButton);
    QTest::mouseDClick(TileOf("event"), Qt::LeftButton);
    const QString expected = grouped(SimulatedKey::ExpectedEventCode(kEvent, counterBefore));
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("event") == expected; }));
    // Leaves time for a wrong second fetch to reach the key; without it the counts below could
    // pass too early.
    QTest::qWait(200);
    EXPECT_EQ(m_store.Count("event begin"), 1);
    // Each fetch uses up a counter value for good, so a doubled fetch would show here even if the
    // tile looked right.
    EXPECT_EQ(m_key->CounterOf("event"), counterBefore + 1);

    // While the code is fresh a click copies it and a double-click fetches nothing.
    QTest::mouseClick(TileOf("event"), Qt::LeftButton);
    // The clipboard gets the bare digits, without the space that groups them on the tile.
    EXPECT_EQ(clipboard(), QString(expected).remove(' '));
    QTest::mouseDClick(TileOf("event"), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(m_store.Count("event begin"), 1);

    // Once its guard has run out, a double-click fetches the next code.
    for (int second = 1; second <= 7; ++second) {
        TickAt(kMinute + 10 + second);
    }
    m_page->OnTileTimer();
    QTest::mouseDClick(TileOf("event"), Qt::LeftButton);
    const QString following = grouped(SimulatedKey::ExpectedEventCode(kEvent, counterBefore + 1));
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("event") == following; }));
    EXPECT_EQ(m_store.Count("event begin"), 2);
}

TEST_F(TileActionsTest, AFirstClickSelectsAndASecondClickCopies)
{
    OpenPage({kSix, kTouchSix}, QSize(700, 600));
    // A known text tells a clipboard left alone from one that was emptied or overwritten.
    QGuiApplication::clipboard()->setText("before");
    AccountTile* six = TileOf("six");

    QTest::mouseClick(six, Qt::LeftButton);
    EXPECT_TRUE(six->IsSelected());
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(Item<ImageButton>("copyButton")->isVisible());

    QTest::mouseClick(six, Qt::LeftButton);
    // The clipboard is compared with the ungrouped code, as the tile's space must not be copied.
    const QString code = QString::fromStdString(SimulatedKey::ExpectedCode(kSix, m_clock));
    EXPECT_EQ(clipboard(), code);
    ASSERT_TRUE(WaitUntil([&] { return Item<ImageButton>("copiedOverlay")->isVisible(); }));
    // The overlay has to go away by itself, with no further click.
    ASSERT_TRUE(WaitUntil([&] { return !Item<ImageButton>("copiedOverlay")->isVisible(); }));

    // A code not fetched yet leaves the clipboard alone and hints at the double-click.
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(TileOf("touch6"), Qt::LeftButton);
    QTest::mouseClick(TileOf("touch6"), Qt::LeftButton);
    EXPECT_EQ(clipboard(), "before");
    ImageButton* hint = Item<ImageButton>("hintOverlay");
    ASSERT_TRUE(WaitUntil([&] { return hint->isVisible(); }));
    EXPECT_EQ(hint->text(), "Double click to press the button");
    EXPECT_EQ(hint->accessibleName(), hint->text());
}

TEST_F(TileActionsTest, NoHintCoversTheButtonPromptOfAFetchTheDoubleClickStarted)
{
    OpenPage({kTouchSix, kTouchEight}, QSize(700, 600));
    // The key exists only once the page is open, so this cannot come earlier. From here the fetch
    // stays pending until the test presses the button.
    m_key->SetButtonPressesItself(false);
    const std::uint64_t waitsBefore = m_key->ButtonWaitsBegun();
    ImageButton* press = Item<ImageButton>("pressOverlay");
    ImageButton* hint = Item<ImageButton>("hintOverlay");

    // A double-click begins with a click, whose hint comes after a pause.
    QTest::mouseClick(TileOf("touch6"), Qt::LeftButton);
    QTest::mouseDClick(TileOf("touch6"), Qt::LeftButton);
    ASSERT_TRUE(press->isVisible());
    // Three pauses are ample for the first click's hint to appear if the double-click had not
    // called it off.
    QTest::qWait(3 * AccountsPage::kOverlayPauseMs);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(press->isVisible());

    // The prompt is up as soon as the double-click returns, perhaps before the key has begun to
    // wait. The press is held off until a new wait has been counted.
    ASSERT_TRUE(WaitUntil([&] { return m_key->ButtonWaitsBegun() > waitsBefore; }));
    m_key->PressButton();
    ASSERT_TRUE(WaitUntil([&] { return !press->isVisible(); }));
    // Once the fetch ended, hints come back.
    QTest::mouseClick(TileOf("touch8"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return hint->isVisible(); }));
}

TEST_F(TileActionsTest, TheCopyButtonCopiesTheSelectedCodeButNotAMaskedOne)
{
    OpenPage({kSix, kTouchSix}, QSize(700, 600));
    auto* copy = Item<ImageButton>("copyButton");
    QGuiApplication::clipboard()->setText("before");

    // One click selects the masked tile, which is enough to aim the copy button at it.
    QTest::mouseClick(TileOf("touch6"), Qt::LeftButton);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(clipboard(), "before");

    QTest::mouseClick(TileOf("six"), Qt::LeftButton);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(clipboard(), QString::fromStdString(SimulatedKey::ExpectedCode(kSix, m_clock)));
    // Checked without waiting: the overlay must already be up when the click on the button
    // returns.
    EXPECT_TRUE(Item<ImageButton>("copiedOverlay")->isVisible());
}

TEST_F(TileActionsTest, AButtonNobodyPressesShowsTimeOutForASecondAndKeepsTheTileMasked)
{
    // The key gives up after 300 ms instead of the usual 30 seconds, which keeps the test short.
    OpenPage({kTouchSix}, QSize(700, 600), 300);
    m_key->SetButtonPressesItself(false);
    ImageButton* press = Item<ImageButton>("pressOverlay");

    QTest::mouseDClick(TileOf("touch6"), Qt::LeftButton);
    EXPECT_TRUE(press->isVisible());
    EXPECT_EQ(press->text(), "Press the button for code");
    ASSERT_TRUE(WaitUntil([&] { return press->text() == "Time out"; }));
    EXPECT_TRUE(press->isVisible());
    EXPECT_EQ(press->accessibleName(), "Time out");
    // The limit leaves room for the second the message stays up.
    ASSERT_TRUE(WaitUntil([&] { return !press->isVisible(); }, 3s));
    // The wording is put back once the overlay is hidden, so that the next fetch does not open
    // with the old message.
    EXPECT_EQ(press->text(), "Press the button for code");
    EXPECT_EQ(press->accessibleName(), press->text());
    EXPECT_EQ(CodeLineOf("touch6"), "*** ***");
}

TEST_F(TileActionsTest, TheHotkeysCodeIsTheLastTaggedAccountsInTheListWhateverPageIsShown)
{
    const SimAccount mail{"Mail [A]", "me"};
    const SimAccount zed{"Zed [A]", "z"};
    // Five accounts on a page of four tiles put the last tagged one on the second page, while
    // another tagged one is in view. Picking from the visible tiles would give the wrong code.
    OpenPage({{"A", "a"}, {"B", "b"}, mail, {"N", "n"}, zed});
    ASSERT_EQ(ShownNames(), (std::vector<std::string>{"a", "b", "me", "n"}));
    const QFuture<std::string> code = m_page->CodeForHotkey();
    // Checked before any events run, so the answer must be there when the call returns.
    ASSERT_TRUE(code.isFinished()) << "the list's code is current: nothing to wait for";
    EXPECT_EQ(code.result(), SimulatedKey::ExpectedCode(zed, m_clock));
    EXPECT_EQ(m_autoType.CodeToType(), QString::fromStdString(SimulatedKey::ExpectedCode(zed, m_clock)));
    // The list's code is current: the key is not asked again.
    EXPECT_EQ(m_store.Count("touch begin"), 0);
}

TEST_F(TileActionsTest, AHotkeyAfterAPostponedRefreshTypesTheCodeOfTheCurrentStep)
{
    const SimAccount tagged{"Mail [A]", "me"};
    OpenPage({{"A", "a"}, tagged});
    m_page->SetActive(false);
    TickAt(kMinute + 30);
    // Still the one listing made on opening: an inactive page puts off the refresh due at second
    // 30, so its list now holds codes from the step before.
    ASSERT_EQ(m_store.Count("list begin"), 1);

    const QString lastStepsCode = QString::fromStdString(SimulatedKey::ExpectedCode(tagged, kMinute + 10));
    const QFuture<std::string> code = m_page->CodeForHotkey();
    // Checked right after the call, while the key's answer may still be on its way: the old code
    // must not be offered even for that moment.
    EXPECT_NE(m_autoType.CodeToType(), lastStepsCode) << "the last step's code is never typed";
    ASSERT_TRUE(WaitUntil([&] { return code.isFinished(); }));
    QTest::qWait(10); // the page's own continuation
    EXPECT_EQ(code.result(), SimulatedKey::ExpectedCode(tagged, kMinute + 30));
    EXPECT_EQ(m_autoType.CodeToType(),
              QString::fromStdString(SimulatedKey::ExpectedCode(tagged, kMinute + 30)));
    // The store records the fetch of a single code as touch, although this account needs no
    // button.
    EXPECT_EQ(m_store.Count("touch end"), 1);
}

// Another request (a copy's fetch, a delete) holds the key: the hotkey's code waits for it
// without holding up the page, then comes from the key.
TEST_F(TileActionsTest, TheHotkeysCodeWaitsForTheKeyWhileThePageKeepsRunning)
{
    const SimAccount tagged{"Mail [A]", "me"};
    OpenPage({{"A", "a"}, tagged});
    m_page->SetActive(false);
    TickAt(kMinute + 30); // the list's code is of the last step now
    std::latch release{1};
    // Occupies the key service until the latch opens. The request refers to a local latch, so the
    // checks before count_down are EXPECTs: leaving the test early would destroy the latch while
    // the request still waits on it.
    const QFuture<void> pageCall = m_keys->Ask<void>([&](DeviceHandle) { release.wait(); });

    const QFuture<std::string> code = m_page->CodeForHotkey();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    QTest::qWait(100);
    // A 5 ms timer could fire about 20 times in 100 ms; asking for 5 allows for a busy machine. A
    // page blocked in CodeForHotkey would get no ticks in.
    EXPECT_GE(ticks, 5) << "the page's thread kept running";
    EXPECT_FALSE(code.isFinished());
    // The hotkey's own fetch has not begun, so it queues behind the running request instead of
    // overlapping it.
    EXPECT_EQ(m_store.Count("touch begin"), 0);

    release.count_down();
    ASSERT_TRUE(WaitUntil([&] { return code.isFinished(); }));
    EXPECT_EQ(code.result(), SimulatedKey::ExpectedCode(tagged, kMinute + 30));
    EXPECT_EQ(m_store.Count("touch end"), 1);
}

// A touch code fetched on the accounts page, then another page shown: the boundary's refresh
// is held back and the tile keeps the code, which the hotkey must not type a step later.
TEST_F(TileActionsTest, TheHotkeyNeverTypesATouchCodeOfAnEarlierStep)
{
    const SimAccount tagged{"Touch [A]", "t", 30, 6, true};
    OpenPage({tagged}, QSize(700, 600));
    QTest::mouseDClick(TileOf("t"), Qt::LeftButton);
    const std::string fetched = SimulatedKey::ExpectedCode(tagged, kMinute + 10);
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("t") == grouped(fetched); }));

    QFuture<std::string> code = m_page->CodeForHotkey();
    ASSERT_TRUE(code.isFinished());
    EXPECT_EQ(code.result(), fetched) << "within its step the fetched code is typed";

    // Moving on to second 30 with the page inactive ends the code's step but leaves the code on
    // the tile, so what the tile shows cannot tell whether it is still valid.
    m_page->SetActive(false);
    TickAt(kMinute + 30);
    ASSERT_EQ(CodeLineOf("t"), grouped(fetched)) << "the refresh waits for the page";
    const int fetchesBefore = m_store.Count("touch begin");
    code = m_page->CodeForHotkey();
    ASSERT_TRUE(WaitUntil([&] { return code.isFinished(); }));
    // An empty answer is the rule here: the old code is out of date, and a new one would need a
    // button press nobody asked for.
    EXPECT_EQ(code.result(), "");
    EXPECT_EQ(m_autoType.CodeToType(), QString());
    EXPECT_EQ(m_store.Count("touch begin"), fetchesBefore) << "no wait for the button behind the user's back";
}

TEST_F(TileActionsTest, TheHotkeyTypesAnEventCodeOnceAndAgainAfterTheNextFetch)
{
    const SimAccount tagged{"Event [A]", "e", 30, 6, false, false};
    OpenPage({tagged}, QSize(700, 600));
    const std::uint64_t counter = m_key->CounterOf("e");
    QTest::mouseDClick(TileOf("e"), Qt::LeftButton);
    const std::string first = SimulatedKey::ExpectedEventCode(tagged, counter);
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("e") == grouped(first); }));

    QFuture<std::string> code = m_page->CodeForHotkey();
    ASSERT_TRUE(code.isFinished());
    EXPECT_EQ(code.result(), first);
    // The tile is not touched between the two calls, so the second must remember that this code
    // was already handed out.
    code = m_page->CodeForHotkey();
    ASSERT_TRUE(WaitUntil([&] { return code.isFinished(); }));
    EXPECT_EQ(code.result(), "") << "a used event code is refused by the service it was typed into";
    // One step for the one double-click; neither hotkey call added another.
    EXPECT_EQ(m_key->CounterOf("e"), counter + 1) << "the hotkey does not step the counter itself";

    // As above, seven ticks let the guard on a fresh event code run out, so that the next
    // double-click fetches again.
    for (int second = 1; second <= 7; ++second) {
        TickAt(kMinute + 10 + second);
    }
    m_page->OnTileTimer();
    QTest::mouseDClick(TileOf("e"), Qt::LeftButton);
    const std::string second = SimulatedKey::ExpectedEventCode(tagged, counter + 1);
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("e") == grouped(second); }));
    code = m_page->CodeForHotkey();
    ASSERT_TRUE(code.isFinished());
    // A newly fetched code can be handed out again, so having been used belongs to the code and
    // not to the account.
    EXPECT_EQ(code.result(), second);
}

// The boundary's refresh fails right after a code was fetched for the next step: the listing
// a step later replaces that code rather than keeping it once more.
TEST_F(TileActionsTest, AFailedRefreshAtTheBoundaryDoesNotKeepTheNextStepsCodeALaterStep)
{
    // Second 27 is close enough to the boundary for the key to give the code of the step from 30
    // to 59.
    m_clock = kMinute + 27;
    OpenPage({kTouchSix}, QSize(700, 600));
    QTest::mouseDClick(TileOf("touch6"), Qt::LeftButton);
    const QString nextStep = grouped(SimulatedKey::ExpectedCode(kTouchSix, kMinute + 30));
    ASSERT_TRUE(WaitUntil([&] { return CodeLineOf("touch6") == nextStep; }));

    // Makes the listing at second 30 fail, the one that would have used up the code's single
    // reprieve.
    m_store.BreakListings(1);
    TickAt(kMinute + 30);
    EXPECT_EQ(CodeLineOf("touch6"), nextStep) << "it is this step's code";
    // This is the first listing to succeed since the fetch. If the reprieve were counted by
    // successful listings, the code would outlive its step here.
    TickAt(kMinute + 60);
    EXPECT_EQ(CodeLineOf("touch6"), "*** ***");
}

TEST_F(TileActionsTest, WithoutATaggedAccountTheHotkeyHasNothingToType)
{
    OpenPage({{"A", "a"}});
    const QFuture<std::string> code = m_page->CodeForHotkey();
    // With no tagged account there is nothing to ask the key, so the empty answer is ready at
    // once.
    ASSERT_TRUE(code.isFinished());
    EXPECT_EQ(code.result(), "");
    EXPECT_EQ(m_autoType.CodeToType(), QString());
}

} // namespace
