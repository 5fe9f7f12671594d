// The code the global hotkey types: that of the tagged account, current whatever the page
// shows and whether the window is shown at all.
#include "accounts/accounts_page.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keyservice/key_service.h"
#include "session/app_clock.h"
#include "session/auto_type_state.h"

#include <string>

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

QFuture<std::string> AccountsPage::CodeForHotkey()
{
    const std::optional<TotpAccount> tagged = m_model.TaggedAccount();
    if (!tagged) {
        m_autoType.ClearValue();
        return QtFuture::makeReadyFuture(std::string());
    }
    Wiped<TotpAccount> account(*tagged);
    if (m_model.CodeIsCurrent(account.value, AppClock::UnixSeconds())) {
        m_model.MarkCodeTyped(account.value.name, account.value.issuer);
        m_autoType.Set(QString::fromLatin1(account.value.code));
        return QtFuture::makeReadyFuture(std::string(account.value.code));
    }
    // An expired code is worse than none.
    m_autoType.ClearValue();
    if (account.value.isTotp == 0 || account.value.touchRequired != 0) {
        // Such a code needs the key's button or a counter step: a double-click on the tile
        // fetches it, a hotkey press cannot wait for it.
        return QtFuture::makeReadyFuture(std::string());
    }
    AccountStoreDevice& store = m_store;
    return m_keys
        .Ask<std::string>(
            [&store, name = std::string(account.value.name), issuer = std::string(account.value.issuer),
             period = static_cast<unsigned>(account.value.period)](DeviceHandle device) {
                Wiped<char[kAccountCodeSize]> code;
                const int result = store.CalculateTotp(device, name.c_str(), issuer.c_str(), period,
                                                       code.value, sizeof code.value);
                return result == kResultOk ? std::string(code.value) : std::string();
            },
            KeyService::Clock::now() + kHotkeyFetchLimit)
        .then(this, [this](const std::string& code) {
            if (!code.empty()) {
                m_autoType.Set(QString::fromStdString(code));
            }
            return code;
        });
}
