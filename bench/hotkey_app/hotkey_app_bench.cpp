// From the user's Ctrl+Alt+Z to the last character the focused window receives, through the
// whole application: its hotkey, the accounts page's bookkeeping and the typing, for an
// 8-digit code with Enter. On a private X server against the simulated key daemon.
#include "bench/typing/x11_desk.h"
#include "e2e_hotkey/app_desktop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSecret[] = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

struct Scene
{
    AppDesktop desktop{{KEYWARDEN_EXE, R7M7_SIM, TYPING_TARGET, KEYWARDEN_CLI}};
    std::unique_ptr<X11Desk> desk;
    bool ready = false;

    Scene()
    {
        ready = desktop.IsReady() && desktop.StartKey({}) &&
                desktop.RunCommandLine({"add", "--issuer", "Latency [A]", "--name", "bench", "--secret",
                                        kSecret, "--digits", "8"}) &&
                desktop.StartApplication();
        if (ready) {
            desk = std::make_unique<X11Desk>(desktop.Display());
            ready = desk->isReady();
        }
    }
};

// Set up once for all repetitions, and taken down before Qt goes.
std::unique_ptr<Scene> g_scene;

void BM_HotkeyToLastCharacter(benchmark::State& state)
{
    if (!g_scene) {
        g_scene = std::make_unique<Scene>();
    }
    Scene& scene = *g_scene;
    if (!scene.ready) {
        state.SkipWithError("the application did not come up on Xvfb");
        return;
    }
    for (auto _ : state) {
        std::string typed;
        const auto pressed = Clock::now();
        scene.desk->pressCtrlAlt('z');
        const auto deadline = pressed + std::chrono::seconds(5);
        while (!typed.ends_with('\n') && Clock::now() < deadline) {
            scene.desk->readTyped(typed);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto done = Clock::now();
        if (typed.size() != 9 || !typed.ends_with('\n')) {
            state.SkipWithError("the window did not receive an 8-digit code and Return");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(done - pressed).count());
        // Let the user's hand leave the keys before the next press.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
BENCHMARK(BM_HotkeyToLastCharacter)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.reset();
    return 0;
}
