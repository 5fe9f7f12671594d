// How long the GUI thread is held up, at the longest, while the fingerprint page deals with the
// key: a full enrolment ("Add": the progress dialog through the four touches, its outcome and
// the list read after it) and the verify button (the key's status, then a finger). The goal is
// under one frame (16 ms). Runs on Qt's offscreen platform against the in-process simulated key
// with a user who takes a moment per touch, so it measures the application's own waiting, not a
// real key's speed.
#include "device/device_access.h"
#include "device/device_commands.h"
#include "device/select_device_path.h"
#include "keypages/fingerprints_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
#include "keyservice/key_service.h"
#include "session/device_session.h"
#include "support/open_key.h"
#include "support/stall_watch.h"
#include "tests/keypages/manage_sim_key.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr int kUserDelayMs = 200; // per touch
const char* const kPin = "1234";

// Answers the dialogs the page opens as its user would: the PIN when asked how to verify; the
// progress dialog closes by itself. Anything else is closed and counted.
class Answerer
{
public:
    Answerer()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start(5);
    }
    int Unexpected() const { return m_unexpected; }

private:
    void Poll()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == m_last || !dialog->isVisible()) {
            return;
        }
        m_last = dialog;
        if (qobject_cast<VerifyMethodDialog*>(dialog) != nullptr) {
            dialog->findChild<QAbstractButton*>(QStringLiteral("pinOptionButton"))->click();
        } else if (qobject_cast<VerifyPinDialog*>(dialog) != nullptr) {
            dialog->findChild<QLineEdit*>(QStringLiteral("pinEdit"))->setText(QString::fromLatin1(kPin));
            dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
        } else if (qobject_cast<KeyWaitDialog*>(dialog) == nullptr) {
            ++m_unexpected;
            dialog->close();
        }
    }

    QTimer m_poll;
    QPointer<QWidget> m_last;
    int m_unexpected = 0;
};

struct Desk
{
    std::unique_ptr<ManageSimKey> key;
    DeviceSession session;
    std::unique_ptr<KeyService> keys;
    std::unique_ptr<FingerprintsPage> page;

    Desk()
    {
        key = std::make_unique<ManageSimKey>(ManageKeyOptions{.pin = kPin,
                                                              .fingerprintSensor = true,
                                                              .bioMode = true,
                                                              .fingerprints = {{1, "index"}},
                                                              .userDelayMs = kUserDelayMs});
        SetHidBackend(key->Backend());
        if (!OpenPluggedKey(session)) {
            return;
        }
        keys = std::make_unique<KeyService>([this] { return session.CurrentDevice(); });
        page = std::make_unique<FingerprintsPage>(session, *keys, SystemManageDevice(), nullptr);
        page->resize(700, 600);
        page->show();
    }
    ~Desk()
    {
        keys.reset();
        page.reset();
        CloseDevice(session.CurrentDevice());
        SetHidBackend(nullptr);
    }

    // Runs one of the page's actions to its end; the longest GUI-thread block meanwhile.
    qint64 Measure(void (FingerprintsPage::*action)())
    {
        StallWatch watch;
        (page.get()->*action)();
        RunEventsUntil([this] { return !page->ActionRunning(); });
        return watch.LongestMs();
    }
};

Desk* g_desk = nullptr;
Answerer* g_answerer = nullptr;

// The PIN's token, as the user gets it with "Continue" on the intro.
bool verifiedWithPin()
{
    if (g_desk->page == nullptr) {
        return false;
    }
    if (!g_desk->page->HasToken()) {
        g_desk->Measure(&FingerprintsPage::OnContinue);
    }
    return g_desk->page->HasToken();
}

void BM_GuiBlockFullEnrolment(benchmark::State& state)
{
    if (!verifiedWithPin()) {
        state.SkipWithError("the simulated key did not open or took no PIN");
        return;
    }
    qint64 longest = 0;
    const std::size_t before = g_desk->key->Fingerprints().size();
    for (auto _ : state) {
        longest = std::max(longest, g_desk->Measure(&FingerprintsPage::OnAdd));
    }
    if (g_desk->key->Fingerprints().size() != before + std::size_t(state.iterations()) ||
        g_answerer->Unexpected() != 0) {
        state.SkipWithError("an enrolment did not reach the key");
    }
    state.counters["longest_gui_block_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_GuiBlockFullEnrolment)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GuiBlockVerifyButton(benchmark::State& state)
{
    if (!verifiedWithPin()) {
        state.SkipWithError("the simulated key did not open or took no PIN");
        return;
    }
    qint64 longest = 0;
    for (auto _ : state) {
        longest = std::max(longest, g_desk->Measure(&FingerprintsPage::OnVerify));
    }
    if (!g_desk->page->HasToken() || g_answerer->Unexpected() != 0) {
        state.SkipWithError("the verification failed");
    }
    state.counters["longest_gui_block_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_GuiBlockVerifyButton)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Desk desk;
    Answerer answerer;
    g_desk = &desk;
    g_answerer = &answerer;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
