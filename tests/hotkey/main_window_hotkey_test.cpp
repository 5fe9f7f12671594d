// The hotkey in the running main window with a simulated key: the settings file at start,
// the tagged account's current code typed, nothing once the key is gone or the window closed.
#include "accounts/account_store_device.h"
#include "accounts/account_tile.h"
#include "accounts/accounts_page.h"
#include "accounts/simulated_key.h"
#include "session/app_clock.h"
#include "app/main_window.h"
#include "keyservice/monitor_device_access.h"
#include "device/device_access.h"
#include "support/hotkey_fake.h"
#include "support/typing_recorder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Runs a MainWindow against a simulated key, with the hotkey and the typer replaced by fakes, and
// compares what a press types with the code expected from the key for a fixed time. SetUp
// redirects the configuration directory, the clock and the device sleep, which are shared by the
// whole process, so this has to happen before Start builds the window. Start then waits for the
// account tiles, because they appear some time after the window shows, and the tests press the
// hotkey after that.
constexpr std::int64_t kTime = 1'700'000'040 + 7; // early in a 30-second step
constexpr HotkeyCombination kCtrlAltZ{HotkeyControl | HotkeyAlt, 'Z'};

// Of these two it is the account with "[A]" in its name whose code gets typed; kOther alone types
// nothing.
const SimAccount kTagged{"Example [A]", "alice"};
const SimAccount kOther{"Bank", "bob"};

// What one typing spelled: "^" lets go of Ctrl and Alt, "\n" is Return.
std::string spelled(const TypingPlan& plan)
{
    std::string text;
    for (const TypedKey& key : plan) {
        text += key.kind == TypedKeyKind::ReleaseHotkeyModifiers ? '^'
                : key.kind == TypedKeyKind::Return               ? '\n'
                                                                 : static_cast<char>(key.character);
    }
    return text;
}

class MainWindowHotkey : public testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // The clock stands still. 1,700,000,040 is a multiple of 30, so 7 seconds of the step are
        // gone and the expected code cannot change during a test.
        AppClock::Set([] { return kTime; });
        // Replaces every requested wait with 1 ms, which keeps the tests quick but still gives
        // other threads a turn.
        SetDeviceSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }

    void TearDown() override
    {
        // The window goes first, while the simulated backend and the fixed clock are still in
        // place. The key object itself is freed later, with the fixture, after the backend has
        // been unset.
        m_window.reset();
        SetHidBackend(nullptr);
        SetDeviceSleep({});
        AppClock::Set({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Starts the window with a key holding these accounts and waits for their tiles.
    void Start(const std::vector<SimAccount>& accounts)
    {
        m_key = std::make_unique<SimulatedKey>(accounts);
        SetHidBackend(m_key->Backend());
        auto hotkeyOwned = std::make_unique<FakeGlobalHotkey>();
        auto typerOwned = std::make_unique<RecordingTyper>();
        m_hotkey = hotkeyOwned.get();
        m_typer = typerOwned.get();
        m_window = std::make_unique<MainWindow>(SystemMonitorDeviceAccess(), SystemAccountStore(), nullptr,
                                                HotkeyDevices{std::move(hotkeyOwned), std::move(typerOwned)});
        m_window->show();
        // Tile(1) shows even with a single account, so the same wait serves every test.
        ASSERT_TRUE(WaitUntil([this] { return m_window->accountsPage()->Tile(1)->isVisible(); }))
            << "the key's accounts did not show";
    }

    std::vector<std::string> Typed() const
    {
        std::vector<std::string> typed;
        for (const TypingPlan& plan : m_typer->typed()) {
            typed.push_back(spelled(plan));
        }
        return typed;
    }

    QTemporaryDir m_config;
    std::unique_ptr<SimulatedKey> m_key;
    std::unique_ptr<MainWindow> m_window;
    FakeGlobalHotkey* m_hotkey = nullptr;
    RecordingTyper* m_typer = nullptr;
};

TEST_F(MainWindowHotkey, FirstStartRegistersCtrlAltZWithEnter)
{
    Start({kTagged});
    EXPECT_EQ(m_hotkey->combination(), std::optional(kCtrlAltZ));
    // The configuration directory was empty, so the start itself wrote this file.
    EXPECT_TRUE(QFile::exists(m_config.filePath("VLTOTP.ini")));
    EXPECT_TRUE(m_window->Hotkey().AutoEnter());
}

TEST_F(MainWindowHotkey, TypesTheTaggedAccountsCode)
{
    // The tagged account comes second, so typing simply the first account's code would fail.
    Start({kOther, kTagged});
    m_hotkey->press(kCtrlAltZ);
    EXPECT_EQ(Typed(), std::vector<std::string>{"^" + SimulatedKey::ExpectedCode(kTagged, kTime) + "\n"});
}

TEST_F(MainWindowHotkey, NoTaggedAccountTypesNothing)
{
    Start({kOther});
    m_hotkey->press(kCtrlAltZ);
    EXPECT_TRUE(Typed().empty());
}

TEST_F(MainWindowHotkey, AfterTheKeyIsRemovedNothingIsTyped)
{
    Start({kTagged});
    m_key->Unplug();
    ASSERT_TRUE(WaitUntil([this] { return !m_window->Session().KeyConnected(); }));
    m_hotkey->press(kCtrlAltZ);
    EXPECT_TRUE(Typed().empty());
    EXPECT_FALSE(m_window->AutoType().Code().isEmpty()) << "the last code text is still held";

    // The old tile has to disappear before the key returns; otherwise the wait after PlugIn could
    // be met by a tile left from before the removal.
    ASSERT_TRUE(WaitUntil([this] { return !m_window->accountsPage()->Tile(1)->isVisible(); }));
    m_key->PlugIn();
    ASSERT_TRUE(WaitUntil([this] {
        return m_window->Session().KeyConnected() && m_window->accountsPage()->Tile(1)->isVisible();
    }));
    m_hotkey->press(kCtrlAltZ);
    // Typed() returns the whole history, so the single entry also shows that the press without a
    // key left nothing behind.
    EXPECT_EQ(Typed(), std::vector<std::string>{"^" + SimulatedKey::ExpectedCode(kTagged, kTime) + "\n"});
}

TEST_F(MainWindowHotkey, ClosingTheWindowGivesTheCombinationBack)
{
    Start({kTagged});
    m_window->close();
    // The window object still exists here, so the combination was released by closing and not by
    // destruction.
    EXPECT_EQ(m_hotkey->combination(), std::nullopt);
}

} // namespace
