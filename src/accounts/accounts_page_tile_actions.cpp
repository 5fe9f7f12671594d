// The accounts page's tile actions: selecting, copying, fetching the codes that need the key's
// button, and the overlays that tell the user what happened.
#include "accounts/account_text.h"
#include "accounts/account_tile.h"
#include "accounts/accounts_page.h"
#include "accounts/code_display.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keyservice/key_service.h"
#include "session/app_clock.h"
#include "session/device_session.h"
#include "ui/clipboard.h"
#include "ui/widgets/image_button.h"

#include <algorithm>
#include <memory>

namespace {

// The key's answer when nobody pressed its button in time.
constexpr std::uint16_t kTouchTimedOut = 0x6FF9;
// A code fetched this close to the end of its step is already the next step's.
constexpr int kNextStepWindow = 5;
// The pause after the key handed out a code, before the page shows it and asks anything more.
constexpr int kAfterCodeMs = 50;
// How long "Time out" stays up.
constexpr int kTimeOutShownMs = 1000;

// An overlay is at least as wide as the layout's overlay area, else its text and this much.
constexpr int kOverlayTextPadding = 24;

// Screen readers hear the overlay's text as its name.
void setOverlayText(ImageButton* overlay, const QString& text)
{
    overlay->setText(text);
    overlay->setAccessibleName(text);
}

} // namespace

void AccountsPage::SelectTile(int tile)
{
    if (m_model.SelectedTile() == tile) {
        return;
    }
    m_model.SetSelectedTile(tile);
    UpdateTiles();
    m_tiles[tile - 1]->setFocus();
}

void AccountsPage::CopyCode(const TotpAccount& account)
{
    CopyToClipboard(QString::fromLatin1(account.code));
}

void AccountsPage::OnTileClick(int tile)
{
    const std::optional<TileAccount> shown = m_model.AccountOfTile(tile);
    if (!shown) {
        return;
    }
    const TotpAccount& account = shown->account;
    const bool wasSelected = m_model.SelectedTile() == tile;
    if (HasFreshEventCode(account)) {
        SelectTile(tile);
        CopyCode(account);
        ShowOverlayAfterPause(OverlayMode::Copied);
        return;
    }
    m_copyButton->show();
    m_deleteButton->show();
    const bool eventBased = account.isTotp == 0;
    const bool needsTouch = NeedsTouch(account);
    if (wasSelected) {
        CopyCode(account);
        if (eventBased) {
            ShowOverlayAfterPause(OverlayMode::Hint, QLatin1String(kHintRefreshText));
        } else if (needsTouch) {
            ShowOverlayAfterPause(OverlayMode::Hint, QLatin1String(kHintPressText));
        } else {
            ShowOverlayAfterPause(OverlayMode::Copied);
        }
        return;
    }
    SelectTile(tile);
    if (eventBased) {
        ShowOverlayAfterPause(OverlayMode::Hint, QLatin1String(kHintRefreshText));
    } else if (needsTouch) {
        ShowOverlayAfterPause(OverlayMode::Hint, QLatin1String(kHintPressText));
    }
}

void AccountsPage::OnTileDoubleClick(int tile)
{
    const std::optional<TileAccount> shown = m_model.AccountOfTile(tile);
    // One request of the page's at a time: a second fetch waits for the first to end.
    if (!shown || HasFreshEventCode(shown->account) || RequestRunning()) {
        return;
    }
    const TotpAccount& account = shown->account;
    if (NeedsTouch(account)) {
        m_buttonWaitFor = AccountLabel(account);
        UpdateTiles();
    }
    if (account.isTotp == 0) {
        if (NeedsTouch(account)) {
            ShowOverlay(OverlayMode::PressButton);
        }
        StartCodeFetch(AccountsModel::FetchKind::EventCode, account);
    } else if (NeedsTouch(account)) {
        ShowOverlay(OverlayMode::PressButton);
        StartCodeFetch(AccountsModel::FetchKind::TouchCode, account);
    }
}

struct AccountsPage::FetchOutcome
{
    int result = kResultOk;
    bool forNextStep = false;   // the code is the next time step's
    std::int64_t fetchedAt = 0; // Unix time the key was asked at
};

