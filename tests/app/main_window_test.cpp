/*
 * Checks how the main window follows a key that arrives, is pulled, restarts or is absent: which
 * page shows, which menu items are enabled, which dialogs close and how often the accounts are
 * listed. The simulated key is installed as the HID backend, where the window's monitor threads
 * find it; the window reacts in the test's event loop, so the tests wait after each change to the
 * key. The recording store logs the calls that reach it, which lets the tests count listings and
 * deletions. Clock, sleep and backend are global, so they are set before a window exists and reset
 * after it is gone.
 */
#include "accounts/account_tile.h"
#include "accounts/accounts_page.h"
#include "accounts/recording_store.h"
#include "accounts/simulated_key.h"
#include "app/main_window.h"
#include "device/device_access.h"
#include "keypages/interfaces_page.h"
#include "keypages/key_info_page.h"
#include "keypages/pin_page.h"
#include "keypages/set_pin_dialog.h"
#include "session/app_clock.h"
#include "support/wait_until.h"
#include "ui/confirm_dialog.h"
#include "ui/message_dialog.h"
#include "ui/resize_grip.h"
#include "ui/widgets/image_button.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using PageId = MainWindow::PageId;

// The main window with its real monitor threads, on a simulated key in process.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_configDir.isValid());
        qputenv("XDG_CONFIG_HOME", m_configDir.path().toUtf8());
        // Mid-step and still, so that no 30- or 60-second refresh adds a listing of its own.
        AppClock::Set([] { return std::int64_t{1'700'000'015}; });
        // Shortens every device wait to one millisecond, whatever was asked for. It still sleeps,
        // so that loops waiting on the key give other threads a turn.
        SetDeviceSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        m_key = std::make_unique<SimulatedKey>(std::vector<SimAccount>{{"GitHub", "alice"}, {"Mail", "bob"}});
        SetHidBackend(m_key->Backend());
    }

    void TearDown() override
    {
        // The window goes first: its threads may still use the backend and the sleep function,
        // which the next lines take away.
        m_window.reset();
        SetHidBackend(nullptr);
        SetDeviceSleep({});
        AppClock::Set({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    void OpenWindow()
    {
        m_window = std::make_unique<MainWindow>(SystemMonitorDeviceAccess(), m_store);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Tiles are numbered from 1. A widget counts as visible only if its parents are too, so the
    // result is 0 whenever another page covers the accounts.
    int ShownTiles() const
    {
        int shown = 0;
        for (int n = 1; n <= 30; ++n) {
            shown += m_window->accountsPage()->Tile(n)->isVisible() ? 1 : 0;
        }
        return shown;
    }

    bool WaitForKey()
    {
        // Waits for the two accounts from SetUp to be on screen, which comes later than the
        // session's connection. It works only while the accounts page is the one shown.
        return WaitUntil([&] { return ShownTiles() == 2; });
    }

    template <typename T = QWidget>
    static T* Control(QWidget* parent, const char* name)
    {
        T* found = parent->findChild<T*>(QLatin1String(name));
        // An ASSERT cannot be used in a function that returns a value, so a missing control is
        // reported here and the caller still gets null.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir m_configDir;
    std::unique_ptr<SimulatedKey> m_key;
    RecordingStore m_store;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, EveryControlOfTheAccountsPageIsWholeAtTheSmallestAndLargestSize)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    AccountsPage* page = m_window->accountsPage();
    for (const QSize size : {QSize(ResizeGrip::kMinWidth, ResizeGrip::kMinHeight),
                             QSize(ResizeGrip::kMaxWidth, ResizeGrip::kMaxHeight)}) {
        m_window->resize(size);
        QTest::qWait(20);
        // Confirms that the window accepted the size; otherwise the checks below would judge a
        // different layout.
        ASSERT_EQ(m_window->size(), size);
        // A selected tile, so that the copy and delete buttons show too (a new grid clears it).
        QTest::mouseClick(page->Tile(1), Qt::LeftButton);
        const QRect inside = m_window->rect();
        int checked = 0;
        // Only the page's own children are checked; whatever they contain is not looked at.
        for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!control->isVisible()) {
                continue;
            }
            // Moved into the window's coordinates, because a control's own position is relative to
            // the page.
            const QRect placed(control->mapTo(m_window.get(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(inside.contains(placed))
                << size.width() << "x" << size.height() << ": " << control->metaObject()->className() << " "
                << control->objectName().toStdString() << " at " << placed.x() << "," << placed.y() << " "
                << placed.width() << "x" << placed.height();
            ++checked;
        }
        EXPECT_TRUE(Control(page, "deleteButton")->isVisible());
        // Guards against a loop that skipped everything: with no visible control the checks above
        // would all pass.
        EXPECT_GE(checked, 6);
    }
}

TEST_F(MainWindowTest, AnArrivingKeyIsListedAndMadeTheActivePage)
{
    OpenWindow();
    EXPECT_EQ(m_window->windowTitle(), "R7M7 TOTP Authenticator");
    ASSERT_TRUE(WaitForKey());
    EXPECT_TRUE(m_window->Session().KeyConnected());
    EXPECT_EQ(m_window->ShownPage(), PageId::Accounts);
    EXPECT_TRUE(m_window->accountsPage()->IsActive());
    EXPECT_NE(m_window->Session().CurrentDevice(), kNoDevice);
}

TEST_F(MainWindowTest, PullingTheKeyClosesAnOpenQuestionAndEmptiesThePageAndReinsertingReloads)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    AccountsPage* page = m_window->accountsPage();
    QTest::mouseClick(page->Tile(1), Qt::LeftButton);

    // While the question is open, the key goes.
    bool questionSeen = false;
    QTimer poll;
    // The question runs its own event loop inside the click below, so the click does not return
    // until it closes. A timer is the way to act in the meantime.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!questionSeen && page->OpenDialog() && page->OpenDialog()->isVisible()) {
            questionSeen = true;
            m_key->Unplug();
        }
    });
    poll.start(10);
    QTest::mouseClick(Control(page, "deleteButton"), Qt::LeftButton);
    poll.stop();

    ASSERT_TRUE(questionSeen);
    EXPECT_EQ(page->OpenDialog(), nullptr);
    // Being closed by the removal must not count as a "yes": no deletion was started, and the key
    // still holds both accounts.
    EXPECT_EQ(m_store.Count("delete begin"), 0);
    EXPECT_EQ(m_key->AccountCount(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return ShownTiles() == 0; }));
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(m_window->Session().KeyConnected());
    // Without a key the accounts page is shown but not active, two states the window keeps apart.
    EXPECT_EQ(m_window->ShownPage(), PageId::Accounts);
    EXPECT_FALSE(page->IsActive());
    EXPECT_FALSE(Control(page, "addButton")->isVisible());

    const int listingsBefore = m_store.Count("list begin");
    m_key->PlugIn();
    ASSERT_TRUE(WaitForKey());
    // Exactly one listing for an arrival: a second would mean that two events both trigger a
    // reload.
    EXPECT_EQ(m_store.Count("list begin"), listingsBefore + 1);
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothing)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    AccountsPage* page = m_window->accountsPage();
    QTest::mouseClick(page->Tile(1), Qt::LeftButton);
    // Sent to the window and to a tile, since Qt passes a key press that a widget ignores on to
    // its parent. In a dialog, Escape would close the window and Enter would press the default
    // button.
    for (QWidget* target : {static_cast<QWidget*>(m_window.get()), static_cast<QWidget*>(page->Tile(1))}) {
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(m_window->isVisible());
            EXPECT_EQ(page->OpenDialog(), nullptr);
        }
    }
}

