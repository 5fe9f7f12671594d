// The hotkey in the running main window with a simulated key: the settings file at start,
// the tagged account's current code typed, nothing once the key is gone or the window closed.
#include "AccountTile.h"
#include "KeyWardenDlg.h"
#include "TOTPProcess.h"
#include "account_store_device.h"
#include "app_clock.h"
#include "device_access.h"
#include "hotkey_fake.h"
#include "monitor_device_access.h"
#include "simulated_key.h"
#include "typing_recorder.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr std::int64_t kTime = 1'700'000'040 + 7; // early in a 30-second step
constexpr HotkeyCombination kCtrlAltZ{HotkeyControl | HotkeyAlt, 'Z'};

const SimAccount kTagged{"Example [A]", "alice"};
const SimAccount kOther{"Bank", "bob"};

// What one typing spelled: "^" lets go of Ctrl and Alt, "\n" is Return.
std::string Spelled(const TypingPlan& plan)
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
        AppClock::Set([] { return kTime; });
        SetDeviceSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }

    void TearDown() override
    {
        window.reset();
        SetHidBackend(nullptr);
        SetDeviceSleep({});
        AppClock::Set({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Starts the window with a key holding these accounts and waits for their tiles.
    void Start(const std::vector<SimAccount>& accounts)
    {
        key = std::make_unique<SimulatedKey>(accounts);
        SetHidBackend(key->Backend());
        auto hotkeyOwned = std::make_unique<FakeGlobalHotkey>();
        auto typerOwned = std::make_unique<RecordingTyper>();
        hotkey = hotkeyOwned.get();
        typer = typerOwned.get();
        window =
            std::make_unique<CKeyWardenDlg>(SystemMonitorDeviceAccess(), SystemAccountStore(), nullptr,
                                            HotkeyDevices{std::move(hotkeyOwned), std::move(typerOwned)});
        window->show();
        ASSERT_TRUE(WaitUntil([this] { return window->AccountsPage()->Tile(1)->isVisible(); }))
            << "the key's accounts did not show";
    }

    std::vector<std::string> Typed() const
    {
        std::vector<std::string> typed;
        for (const TypingPlan& plan : typer->typed()) {
            typed.push_back(Spelled(plan));
        }
        return typed;
    }

    QTemporaryDir m_config;
    std::unique_ptr<SimulatedKey> key;
    std::unique_ptr<CKeyWardenDlg> window;
    FakeGlobalHotkey* hotkey = nullptr;
    RecordingTyper* typer = nullptr;
};

TEST_F(MainWindowHotkey, FirstStartRegistersCtrlAltZWithEnter)
{
    Start({kTagged});
    EXPECT_EQ(hotkey->combination(), std::optional(kCtrlAltZ));
    EXPECT_TRUE(QFile::exists(m_config.filePath("VLTOTP.ini")));
    EXPECT_TRUE(window->Hotkey().AutoEnter());
}

TEST_F(MainWindowHotkey, TypesTheTaggedAccountsCode)
{
    Start({kOther, kTagged});
    hotkey->press(kCtrlAltZ);
    EXPECT_EQ(Typed(), std::vector<std::string>{"^" + SimulatedKey::ExpectedCode(kTagged, kTime) + "\n"});
}

TEST_F(MainWindowHotkey, NoTaggedAccountTypesNothing)
{
    Start({kOther});
    hotkey->press(kCtrlAltZ);
    EXPECT_TRUE(Typed().empty());
}

TEST_F(MainWindowHotkey, AfterTheKeyIsRemovedNothingIsTyped)
{
    Start({kTagged});
    key->Unplug();
    ASSERT_TRUE(WaitUntil([this] { return !window->Session().KeyConnected(); }));
    hotkey->press(kCtrlAltZ);
    EXPECT_TRUE(Typed().empty());
    EXPECT_FALSE(window->AutoType().Code().isEmpty()) << "the last code text is still held";

    ASSERT_TRUE(WaitUntil([this] { return !window->AccountsPage()->Tile(1)->isVisible(); }));
    key->PlugIn();
    ASSERT_TRUE(WaitUntil(
        [this] { return window->Session().KeyConnected() && window->AccountsPage()->Tile(1)->isVisible(); }));
    hotkey->press(kCtrlAltZ);
    EXPECT_EQ(Typed(), std::vector<std::string>{"^" + SimulatedKey::ExpectedCode(kTagged, kTime) + "\n"});
}

TEST_F(MainWindowHotkey, ClosingTheWindowGivesTheCombinationBack)
{
    Start({kTagged});
    window->close();
    EXPECT_EQ(hotkey->combination(), std::nullopt);
}

} // namespace