void AccountsPage::StartCodeFetch(AccountsModel::FetchKind kind, const TotpAccount& account)
{
    // A hint to double-click again would start a second fetch.
    ++m_fetchesRunning;
    BeginRequest();
    m_hintOverlay->hide();
    AccountStoreDevice& store = m_store;
    // Shared with the answer rather than copied, and wiped once the page has it.
    auto code = std::make_shared<Wiped<char[kAccountCodeSize]>>();
    const std::string name(account.name);
    const std::string issuer(account.issuer);
    const int period = account.period;
    m_keys
        .Ask<FetchOutcome>([&store, kind, code, name, issuer, period](DeviceHandle device) {
            FetchOutcome outcome;
            const std::int64_t now = AppClock::UnixSeconds();
            outcome.fetchedAt = now;
            const bool eventCode = kind == AccountsModel::FetchKind::EventCode;
            outcome.result = eventCode ? store.CalculateTotpAfterTouch(device, name.c_str(), issuer.c_str(),
                                                                       code->value, sizeof code->value)
                                       : store.CalculateTotp(device, name.c_str(), issuer.c_str(),
                                                             static_cast<unsigned>(period), code->value,
                                                             sizeof code->value);
            outcome.forNextStep =
                !eventCode && period > 0 && period - AppClock::SecondsInto(now, period) <= kNextStepWindow;
            return outcome;
        })
        .then(this, [this, kind, code, name,
                     issuer](const FetchOutcome& outcome) { CodeFetched(kind, name, issuer, outcome, code); })
        .onCanceled(this, [this] { EndPressOverlay(); });
}

void AccountsPage::CodeFetched(AccountsModel::FetchKind kind, const std::string& name,
                               const std::string& issuer, const FetchOutcome& outcome, const SharedCode& code)
{
    if (outcome.result == kResultOk) {
        // The code shows after the pause; the page asks nothing more of the key meanwhile.
        const bool forNextStep = outcome.forNextStep;
        const std::int64_t fetchedAt = outcome.fetchedAt;
        QTimer::singleShot(kAfterCodeMs, this, [this, kind, code, name, issuer, forNextStep, fetchedAt] {
            m_model.StoreFetchedCode(name.c_str(), issuer.c_str(), code->value, kind, forNextStep, fetchedAt);
            code->wipe();
            UpdateTiles();
            EndPressOverlay();
        });
        return;
    }
    code->wipe();
    if (ResultLowWord(outcome.result) == kTouchTimedOut) {
        setOverlayText(m_pressOverlay, QLatin1String(kTimeOutText));
        PlaceOverlay(m_pressOverlay);
        QTimer::singleShot(kTimeOutShownMs, this, [this] { EndPressOverlay(); });
        return;
    }
    EndPressOverlay();
}

void AccountsPage::EndPressOverlay()
{
    --m_fetchesRunning;
    EndRequest();
    m_buttonWaitFor.clear();
    UpdateTiles();
    m_pressOverlay->hide();
    setOverlayText(m_pressOverlay, QLatin1String(kPressButtonText));
    PlaceOverlay(m_pressOverlay);
}

void AccountsPage::ShowOverlay(OverlayMode mode, const QString& hint)
{
    switch (mode) {
    case OverlayMode::Copied:
        PlaceOverlay(m_copiedOverlay);
        m_copiedOverlay->show();
        m_copiedTimer.start();
        break;
    case OverlayMode::Hint:
        if (m_fetchesRunning > 0) {
            break;
        }
        setOverlayText(m_hintOverlay, hint);
        PlaceOverlay(m_hintOverlay);
        m_hintOverlay->show();
        m_hintTimer.start();
        break;
    case OverlayMode::PressButton:
        PlaceOverlay(m_pressOverlay);
        m_pressOverlay->show();
        break;
    }
}

void AccountsPage::PlaceOverlay(ImageButton* overlay)
{
    // As wide as its text needs, at least the layout's width, centred where the layout puts it.
    const int width =
        std::max(m_overlayArea.width(),
                 overlay->fontMetrics().horizontalAdvance(overlay->text()) + kOverlayTextPadding);
    QRect area(0, m_overlayArea.top(), width, m_overlayArea.height());
    area.moveCenter(QPoint(m_overlayArea.center().x(), m_overlayArea.center().y()));
    overlay->setGeometry(area);
    overlay->raise();
}

void AccountsPage::ShowOverlayAfterPause(OverlayMode mode, const QString& hint)
{
    QTimer::singleShot(kOverlayPauseMs, this, [this, mode, hint] { ShowOverlay(mode, hint); });
}

void AccountsPage::OnCopyButton()
{
    if (RequestRunning()) {
        return;
    }
    const std::optional<TileAccount> selected = m_model.SelectedAccount();
    if (!selected || NeedsTouch(selected->account) || !HasCode(selected->account)) {
        return;
    }
    ShowOverlay(OverlayMode::Copied);
    CopyCode(selected->account);
}
