// The accounts page's lists: full and periodic refreshes from the key, the refresh that waits
// for the key to be free, and the one postponed while the page is not active.
#include "accounts/accounts_page.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keyservice/key_service.h"
#include "session/app_clock.h"
#include "session/device_session.h"
#include "session/startup_report.h"
#include "ui/widgets/color_label.h"

#include <QLineEdit>

void AccountsPage::RefreshAccounts(RefreshMode mode)
{
    if (IsPeriodicRefresh(mode) && !m_active) {
        m_model.PostponeRefresh(mode);
        return;
    }
    if (mode == RefreshMode::Clear) {
        ClearAccounts();
        return;
    }
    // The listing runs on the key service's thread; the page shows it once it has come.
    QueueRefresh(mode);
}

void AccountsPage::RunPendingRefresh()
{
    if (const std::optional<RefreshMode> pending = m_model.TakePostponedRefresh()) {
        RefreshAccounts(*pending);
    }
}

void AccountsPage::ClearAccounts()
{
    m_model.Clear();
    UpdateTiles();
    SetSearchText(m_searchBox->hasFocus() ? QString() : QLatin1String(kSearchPromptText));
    ShowStatus(QLatin1String(kInsertKeyText));
    CloseOpenDialog();
}

AccountsPage::ListingOutcome AccountsPage::RunListing(RefreshMode requested)
{
    // After a failed full read only another full read can make the list right.
    const RefreshMode mode = m_model.RefreshToRun(requested);
    Wiped<TotpAccountList> listed;
    int count = 0;
    const std::int64_t listedAt = AppClock::UnixSeconds();
    const int result = m_store.ListTotpAccounts(m_session.CurrentDevice(), &listed.value, &count);
    if (result != kResultOk) {
        // A listing that failed or was cut short changes nothing on the page, but its step
        // boundary has passed all the same.
        m_model.ListingMissed(requested);
        if (mode == RefreshMode::Reload) {
            m_model.SetReloadNeeded(true);
            return ListingOutcome::ReloadFailed;
        }
        return ListingOutcome::Nothing;
    }
    if (mode == RefreshMode::Reload) {
        m_model.SetAccounts(listed.value);
    } else {
        m_model.ApplyListing(listed.value, mode);
    }
    m_model.MarkListed(mode, listedAt);
    return ListingOutcome::Listed;
}

void AccountsPage::ListChanged()
{
    UpdateTiles();
    ReportAccountsShown(m_model.AccountLabels());
    if (m_session.CurrentDevice() == kNoDevice) {
        // The key went away while the listing ran.
        ShowStatus(QLatin1String(kInsertKeyText));
    } else if (m_model.Mode() == ViewMode::AllAccounts) {
        if (m_model.AccountCount() == 0) {
            ShowStatus(QLatin1String(kNoAccountsText));
        } else {
            HideStatus();
        }
    } else if (m_model.Snapshot().shownCount == 0) {
        ShowStatus(QLatin1String(kNoAccountsFoundText));
    } else {
        HideStatus();
    }
    UpdateTooltips();
}

void AccountsPage::QueueRefresh(RefreshMode mode)
{
    if (!m_model.OfferDeferredRefresh(mode)) {
        return;
    }
    // The key service runs it once the device is free, holding it meanwhile; the service goes
    // before the page, so the page is still there when it runs.
    m_keys
        .Ask<ListingOutcome>([this](DeviceHandle) {
            const std::optional<RefreshMode> waiting = m_model.TakeDeferredRefresh();
            if (!waiting) {
                return ListingOutcome::Nothing;
            }
            if (IsPeriodicRefresh(*waiting) && !m_active) {
                m_model.PostponeRefresh(*waiting);
                return ListingOutcome::Nothing;
            }
            return RunListing(*waiting);
        })
        .then(this,
              [this](ListingOutcome outcome) {
                  if (outcome == ListingOutcome::Listed) {
                      ListChanged();
                  } else if (outcome == ListingOutcome::ReloadFailed &&
                             m_session.CurrentDevice() != kNoDevice) {
                      // A key is there, so the page no longer asks for one; it says nothing more.
                      HideStatus();
                  }
              })
        .onCanceled(this, [this] {
            if (const std::optional<RefreshMode> dropped = m_model.TakeDeferredRefresh()) {
                m_model.ListingMissed(*dropped);
            }
        });
}

void AccountsPage::InsertAccount(const TotpAccount& account)
{
    if (!m_model.InsertAccount(account)) {
        return;
    }
    UpdateTiles();
    HideStatus();
    UpdateTooltips();
}
