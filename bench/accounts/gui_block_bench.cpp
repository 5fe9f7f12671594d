// How long the GUI thread is held up, at the longest, while the accounts page deals with the key:
// a full listing of 50 accounts, the hotkey's code asked of a key another device call holds, and
// an account deleted from the page and added back through the add dialog, each while the key
// holds its reply for 200 ms.
// The goal is under one frame (16 ms). Runs on Qt's offscreen platform against the in-process
// simulated key, so it measures the application's own waiting, not a real key's speed.
#include "accounts/account_store_device.h"
#include "accounts/accounts_page.h"
#include "accounts/add_account_dialog.h"
#include "accounts/simulated_key.h"
#include "device/device_access.h"
#include "device/device_commands.h"
#include "device/select_device_path.h"
#include "keyservice/key_service.h"
#include "session/app_clock.h"
#include "session/auto_type_state.h"
#include "session/device_session.h"
#include "support/open_key.h"
#include "support/stall_watch.h"
#include "ui/message_dialog_base.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kAccounts = 50;

// The one simulated key, session and page that the benchmarks share through g_desk, so what one
// leaves on the page the next one finds. If the key does not open, the constructor returns early
// with page and keys still null, which is why each benchmark tests page before anything else.
struct Desk
{
    std::unique_ptr<SimulatedKey> key;
    DeviceSession session;
    AutoTypeState autoType;
    std::unique_ptr<KeyService> keys;
    std::unique_ptr<AccountsPage> page;

    Desk()
    {
        std::vector<SimAccount> accounts;
        for (int i = 0; i < kAccounts; ++i) {
            accounts.push_back({"Issuer " + std::to_string(i), "user" + std::to_string(i)});
        }
        accounts.back().name += " [A]";
        key = std::make_unique<SimulatedKey>(accounts);
        // Must come before OpenPluggedKey, which can find the simulated key only through the
        // installed backend.
        SetHidBackend(key->Backend());
        if (!OpenPluggedKey(session)) {
            return;
        }
        // The handle is looked up in the session through this function rather than stored once
        // here.
        keys = std::make_unique<KeyService>([this] { return session.CurrentDevice(); });
        page = std::make_unique<AccountsPage>(session, autoType, SystemAccountStore(), *keys, nullptr);
        page->SetActive(true);
        page->resize(700, 600);
        page->show();
    }
    ~Desk()
    {
        keys.reset();
        page.reset();
        // The handle is closed while the simulated backend is still installed; the backend is
        // taken out last.
        CloseDevice(session.CurrentDevice());
        SetHidBackend(nullptr);
    }
};

Desk* g_desk = nullptr;