TEST_F(MainWindowTest, ClosingTheWindowAndExitBothEndTheApplication)
{
    // Both ways out must lead to the same end, with the closed signal sent once.
    const std::function<void(MainWindow&)> ends[] = {
        [](MainWindow& w) { w.close(); },
        [](MainWindow& w) { w.findChild<QAction*>(QStringLiteral("exitAction"))->trigger(); },
    };
    for (const auto& end : ends) {
        m_window = std::make_unique<MainWindow>(SystemMonitorDeviceAccess(), m_store);
        m_window->Start();
        ASSERT_TRUE(WaitForKey());
        // Attached before the window is ended, so that a signal sent during the call is caught.
        QSignalSpy closed(m_window.get(), &MainWindow::closed);
        end(*m_window);
        EXPECT_EQ(closed.size(), 1);
        EXPECT_FALSE(m_window->isVisible());
    }
}

TEST_F(MainWindowTest, ClosingWithTheKeyConnectedStopsTheMonitorAndClosesTheKey)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    // Kept from before the close, because the window's session is gone by the time the handle is
    // looked up.
    const DeviceHandle handle = m_window->Session().CurrentDevice();
    const auto started = std::chrono::steady_clock::now();
    m_window->close();
    m_window.reset();
    // The time covers both closing and destroying the window, so a monitor thread that does not
    // stop quickly shows up here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(FindRecordByHandle(handle), nullptr);
}

