// Time from the user's press of the hotkey until the focused window has received the last key
// of an 8-digit code and Return, on a private Xvfb.
#include "bench/typing/x11_desk.h"
#include "platform/hotkey_x11.h"
#include "platform/typing_plan.h"
#include "platform/typing_x11.h"
#include "tools/xvfb_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace {

constexpr const char* kCode = "12345678";
constexpr auto kWaitLimit = std::chrono::seconds(5);

struct Session
{
    XvfbServer xvfb;
    std::unique_ptr<X11Desk> desk;
    std::unique_ptr<X11GlobalHotkey> hotkey;
    std::unique_ptr<X11Typer> typer;
};

Session* g_session = nullptr;

// Pumps the application's events and the window's keys until the whole code and Return arrived.
bool waitForCode(Session& session)
{
    const std::string expected = std::string(kCode) + "\n";
    std::string typed;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (typed.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        session.desk->readTyped(typed);
    }
    return typed == expected;
}

void BM_HotkeyToLastKey(benchmark::State& state)
{
    Session& session = *g_session;
    for (auto _ : state) {
        session.desk->pressCtrlAlt('z');
        if (!waitForCode(session)) {
            state.SkipWithError("the code did not arrive");
            break;
        }
    }
}
BENCHMARK(BM_HotkeyToLastKey)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The typing alone, from the call to the window's receipt of Return.
void BM_TypeCode(benchmark::State& state)
{
    Session& session = *g_session;
    const TypingPlan plan = planCodeTyping(kCode, true);
    for (auto _ : state) {
        if (!session.typer->type(plan) || !waitForCode(session)) {
            state.SkipWithError("the code did not arrive");
            break;
        }
    }
}
BENCHMARK(BM_TypeCode)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Session session;
    if (session.xvfb.display().empty()) {
        return 1;
    }
    session.desk = std::make_unique<X11Desk>(session.xvfb.display());
    session.hotkey = std::make_unique<X11GlobalHotkey>(session.xvfb.display().c_str());
    session.typer = std::make_unique<X11Typer>(session.xvfb.display().c_str());
    if (!session.desk->isReady() || !session.typer->isConnected() ||
        !session.hotkey->setCombination({HotkeyControl | HotkeyAlt, 'Z'})) {
        return 1;
    }
    QObject::connect(session.hotkey.get(), &GlobalHotkey::activated,
                     [&session] { session.typer->type(planCodeTyping(kCode, true)); });
    g_session = &session;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
