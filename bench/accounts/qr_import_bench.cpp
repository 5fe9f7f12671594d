// "read QR" on a private 1920x1080 Xvfb with one account QR code on the screen, under the
// application's windows: from the press to filled boxes, and the three steps apart (hiding and
// showing the windows, the grab, the decoding).
#include "accounts/add_account_dialog.h"
#include "accounts/qr_reader.h"
#include "accounts/screen_capture.h"
#include "keyservice/key_service.h"
#include "tools/qr_picture.h"
#include "tools/xvfb_server.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// The secret in this address is written out again in BM_ReadQrPressToFilledBoxes, which compares
// the filled box with it; change both together.
constexpr char kUri[] =
    "otpauth://totp/ACME%20Co:john.doe%40example.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ"
    "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60";

// Plain pointers to locals of main, valid while the dialog's exec() runs there, which is when the
// benchmarks run.
struct Desk
{
    QWidget* mainWindow = nullptr;
    AddAccountDialog* dialog = nullptr;
};
Desk g_desk;

// Runs the event loop until every window is exposed, or for 5 s at most. It returns the same way
// in both cases, so a caller is not told of a timeout. A window without a native handle yet counts
// as not exposed.
void waitExposed(const QList<QWidget*>& windows)
{
    const QDeadlineTimer deadline(5000);
    auto exposed = [&] {
        for (QWidget* window : windows) {
            if (window->windowHandle() == nullptr || !window->windowHandle()->isExposed()) {
                return false;
            }
        }
        return true;
    };
    while (!exposed() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_ReadQrPressToFilledBoxes(benchmark::State& state)
{
    auto* button = g_desk.dialog->findChild<QAbstractButton*>(QStringLiteral("readQrButton"));
    auto* secret = g_desk.dialog->findChild<QLineEdit*>(QStringLiteral("secretEdit"));
    if (button == nullptr || secret == nullptr) {
        state.SkipWithError("the dialog's read-QR button or secret box is missing");
        return;
    }
    for (auto _ : state) {
        button->click();
        // Read straight after click() returns, so the whole path from hiding the windows to
        // filling the boxes has to end within the click.
        if (secret->text() != QLatin1String("HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ")) {
            state.SkipWithError("the boxes were not filled");
            break;
        }
        // The windows have to be back on the screen before the next press, but that wait is not
        // part of the measured time.
        state.PauseTiming();
        waitExposed({g_desk.mainWindow, g_desk.dialog});
        state.ResumeTiming();
    }
}
// One press per repetition makes every press a sample of its own, so the aggregates describe the
// spread over 25 presses. Real time is used because much of the work is waiting for the X server.
BENCHMARK(BM_ReadQrPressToFilledBoxes)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Hiding both windows until the server no longer shows them, and showing them again.
void BM_HideWaitShow(benchmark::State& state)
{
    for (auto _ : state) {
        // The capture step returns an empty image at once, which leaves the hiding, the waiting
        // and the showing to be timed.
        CaptureWithoutWindows({g_desk.mainWindow, g_desk.dialog}, [] { return QImage(); });
        state.PauseTiming();
        waitExposed({g_desk.mainWindow, g_desk.dialog});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HideWaitShow)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_GrabScreen(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(GrabScreens());
    }
}
BENCHMARK(BM_GrabScreen)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_DecodeScreen(benchmark::State& state)
{
    // Grabbed once, before timing starts, with the windows hidden, because the main window lies
    // over the code.
    const QImage screen = CaptureWithoutWindows({g_desk.mainWindow, g_desk.dialog}, GrabScreens);
    for (auto _ : state) {
        std::vector<std::string> texts = ReadQrCodes(screen);
        if (texts.size() != 1) {
            state.SkipWithError("the code was not found");
            break;
        }
        // The decoded text contains the account's secret. The wipe falls inside the timed loop.
        WipeTexts(texts);
    }
}
BENCHMARK(BM_DecodeScreen)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Declared before QApplication so that the X server outlives Qt's connection to it.
    XvfbServer xvfb("1920x1080x24");
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);

    // A code the size a web page shows, where the main window covers it.
    QLabel code;
    code.setPixmap(QPixmap::fromImage(QrPicture(kUri, 240)));
    code.setGeometry(900, 500, 240, 240);
    code.show();
    QWidget mainWindow;
    // Spans x 700 to 1300 and y 300 to 820, so it fully covers the code at x 900 to 1140 and y 500
    // to 740.
    mainWindow.setGeometry(700, 300, 600, 520);
    mainWindow.show();
    waitExposed({&code, &mainWindow});

    KeyService keys([] { return kNoDevice; });
    AddAccountDialog dialog(&mainWindow, keys, [](const char*, const char*) { return false; });
    g_desk = {&mainWindow, &dialog};
    // Fires once exec() below has started its event loop, so the benchmarks run with the dialog
    // open as it is in use. Closing the dialog at the end makes exec() return and lets main
    // finish.
    QTimer::singleShot(0, &dialog, [&] {
        waitExposed({&mainWindow, &dialog});
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        dialog.close();
    });
    dialog.exec();
    return 0;
}