TEST_F(MainWindowTest, WritesTheDefaultSettingsFileOnlyWhenThereIsNone)
{
    const QString path = m_configDir.filePath("VLTOTP.ini");
    OpenWindow();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray rule = ";" + QByteArray(48, '-') + "\r\n";
    // Compared byte for byte, including the CRLF line ends and the blank before the first line
    // break.
    EXPECT_EQ(written.readAll(), rule + ";VARNEL R7M7 TOTP Authenticator \r\n" + rule +
                                     "[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n");
    written.close();
    // The first window is gone before the file is edited, so only the second one meets the edited
    // version.
    m_window.reset();

    // Differs from the defaults in letter case, spacing, line ends and value, and lacks a key, so
    // any rewriting or completing of the file would be noticed.
    const QByteArray handEdited = "[totp_settings]\nHOTKEY = 12\n";
    QFile edited(path);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(handEdited);
    edited.close();
    OpenWindow();
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_EQ(edited.readAll(), handEdited);
}

// The "Key" menu offers the pages a key has (fingerprints only with a sensor, which this key
// lacks); without one only the accounts and the key information.
TEST_F(MainWindowTest, TheKeyMenuFollowsTheKey)
{
    // Unplugged before the window opens, so the first round of checks sees a window that never had
    // a key.
    m_key->Unplug();
    OpenWindow();
    struct Expected
    {
        PageId page;
        const char* text;
        // Whether the item is enabled without a key and, in the next field, with one.
        bool withoutKey;
        bool withKey;
    };
    const Expected items[] = {{PageId::Accounts, "Accounts", true, true},
                              {PageId::KeyInfo, "Key information", true, true},
                              {PageId::Pin, "PIN", false, true},
                              {PageId::Fingerprints, "Fingerprints", false, false},
                              {PageId::HotpSlot, "HOTP slot", false, true},
                              {PageId::Interfaces, "Interfaces", false, true}};
    for (const Expected& item : items) {
        QAction* action = m_window->PageAction(item.page);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), item.text);
        EXPECT_EQ(action->isEnabled(), item.withoutKey) << item.text;
    }
    EXPECT_EQ(m_window->PageAction(PageId::Pin)->shortcut(), QKeySequence("Ctrl+3"));
    m_key->PlugIn();
    ASSERT_TRUE(WaitForKey());
    for (const Expected& item : items) {
        EXPECT_EQ(m_window->PageAction(item.page)->isEnabled(), item.withKey) << item.text;
    }
}

// A page the user chose stays shown through repaints; the accounts page's deferred refresh
// runs on the way back.
TEST_F(MainWindowTest, AChosenPageStaysShownAndTheAccountsPageCatchesUpOnReturn)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    // Triggers the menu action, the way a user picks the page, instead of calling ShowPage.
    m_window->PageAction(PageId::Pin)->trigger();
    EXPECT_EQ(m_window->ShownPage(), PageId::Pin);
    EXPECT_TRUE(m_window->pinPage()->isVisible());
    EXPECT_FALSE(m_window->accountsPage()->isVisible());
    EXPECT_FALSE(m_window->accountsPage()->IsActive());
    m_window->repaint();
    QTest::qWait(50);
    EXPECT_EQ(m_window->ShownPage(), PageId::Pin);

    // A time step passes while the PIN page shows: the listing waits for the accounts page.
    const int listingsBefore = m_store.Count("list begin");
    // The still clock jumps from 1'700'000'015, five seconds into a 30-second step, to
    // 1'700'000'040, which divides by 30 and by 60 and so starts a new step for both periods.
    AppClock::Set([] { return std::int64_t{1'700'000'040}; });
    // Called directly, so the test does not depend on when the real timer fires.
    m_window->accountsPage()->OnClockTimer();
    // Gives a listing that should not happen the time to show up before the count is compared.
    QTest::qWait(100);
    EXPECT_EQ(m_store.Count("list begin"), listingsBefore);
    m_window->PageAction(PageId::Accounts)->trigger();
    EXPECT_EQ(m_window->ShownPage(), PageId::Accounts);
    EXPECT_TRUE(m_window->accountsPage()->IsActive());
    // The missed step is made up for by one listing, started by the return to the page.
    EXPECT_TRUE(WaitUntil([&] { return m_store.Count("list begin") == listingsBefore + 1; }));
}

TEST_F(MainWindowTest, KeyInformationShowsTheKeyWithoutSilencingTheHotkey)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    // A code is put in place by hand, so the last check can tell whether opening the page cleared
    // it.
    m_window->AutoType().Set("424242");
    m_window->PageAction(PageId::KeyInfo)->trigger();
    KeyInfoPage* page = m_window->keyInfoPage();
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->Present());
    EXPECT_TRUE(Control<QLabel>(page, "serialLabel")->text().startsWith("SN: "));
    EXPECT_EQ(m_window->AutoType().CodeToType(), "424242");
}