void BM_GuiBlockListingFiftyAccounts(benchmark::State& state)
{
    if (g_desk->page == nullptr) {
        state.SkipWithError("the simulated key did not open");
        return;
    }
    // The worst block over all iterations, not an average. It goes out as a counter, because the
    // benchmark's own time also includes the waiting that does not hold up the GUI thread.
    qint64 longest = 0;
    for (auto _ : state) {
        StallWatch watch;
        g_desk->page->RefreshAccounts(RefreshMode::Reload);
        // Asked after the listing, so answered once it has run.
        const QFuture<void> listed = g_desk->keys->Ask<void>([](DeviceHandle) {});
        RunEventsUntil([&] { return listed.isFinished(); });
        // The future can be finished while events queued for the page still wait. One more pass
        // handles them before the watch is read, so their cost counts too.
        QCoreApplication::processEvents();
        longest = std::max(longest, watch.LongestMs());
    }
    if (g_desk->page->Model().AccountCount() != kAccounts) {
        state.SkipWithError("the listing did not bring the key's accounts");
    }
    state.counters["longest_gui_block_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_GuiBlockListingFiftyAccounts)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GuiBlockHotkeyCodeWhileTheKeyIsBusy(benchmark::State& state)
{
    if (g_desk->page == nullptr) {
        state.SkipWithError("the simulated key did not open");
        return;
    }
    qint64 longest = 0;
    std::int64_t now = AppClock::UnixSeconds();
    // The clock holds a reference to the local variable now, so it has to be reset below before
    // this function returns.
    AppClock::Set([&now] { return now; });
    for (auto _ : state) {
        now += 30; // the list's code is of the last step: the key is asked
        StallWatch watch;
        // Another request holds the key for 200 ms meanwhile.
        const QFuture<void> pageCall = g_desk->keys->Ask<void>(
            [](DeviceHandle) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
        QFuture<std::string> code = g_desk->page->CodeForHotkey();
        // Waits for the sleeping call as well as the code, so that neither runs on into the next
        // iteration and its fresh watch.
        RunEventsUntil([&] { return code.isFinished() && pageCall.isFinished(); });
        longest = std::max(longest, watch.LongestMs());
    }
    AppClock::Set({});
    state.counters["longest_gui_block_ms"] = static_cast<double>(longest);
}
// Each iteration waits out the 200 ms call, so ten of them take at least 2 s; the count is fixed
// for that reason.
BENCHMARK(BM_GuiBlockHotkeyCodeWhileTheKeyIsBusy)->Unit(benchmark::kMillisecond)->Iterations(10);

// A slow key: its replies wait this long from now.
constexpr int kSlowReplyMs = 200;
// Returns at once. The release is a timer on the calling thread's event loop, so it fires only
// while that loop runs: code that blocked the GUI thread waiting for the reply would also hold
// back the release. Call it before the action whose reply is to be late.
void holdRepliesFor(int ms)
{
    g_desk->key->HoldReplies();
    QTimer::singleShot(ms, [] { g_desk->key->ReleaseReplies(); });
}

// Each iteration deletes one account and adds one with the same issuer and name, so the page goes
// from 50 to 49 and back to 50, and every round starts from the same number.
void BM_GuiBlockDeleteAndAddAnAccount(benchmark::State& state)
{
    if (g_desk->page == nullptr) {
        state.SkipWithError("the simulated key did not open");
        return;
    }
    AccountsPage& page = *g_desk->page;
    // Lists the accounts itself, so it also works when a benchmark filter leaves out the listing
    // benchmark.
    page.RefreshAccounts(RefreshMode::Reload);
    const QFuture<void> listed = g_desk->keys->Ask<void>([](DeviceHandle) {});
    RunEventsUntil([&] { return listed.isFinished(); });
    QCoreApplication::processEvents();
    auto* deleteButton = page.findChild<QAbstractButton*>(QStringLiteral("deleteButton"));
    qint64 longestDelete = 0;
    qint64 longestAdd = 0;
    for (auto _ : state) {
        // Selected anew in each round, because the round before deleted the account that was
        // selected.
        page.Model().SetSelectedTile(1);
        const std::optional<TileAccount> selected = page.Model().SelectedAccount();
        if (!selected || deleteButton == nullptr) {
            state.SkipWithError("no account to delete");
            return;
        }
        // Taken before the delete, to be typed into the add dialog afterwards.
        const QString issuer = QString::fromUtf8(selected->account.issuer);
        const QString name = QString::fromUtf8(selected->account.name);
        {
            StallWatch watch;
            holdRepliesFor(kSlowReplyMs);
            // Set before the click, since the click leads to the confirmation and nobody is there
            // to answer it.
            MessageDialogBase::SetNextAnswer(QDialog::Accepted);
            deleteButton->click();
            RunEventsUntil([&] { return !page.RequestRunning(); });
            longestDelete = std::max(longestDelete, watch.LongestMs());
        }
        AddAccountDialog dialog(&page, *g_desk->keys, [](const char*, const char*) { return false; });
        // open() returns at once, unlike exec(), so the code below can fill in the boxes and press
        // the button itself.
        dialog.open();
        dialog.findChild<QLineEdit*>(QStringLiteral("issuerEdit"))->setText(issuer);
        dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(name);
        // A fixed sample secret, not the deleted account's own; the check at the end looks at the
        // number of accounts.
        dialog.findChild<QLineEdit*>(QStringLiteral("secretEdit"))
            ->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
        {
            StallWatch watch;
            holdRepliesFor(kSlowReplyMs);
            dialog.findChild<QAbstractButton*>(QStringLiteral("addButton"))->click();
            RunEventsUntil([&] { return dialog.result() == QDialog::Accepted; });
            longestAdd = std::max(longestAdd, watch.LongestMs());
        }
        // Puts the new account into the page without another listing, so the next round and the
        // final count see it. The watch has ended by now, so this is not part of the add figure.
        page.InsertAccount(dialog.newAccount);
    }
    if (page.Model().AccountCount() != kAccounts) {
        state.SkipWithError("the accounts deleted did not all come back");
    }
    state.counters["longest_gui_block_delete_ms"] = static_cast<double>(longestDelete);
    state.counters["longest_gui_block_add_ms"] = static_cast<double>(longestAdd);
}
BENCHMARK(BM_GuiBlockDeleteAndAddAnAccount)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Built after QApplication because it creates widgets, and as a later local it is destroyed
    // before it.
    Desk desk;
    g_desk = &desk;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
