// The accounts page against a simulated key in process, on a clock the test sets.
#pragma once

#include "accounts/account_tile.h"
#include "accounts/accounts_page.h"
#include "device/device_access.h"
#include "device/device_commands.h"
#include "keyservice/key_service.h"
#include "recording_store.h"
#include "session/app_clock.h"
#include "session/auto_type_state.h"
#include "session/device_session.h"
#include "simulated_key.h"
#include "support/wait_until.h"
#include "ui/message_dialog_base.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A whole minute of Unix time, so that tests can name seconds within it.
inline constexpr std::int64_t kMinute = 1'700'000'040;

class SimPageFixture : public ::testing::Test
{
protected:
    // Two columns by two rows: four tiles a page.
    static constexpr QSize kFourTilePage{460, 320};

    void SetUp() override
    {
        m_clock = kMinute + 10;
        AppClock::Set([this] { return m_clock.load(); });
        SetDeviceSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }

    void TearDown() override
    {
        // Answers a failed test left unused must not answer the next test's questions.
        MessageDialogBase::TakeAnswered();
        if (m_key) {
            m_key->ReleaseReplies(); // a failed test may have left the key holding a reply
        }
        m_keys.reset(); // requests still queued go before the page they would answer
        m_page.reset();
        if (m_session.CurrentDevice() != kNoDevice) {
            CloseDevice(m_session.CurrentDevice());
        }
        SetHidBackend(nullptr);
        SetDeviceSleep({});
        AppClock::Set({});
    }

    // Plugs a key holding these accounts, opens it the way the monitor does, and shows the
    // page with its first full listing.
    void OpenPage(const std::vector<SimAccount>& accounts, QSize size = kFourTilePage,
                  int userTimeoutMs = 30000)
    {
        m_key = std::make_unique<SimulatedKey>(accounts, userTimeoutMs);
        SetHidBackend(m_key->Backend());

        char pathList[1300] = {};
        unsigned length = sizeof pathList;
        ASSERT_EQ(EnumerateDevices(pathList, &length), kResultOk);
        const std::string path = SelectDevicePath(pathList, length);
        DeviceHandle handle = kNoDevice;
        ASSERT_EQ(OpenDevice(path.c_str(), &handle), kResultOk);
        DeviceInfo info{};
        ASSERT_EQ(GetDeviceInfo(handle, &info), kResultOk);
        m_session.SetCurrentDevice(handle);
        m_session.SetInfo(info);

        m_page = std::make_unique<AccountsPage>(m_session, m_autoType, m_store, *m_keys, nullptr);
        m_page->SetActive(true);
        m_page->resize(size);
        m_page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->RefreshAccounts(RefreshMode::Reload);
        Settle();
    }

    // The visible tiles, in tile order.
    std::vector<AccountTile*> ShownTiles() const
    {
        std::vector<AccountTile*> tiles;
        for (int n = 1; n <= 30; ++n) {
            if (m_page->Tile(n)->isVisible()) {
                tiles.push_back(m_page->Tile(n));
            }
        }
        return tiles;
    }

    std::vector<std::string> ShownNames() const
    {
        std::vector<std::string> names;
        for (AccountTile* tile : ShownTiles()) {
            names.emplace_back(tile->Account().name);
        }
        return names;
    }

    AccountTile* TileOf(const std::string& name) const
    {
        for (AccountTile* tile : ShownTiles()) {
            if (tile->Account().name == name) {
                return tile;
            }
        }
        return nullptr;
    }

    QString CodeLineOf(const std::string& name) const
    {
        AccountTile* tile = TileOf(name);
        return tile ? tile->CodeLine() : QString();
    }

    // The page's control of that object name; a missing one fails the test.
    template <typename Control>
    Control* Item(const char* name) const
    {
        auto* control = m_page->findChild<Control*>(QLatin1String(name));
        if (control == nullptr) {
            ADD_FAILURE() << "no control named " << name;
        }
        return control;
    }

    // Moves the clock and runs the page's one-second tick.
    void TickAt(std::int64_t unixTime)
    {
        m_clock = unixTime;
        m_page->OnClockTimer();
        Settle();
    }

    // Waits for the answer to the delete or code fetch the page asked for.
    void AwaitPageRequests()
    {
        ASSERT_TRUE(WaitUntil([&] { return !m_page->RequestRunning(); }));
    }

    // Lets every request queued for the key so far run and the page show what it brought.
    void Settle()
    {
        const QFuture<void> queuedBefore = m_keys->Ask<void>([](DeviceHandle) {});
        ASSERT_TRUE(WaitUntil([&] { return queuedBefore.isFinished(); }));
        QCoreApplication::processEvents();
    }

    std::atomic<std::int64_t> m_clock{0};
    std::unique_ptr<SimulatedKey> m_key;
    DeviceSession m_session;
    AutoTypeState m_autoType;
    RecordingStore m_store;
    std::unique_ptr<KeyService> m_keys =
        std::make_unique<KeyService>([this] { return m_session.CurrentDevice(); });
    std::unique_ptr<AccountsPage> m_page;
};
