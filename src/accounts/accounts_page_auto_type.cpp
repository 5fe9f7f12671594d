// The code the global hotkey types: that of the tagged account, current whatever the page
// shows and whether the window is shown at all.
#include "accounts/accounts_page.h"
#include "app/app_clock.h"
#include "app/auto_type_state.h"
#include "app/device_busy.h"
#include "app/device_session.h"
#include "app/stoppable_sleep.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

namespace {

// How long a key press waits for the key to be free and to answer.
constexpr int kHotkeyFetchLimitMs = 3000;
constexpr int kHotkeyPollMs = 10;

struct HotkeyFetch
{
    std::atomic<bool> finished{false};
    Wiped<char[kAccountCodeSize]> code;
    int result = kResultProtocolError;
};

} // namespace

void AccountsPage::UpdateAutoTypeCode()
{
    const std::optional<TotpAccount> tagged = m_model.TaggedAccount();
    if (!tagged) {
        m_autoType.ClearValue();
        return;
    }
    Wiped<TotpAccount> account(*tagged);
    m_autoType.Set(QString::fromLatin1(account.value.code));
}

void AccountsPage::RefreshAutoTypeCode()
{
    const std::optional<TotpAccount> tagged = m_model.TaggedAccount();
    if (!tagged) {
        m_autoType.ClearValue();
        return;
    }
    Wiped<TotpAccount> account(*tagged);
    if (m_model.CodeIsCurrent(account.value, AppClock::UnixSeconds())) {
        m_autoType.Set(QString::fromLatin1(account.value.code));
        return;
    }
    const QString code = FetchCurrentCode(account.value);
    if (code.isEmpty()) {
        // An expired code is worse than none.
        m_autoType.ClearValue();
    } else {
        m_autoType.Set(code);
    }
}

QString AccountsPage::FetchCurrentCode(const TotpAccount& account)
{
    auto fetch = std::make_shared<HotkeyFetch>();
    m_workers.Start([this, fetch, name = std::string(account.name), issuer = std::string(account.issuer),
                     period = static_cast<unsigned>(account.period)](std::stop_token stop) {
        QElapsedTimer waited;
        waited.start();
        DeviceBusy::Hold hold;
        while (!(hold = m_busy.TryHold())) {
            if (waited.elapsed() > kHotkeyFetchLimitMs || !SleepUnlessStopped(stop, kDeferredPollMs)) {
                fetch->finished = true;
                return;
            }
        }
        fetch->result = m_store.CalculateTotp(m_session.CurrentDevice(), name.c_str(), issuer.c_str(), period,
                                              fetch->code.value, sizeof fetch->code.value);
        fetch->finished = true;
    });
    // The hotkey types at once, so the page's thread waits here, still handling events.
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (fetch->finished || waited.elapsed() > 2 * kHotkeyFetchLimitMs) {
            loop.quit();
        }
    });
    poll.start(kHotkeyPollMs);
    loop.exec();
    if (!fetch->finished || fetch->result != kResultOk) {
        return {};
    }
    return QString::fromLatin1(fetch->code.value);
}