// Pulling the key while a page's dialog is open closes it and brings the accounts page back
// until the key is plugged in again, which returns to the page.
TEST_F(MainWindowTest, PullingTheKeyClosesThePinDialogAndShowsTheAccountsUntilItIsBack)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    m_window->ShowPage(PageId::Pin);
    PinPage* page = m_window->pinPage();
    bool dialogSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cast makes sure that it is the dialog for setting a PIN that is open, not some other
        // one. The flag keeps the key from being unplugged again on a later tick.
        if (!dialogSeen && qobject_cast<SetPinDialog*>(page->OpenDialog()) &&
            page->OpenDialog()->isVisible()) {
            dialogSeen = true;
            m_key->Unplug();
        }
    });
    poll.start(10);
    QTest::mouseClick(Control(page, "pinButton"), Qt::LeftButton);
    poll.stop();
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(page->OpenDialog(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !m_window->Session().KeyConnected(); }));
    EXPECT_TRUE(m_window->accountsPage()->isVisible());
    EXPECT_FALSE(page->isVisible());
    // The window reports the accounts page as shown while the key is away, yet it still remembers
    // the PIN page, as the return below proves.
    EXPECT_EQ(m_window->ShownPage(), PageId::Accounts);
    EXPECT_FALSE(m_window->accountsPage()->IsActive());
    EXPECT_FALSE(m_window->PageAction(PageId::Pin)->isEnabled());

    m_key->PlugIn();
    ASSERT_TRUE(WaitUntil([&] { return m_window->Session().KeyConnected(); }));
    EXPECT_TRUE(WaitUntil([&] { return m_window->ShownPage() == PageId::Pin; }));
    EXPECT_TRUE(page->isVisible());
    // The accounts page stays inactive after the return, so the new key does not bring it to the
    // front.
    EXPECT_FALSE(m_window->accountsPage()->IsActive());
}

// After an interface switch the key restarts under a new path: the window holds off while
// the message is open, then sees one removal and one arrival. Both come in quick succession
// once the message closes, so they are counted where the window handles them (the "Key"
// menu's items follow every removal and arrival) rather than by polling the session.
TEST_F(MainWindowTest, TheWindowFollowsTheKeyThroughAnInterfaceSwitch)
{
    OpenWindow();
    ASSERT_TRUE(WaitForKey());
    // Copied into a string, because the session's information is replaced when the key comes back.
    const std::string oldPath = m_window->Session().Info().path;
    m_window->ShowPage(PageId::Interfaces);
    InterfacesPage* page = m_window->interfacesPage();
    Control<QAbstractButton>(page, "otpToggle")->click();

    int removals = 0;
    int arrivals = 0;
    QAction* interfacesItem = m_window->PageAction(PageId::Interfaces);
    // The changed signal is sent for any property of the action, so the last state is kept and
    // only real transitions count: enabled to disabled is a removal, the reverse an arrival.
    bool enabled = interfacesItem->isEnabled();
    QObject::connect(interfacesItem, &QAction::changed, [&] {
        const bool now = interfacesItem->isEnabled();
        removals += enabled && !now ? 1 : 0;
        arrivals += !enabled && now ? 1 : 0;
        enabled = now;
    });
    QString message;
    // Stays at -1 if the message never appears, so the later comparison with 0 cannot pass by
    // accident.
    int removalsWhileOpen = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
        // Leaves other modal windows alone and acts on the first message only; the wait below runs
        // the event loop, where this handler could otherwise be entered again.
        if (box == nullptr || !message.isEmpty()) {
            return;
        }
        message = Control<QLabel>(box, "messageLabel")->text();
        poll.stop();
        // Long enough for the key to have left and come back behind the message.
        QTest::qWait(2000);
        // Taken before the box closes, since the held-back removal may be handled as soon as it
        // does.
        removalsWhileOpen = removals;
        box->close();
    });
    poll.start(10);
    QTest::mouseClick(Control(page, "finishButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !page->SwitchRunning(); }));
    EXPECT_EQ(message, "Set device successfully!");
    EXPECT_EQ(removalsWhileOpen, 0);
    ASSERT_TRUE(WaitUntil([&] { return arrivals == 1; }, 8s)) << "removals seen: " << removals;
    // Waits a little longer, so that a second removal or arrival would still be counted.
    QTest::qWait(300);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(arrivals, 1);
    EXPECT_NE(std::string(m_window->Session().Info().path), oldPath);
    EXPECT_EQ(m_window->Session().Info().otpEnabled, 0);
}

} // namespace
