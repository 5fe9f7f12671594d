// How long the GUI thread is held up, at the longest, while the key-management pages change the
// key's PIN and write its HOTP secret, from the click that opens the dialog to the message after
// the key's answer. The goal is under one frame (16 ms). Runs on Qt's offscreen platform against
// the in-process simulated key, so it measures the application's own waiting, not a real key's.
#include "device/device_access.h"
#include "device/device_commands.h"
#include "device/select_device_path.h"
#include "keypages/change_pin_dialog.h"
#include "keypages/hotp_slot_dialog.h"
#include "keypages/hotp_slot_page.h"
#include "keypages/pin_page.h"
#include "keyservice/key_service.h"
#include "session/device_session.h"
#include "support/open_key.h"
#include "support/stall_watch.h"
#include "tests/keypages/manage_sim_key.h"
#include "ui/message_dialog_base.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

struct Desk
{
    std::unique_ptr<ManageSimKey> key;
    DeviceSession session;
    std::unique_ptr<KeyService> keys;
    std::unique_ptr<PinPage> pinPage;
    std::unique_ptr<HotpSlotPage> hotpPage;

    Desk()
    {
        ManageKeyOptions options;
        options.pin = "1234";
        key = std::make_unique<ManageSimKey>(options);
        SetHidBackend(key->Backend());
        if (!OpenPluggedKey(session)) {
            return;
        }
        keys = std::make_unique<KeyService>([this] { return session.CurrentDevice(); });
        const std::shared_ptr<ManageDevice> device = SystemManageDevice();
        pinPage = std::make_unique<PinPage>(session, *keys, device, nullptr);
        pinPage->resize(700, 600);
        pinPage->show();
        hotpPage = std::make_unique<HotpSlotPage>(session, *keys, device, nullptr);
        hotpPage->resize(700, 600);
        hotpPage->show();
    }
    ~Desk()
    {
        keys.reset();
        pinPage.reset();
        hotpPage.reset();
        CloseDevice(session.CurrentDevice());
        SetHidBackend(nullptr);
    }
};

Desk* g_desk = nullptr;

// Acts on the next modal dialog of type Dialog once it is up, as a user would.
template <typename Dialog>
class FillWhenShown
{
public:
    explicit FillWhenShown(std::function<void(Dialog&)> fill) : m_fill(std::move(fill))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                m_poll.stop();
                m_fill(*dialog);
            }
        });
        m_poll.start(1);
    }

private:
    QTimer m_poll;
    std::function<void(Dialog&)> m_fill;
};

void setText(QWidget& dialog, const char* box, const QString& text)
{
    dialog.findChild<QLineEdit*>(QLatin1String(box))->setText(text);
}

void click(QWidget& dialog, const char* button)
{
    dialog.findChild<QAbstractButton*>(QLatin1String(button))->click();
}

// Whether the last message shown was the one expected; empties the record.
bool lastMessageWas(const QString& message)
{
    const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
    return !answered.isEmpty() && answered.back().message == message;
}

// One change from current to next; the longest block, or -1 when the key did not take it.
qint64 changeThePin(PinPage& page, const QString& current, const QString& next)
{
    FillWhenShown<ChangePinDialog> fill([&](ChangePinDialog& dialog) {
        setText(dialog, "currentPinEdit", current);
        setText(dialog, "newPinEdit", next);
        setText(dialog, "confirmPinEdit", next);
        click(dialog, "submitButton");
    });
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    StallWatch watch;
    page.OnPinButton();
    RunEventsUntil([&] { return !page.OperationRunning(); });
    return lastMessageWas(QStringLiteral("Change PIN successfully!")) ? watch.LongestMs() : -1;
}

// One write of the slot's secret; the longest block, or -1 when the key did not take it.
qint64 writeTheHotpSecret(HotpSlotPage& page, const DeviceSession& session)
{
    FillWhenShown<HotpSlotDialog> fill([](HotpSlotDialog& dialog) {
        setText(dialog, "secretEdit", QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
        click(dialog, "writeButton");
    });
    if (session.Info().hotpConfigured == 1) {
        MessageDialogBase::SetNextAnswer(QDialog::Accepted); // overwrite it
    }
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    StallWatch watch;
    // Returns once the dialog has closed after the key's answer.
    page.OnConfigure();
    QCoreApplication::processEvents();
    return lastMessageWas(QStringLiteral("Write secret key successfully!")) ? watch.LongestMs() : -1;
}

// The first run of a flow also loads the fonts and pictures of its dialog once per process:
// it is measured apart (first_*), the goal is for the runs after it.
void BM_GuiBlockChangingThePin(benchmark::State& state)
{
    if (g_desk->pinPage == nullptr) {
        state.SkipWithError("the simulated key did not open");
        return;
    }
    PinPage& page = *g_desk->pinPage;
    QString current = QStringLiteral("1234");
    QString next = QStringLiteral("567890");
    const qint64 first = changeThePin(page, current, next);
    std::swap(current, next);
    qint64 longest = 0;
    for (auto _ : state) {
        const qint64 blocked = changeThePin(page, current, next);
        if (first < 0 || blocked < 0) {
            state.SkipWithError("the key did not change the PIN");
            return;
        }
        longest = std::max(longest, blocked);
        std::swap(current, next);
    }
    state.counters["first_gui_block_ms"] = static_cast<double>(first);
    state.counters["longest_gui_block_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_GuiBlockChangingThePin)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GuiBlockWritingTheHotpSecret(benchmark::State& state)
{
    if (g_desk->hotpPage == nullptr) {
        state.SkipWithError("the simulated key did not open");
        return;
    }
    HotpSlotPage& page = *g_desk->hotpPage;
    const qint64 first = writeTheHotpSecret(page, g_desk->session);
    qint64 longest = 0;
    for (auto _ : state) {
        const qint64 blocked = writeTheHotpSecret(page, g_desk->session);
        if (first < 0 || blocked < 0) {
            state.SkipWithError("the key did not take the secret");
            return;
        }
        longest = std::max(longest, blocked);
    }
    state.counters["first_gui_block_ms"] = static_cast<double>(first);
    state.counters["longest_gui_block_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_GuiBlockWritingTheHotpSecret)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Desk desk;
    g_desk = &desk;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
