// The accounts page's tile actions: selecting, copying, fetching the codes that need the key's
// button, and the overlays that tell the user what happened.
#include "accounts/account_text.h"
#include "accounts/account_tile.h"
#include "accounts/accounts_page.h"
#include "accounts/code_display.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "session/app_clock.h"
#include "session/device_busy.h"
#include "session/device_session.h"
#include "keyservice/stoppable_sleep.h"
#include "ui/clipboard.h"
#include "ui/widgets/image_button.h"

#include <algorithm>

namespace {

// The key's answer when nobody pressed its button in time.
constexpr std::uint16_t kTouchTimedOut = 0x6FF9;
// A code fetched this close to the end of its step is already the next step's.
constexpr int kNextStepWindow = 5;
// The pause the key is given after it handed out a code.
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
    if (!shown || HasFreshEventCode(shown->account)) {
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

void AccountsPage::StartCodeFetch(AccountsModel::FetchKind kind, const TotpAccount& account)
{
    // A hint to double-click again would start a second fetch that finds the key busy.
    ++m_fetchesRunning;
    m_hintOverlay->hide();
    m_workers.Start([this, kind, account](std::stop_token stop) { RunCodeFetch(kind, account, stop); });
}

void AccountsPage::RunCodeFetch(AccountsModel::FetchKind kind, const TotpAccount& account,
                                const std::stop_token& stop)
{
    int result = kResultOk;
    if (DeviceBusy::Hold hold = m_busy.TryHold()) {
        Wiped<char[kAccountCodeSize]> code;
        const DeviceHandle device = m_session.CurrentDevice();
        const std::int64_t now = AppClock::UnixSeconds();
        const bool eventCode = kind == AccountsModel::FetchKind::EventCode;
        result = eventCode ? m_store.CalculateTotpAfterTouch(device, account.name, account.issuer, code.value,
                                                             sizeof code.value)
                           : m_store.CalculateTotp(device, account.name, account.issuer,
                                                   static_cast<unsigned>(account.period), code.value,
                                                   sizeof code.value);
        if (result == kResultOk) {
            SleepUnlessStopped(stop, kAfterCodeMs);
            const bool forNextStep =
                !eventCode && account.period > 0 &&
                account.period - AppClock::SecondsInto(now, account.period) <= kNextStepWindow;
            m_model.StoreFetchedCode(account.name, account.issuer, code.value, kind, forNextStep);
            OnPageThread([this] { UpdateTiles(); });
        }
    }
    if (result != kResultOk && ResultLowWord(result) == kTouchTimedOut) {
        OnPageThread([this] {
            setOverlayText(m_pressOverlay, QLatin1String(kTimeOutText));
            PlaceOverlay(m_pressOverlay);
        });
        SleepUnlessStopped(stop, kTimeOutShownMs);
    }
    OnPageThread([this] { EndPressOverlay(); });
}

void AccountsPage::EndPressOverlay()
{
    --m_fetchesRunning;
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
    DeviceBusy::Hold hold = m_busy.TryHold();
    if (!hold) {
        return;
    }
    const std::optional<TileAccount> selected = m_model.SelectedAccount();
    if (!selected || NeedsTouch(selected->account) || !HasCode(selected->account)) {
        return;
    }
    ShowOverlay(OverlayMode::Copied);
    CopyCode(selected->account);
}
