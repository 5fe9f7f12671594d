/*
 * Holds the stored accounts, the search results copied from them, the page, the selection and a
 * record of fetched codes, with one lock over them all. Listings enter through SetAccounts or
 * ApplyListing, single codes through StoreFetchedCode, and Snapshot hands out a consistent copy of
 * the shown page. While a search is shown, changes go into both lists so that they agree. Helpers
 * such as Refilter, ShownList and SelectedTileLocked don't take the lock and rely on their caller
 * holding it.
 */
#include "accounts/accounts_model.h"

#include "accounts/account_text.h"
#include "accounts/code_display.h"
#include "crypto/wiped_buffers.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

void wipeList(TotpAccountList& list)
{
    WipeMemory(&list, sizeof list);
}

void storeCode(TotpAccount& account, const char* code, AccountsModel::FetchKind kind, bool forNextPeriod)
{
    WipeMemory(account.code, sizeof account.code);
    std::strncpy(account.code, code, sizeof account.code - 1);
    // An event code gets its fresh state and guard, and forNextPeriod is then ignored; the mark
    // for the next step is for the other kind of fetch.
    if (kind == AccountsModel::FetchKind::EventCode) {
        account.eventCodeState = kEventCodeFresh;
        account.eventCodeGuard = kEventCodeGuardSeconds;
    } else if (forNextPeriod) {
        account.nextPeriodCode = 1;
    }
}

} // namespace

AccountsModel::AccountsModel() = default;

AccountsModel::~AccountsModel()
{
    // Both lists hold codes, so both are wiped. No lock is taken, as no other thread may still use
    // an object that is being destroyed.
    wipeList(m_accounts);
    wipeList(m_searchResults);
}

// Returns to an empty list with no search and no selection; the page size is kept.
void AccountsModel::Clear()
{
    std::lock_guard lock(m_lock);
    wipeList(m_accounts);
    wipeList(m_searchResults);
    m_page = 0;
    m_searchPage = 0;
    m_mode = ViewMode::AllAccounts;
    m_searchText.clear();
    m_selected.reset();
    m_reloadNeeded = false;
    m_listedAt.reset();
    m_fullListedAt.reset();
    m_fetched.clear();
}

void AccountsModel::SetAccounts(const TotpAccountList& listed)
{
    std::lock_guard lock(m_lock);
    wipeList(m_accounts);
    m_accounts = listed;
    SortAccounts(m_accounts);
    // The full list is in, so RefreshToRun lets periodic refreshes run as themselves again.
    m_reloadNeeded = false;
    // Every code is the listing's now; the fetched ones are gone.
    m_fetched.clear();
    // Comes after the sort because FilterAccounts keeps the order of its source.
    Refilter();
}

// Returns false when only codes could change and true when the accounts or their settings differ
// from those stored. In the first case both lists are updated in place; in the second the list is
// rebuilt and the search run again on it.
bool AccountsModel::ApplyListing(const TotpAccountList& listed, RefreshMode mode)
{
    std::lock_guard lock(m_lock);
    if (SameAccounts(m_accounts, listed)) {
        ApplyListingCodes(m_accounts, listed, mode);
        if (m_mode == ViewMode::SearchResults) {
            ApplyListingCodes(m_searchResults, listed, mode);
        }
        return false;
    }
    TotpAccountList followed{};
    FollowListing(m_accounts, listed, mode, followed);
    wipeList(m_accounts);
    m_accounts = followed;
    wipeList(followed);
    // This and Refilter both read m_accounts, so the new list has to be in place first.
    ForgetStaleFetches();
    Refilter();
    return true;
}

void AccountsModel::MarkListed(RefreshMode mode, std::int64_t unixTime)
{
    std::lock_guard lock(m_lock);
    m_listedAt = unixTime;
    // A half-minute listing brings codes for 30-second accounts only, so it must not advance the
    // time by which CodeIsCurrent judges the other periods.
    if (mode != RefreshMode::HalfMinute) {
        m_fullListedAt = unixTime;
    }
}

std::optional<TotpAccount> AccountsModel::TaggedAccount() const
{
    std::lock_guard lock(m_lock);
    // Searches from the end, so the last match in sorted order wins. The title is the issuer if
    // there is one, so a tag in the name counts only for an account without an issuer.
    for (int i = std::min(m_accounts.count, kMaxTotpAccounts) - 1; i >= 0; --i) {
        if (TileTitle(m_accounts.accounts[i]).contains(QStringLiteral("[A]"))) {
            return m_accounts.accounts[i];
        }
    }
    return std::nullopt;
}

bool AccountsModel::CodeIsCurrent(const TotpAccount& account, std::int64_t now) const
{
    if (account.code[0] == '\0') {
        return false;
    }
    std::lock_guard lock(m_lock);
    const FetchedCode* fetched = FindFetched(account);
    // An event code has no time step: it is current from its fetch until MarkCodeTyped marks it as
    // used.
    if (account.isTotp == 0) {
        return fetched != nullptr && !fetched->typed;
    }
    if (account.period <= 0) {
        return false;
    }
    // A step is a count of whole periods: with a period of 30, times 90 to 119 are step 3, so a
    // code of step 2 stops being current at 90.
    const std::int64_t step = now / account.period;
    if (fetched != nullptr && fetched->step == step) {
        return true;
    }
    if (account.touchRequired != 0) {
        // Only a fetch gives such a code, and this one is of another step.
        return false;
    }
    // For a 60-second account with a full listing at 120 and a half-minute one at 180, a check at
    // 185 is in step 3. The full listing belongs to step 2, so the code is not current, though
    // m_listedAt alone would say it was.
    const std::optional<std::int64_t>& listedAt = account.period == 30 ? m_listedAt : m_fullListedAt;
    return listedAt && *listedAt / account.period == step;
}

void AccountsModel::MarkCodeTyped(const char* name, const char* issuer)
{
    std::lock_guard lock(m_lock);
    for (FetchedCode& fetched : m_fetched) {
        if (fetched.account.name == name && fetched.account.issuer == issuer) {
            fetched.typed = true;
        }
    }
}

const AccountsModel::FetchedCode* AccountsModel::FindFetched(const TotpAccount& account) const
{
    for (const FetchedCode& fetched : m_fetched) {
        if (fetched.account.name == account.name && fetched.account.issuer == account.issuer &&
            fetched.settings == SettingsOf(account)) {
            return &fetched;
        }
    }
    return nullptr;
}

void AccountsModel::ForgetStaleFetches()
{
    // Drops the record of each account that has gone or now has other settings; the rest stay
    // valid across the new listing.
    std::erase_if(m_fetched, [this](const FetchedCode& fetched) {
        const int position =
            FindAccount(m_accounts, fetched.account.name.c_str(), fetched.account.issuer.c_str());
        return position < 0 || SettingsOf(m_accounts.accounts[position]) != fetched.settings;
    });
}

void AccountsModel::SetReloadNeeded(bool needed)
{
    std::lock_guard lock(m_lock);
    m_reloadNeeded = needed;
}

RefreshMode AccountsModel::RefreshToRun(RefreshMode mode) const
{
    std::lock_guard lock(m_lock);
    // Only periodic refreshes are raised to a reload while one is needed; any other mode passes
    // unchanged.
    return m_reloadNeeded && IsPeriodicRefresh(mode) ? RefreshMode::Reload : mode;
}

void AccountsModel::Refilter()
{
    // Outside a search the results are not kept up to date; Search fills them anew when one
    // begins.
    if (m_mode == ViewMode::SearchResults) {
        FilterAccounts(m_accounts, m_searchText, m_searchResults);
    }
}

bool AccountsModel::InsertAccount(const TotpAccount& account)
{
    std::lock_guard lock(m_lock);
    // Checked before either list is touched, so a refusal changes nothing. An account already
    // stored needs no new slot and is accepted even when the list is full.
    if (FindAccount(m_accounts, account.name, account.issuer) < 0 && m_accounts.count >= kMaxTotpAccounts) {
        return false;
    }
    if (m_mode == ViewMode::SearchResults) {
        // The account joins the shown results without being matched against the search text; the
        // next Refilter decides whether it stays.
        PutAccount(m_searchResults, account);
        SortAccounts(m_searchResults);
    }
    PutAccount(m_accounts, account);
    SortAccounts(m_accounts);
    // The add gave the account its code: one fetched before belongs to the account it replaced.
    std::erase_if(m_fetched, [&account](const FetchedCode& fetched) {
        return fetched.account.name == account.name && fetched.account.issuer == account.issuer;
    });
    return true;
}

void AccountsModel::RemoveAccount(const char* name, const char* issuer)
{
    std::lock_guard lock(m_lock);
    if (m_mode == ViewMode::SearchResults) {
        ::RemoveAccount(m_searchResults, name, issuer);
    }
    ::RemoveAccount(m_accounts, name, issuer);
    std::erase_if(m_fetched, [name, issuer](const FetchedCode& fetched) {
        return fetched.account.name == name && fetched.account.issuer == issuer;
    });
}

std::optional<AccountSettings> AccountsModel::ListedSettings(const char* name, const char* issuer) const
{
    std::lock_guard lock(m_lock);
    const int position = FindAccount(m_accounts, name, issuer);
    if (position < 0) {
        return std::nullopt;
    }
    return SettingsOf(m_accounts.accounts[position]);
}

bool AccountsModel::Contains(const char* name, const char* issuer) const
{
    std::lock_guard lock(m_lock);
    return FindAccount(m_accounts, name, issuer) >= 0;
}

int AccountsModel::Search(const QString& text)
{
    std::lock_guard lock(m_lock);
    m_page = 0;
    m_searchPage = 0;
    m_mode = text.isEmpty() ? ViewMode::AllAccounts : ViewMode::SearchResults;
    m_searchText = text;
    // Runs for an empty text too. Every label contains it, so the count returned is then that of
    // all accounts.
    FilterAccounts(m_accounts, text, m_searchResults);
    return m_searchResults.count;
}

PageSnapshot AccountsModel::Snapshot()
{
    std::lock_guard lock(m_lock);
    const TotpAccountList& shown = ShownList();
    int& page = ShownPage();
    PageSnapshot snapshot;
    snapshot.mode = m_mode;
    snapshot.view = ComputePageView(shown.count, page, m_pageSize);
    // page is a reference to the stored page, so the page chosen by ComputePageView is kept.
    // SelectedTileLocked reads it, so this has to come before the call below.
    page = snapshot.view.page;
    snapshot.pageSize = m_pageSize;
    snapshot.selectedTile = SelectedTileLocked();
    if (snapshot.selectedTile == 0) {
        // A selection that is not on the shown page is dropped for good, not just hidden.
        m_selected.reset();
    }
    snapshot.shownCount = shown.count;
    snapshot.accountCount = m_accounts.count;
    snapshot.firstPosition = TilePosition(page, m_pageSize, 1);
    for (int tile = 1; tile <= snapshot.view.shownTiles; ++tile) {
        // Copies the records, codes included, while the lock is held, so the caller can draw them
        // without it.
        snapshot.tiles.append(shown.accounts[TilePosition(page, m_pageSize, tile)]);
    }
    return snapshot;
}

int AccountsModel::AccountCount() const
{
    std::lock_guard lock(m_lock);
    return m_accounts.count;
}

QStringList AccountsModel::AccountLabels() const
{
    std::lock_guard lock(m_lock);
    QStringList labels;
    for (int i = 0; i < m_accounts.count; ++i) {
        const TotpAccount& account = m_accounts.accounts[i];
        labels.append(QString::fromUtf8(account.issuer) + QLatin1Char(':') + QString::fromUtf8(account.name));
    }
    return labels;
}

ViewMode AccountsModel::Mode() const
{
    std::lock_guard lock(m_lock);
    return m_mode;
}

void AccountsModel::TurnPage(int delta)
{
    std::lock_guard lock(m_lock);
    int& page = ShownPage();
    // Only the lower end is held here; Snapshot later stores the page that ComputePageView
    // returns.
    page = std::max(page + delta, 0);
    m_selected.reset();
}

int AccountsModel::PageSize() const
{
    std::lock_guard lock(m_lock);
    return m_pageSize;
}

bool AccountsModel::SetPageSize(int pageSize)
{
    std::lock_guard lock(m_lock);
    if (pageSize == m_pageSize) {
        return false;
    }
    // At least 1, because MoveSelection divides by it.
    m_pageSize = std::max(pageSize, 1);
    m_mode = ViewMode::AllAccounts;
    m_page = 0;
    m_searchPage = 0;
    m_searchText.clear();
    m_selected.reset();
    return true;
}

int AccountsModel::SelectedTile() const
{
    std::lock_guard lock(m_lock);
    return SelectedTileLocked();
}

int AccountsModel::SelectedTileLocked() const
{
    if (!m_selected) {
        return 0;
    }
    const TotpAccountList& shown = ShownList();
    const int position = FindAccount(shown, m_selected->name.c_str(), m_selected->issuer.c_str());
    const int first = TilePosition(m_mode == ViewMode::SearchResults ? m_searchPage : m_page, m_pageSize, 1);
    // An account that is not found has position -1 and falls below first. If first is 6 and the
    // page size 6, positions 6 to 11 are on the page, and position 8 is tile 3.
    if (position < first || position >= first + m_pageSize) {
        return 0;
    }
    return position - first + 1;
}

void AccountsModel::SetSelectedTile(int tile)
{
    std::lock_guard lock(m_lock);
    // Cleared before the range check, so a tile outside the page, such as 0, simply removes the
    // selection.
    m_selected.reset();
    const TotpAccountList& shown = ShownList();
    const int position =
        TilePosition(m_mode == ViewMode::SearchResults ? m_searchPage : m_page, m_pageSize, tile);
    if (tile >= 1 && tile <= m_pageSize && position >= 0 && position < shown.count) {
        // The name and issuer are kept rather than the position, so the selection follows its
        // account when a sort moves it.
        m_selected = AccountKey{shown.accounts[position].name, shown.accounts[position].issuer};
    }
}

int AccountsModel::MoveSelection(int delta)
{
    std::lock_guard lock(m_lock);
    const TotpAccountList& shown = ShownList();
    if (shown.count <= 0) {
        return 0;
    }
    int& page = ShownPage();
    const int selected = SelectedTileLocked();
    const int first = TilePosition(page, m_pageSize, 1);
    // With nothing selected the first move picks the page's first account and ignores delta; the
    // minimum covers a page beyond the end. Otherwise the step may cross pages: with 20 accounts,
    // 6 to a page and first at 6, tile 6 and a delta of 1 give position 12, which is page 2, tile
    // 1.
    const int position = selected == 0 ? std::min(first, shown.count - 1)
                                       : std::clamp(first + selected - 1 + delta, 0, shown.count - 1);
    page = position / m_pageSize;
    m_selected = AccountKey{shown.accounts[position].name, shown.accounts[position].issuer};
    return position - TilePosition(page, m_pageSize, 1) + 1;
}

std::optional<TileAccount> AccountsModel::SelectedAccount() const
{
    std::lock_guard lock(m_lock);
    const int tile = SelectedTileLocked();
    if (tile == 0) {
        return std::nullopt;
    }
    // Needs no range check: a tile other than 0 means that the account was just found in the shown
    // list.
    const int position =
        TilePosition(m_mode == ViewMode::SearchResults ? m_searchPage : m_page, m_pageSize, tile);
    return TileAccount{ShownList().accounts[position], position, m_mode == ViewMode::SearchResults};
}

std::optional<TileAccount> AccountsModel::AccountOfTile(int tile) const
{
    std::lock_guard lock(m_lock);
    const TotpAccountList& shown = ShownList();
    const int page = m_mode == ViewMode::SearchResults ? m_searchPage : m_page;
    if (tile < 1 || tile > m_pageSize) {
        return std::nullopt;
    }
    const int position = TilePosition(page, m_pageSize, tile);
    // The last page may be only partly filled, and its remaining tiles have no account.
    if (position < 0 || position >= shown.count) {
        return std::nullopt;
    }
    return TileAccount{shown.accounts[position], position, m_mode == ViewMode::SearchResults};
}

void AccountsModel::StoreFetchedCode(const char* name, const char* issuer, const char* code, FetchKind kind,
                                     bool forNextPeriod, std::int64_t fetchedAt)
{
    std::lock_guard lock(m_lock);
    // Both lists are written whatever the view, so a code fetched during a search is also there
    // after it ends.
    for (TotpAccountList* list : {&m_accounts, &m_searchResults}) {
        const int position = FindAccount(*list, name, issuer);
        if (position >= 0) {
            storeCode(list->accounts[position], code, kind, forNextPeriod);
        }
    }
    const int position = FindAccount(m_accounts, name, issuer);
    if (position < 0) {
        return;
    }
    const TotpAccount& account = m_accounts.accounts[position];
    FetchedCode fetched{{name, issuer}, SettingsOf(account), 0, false};
    if (kind == FetchKind::TouchCode && account.period > 0) {
        // With a period of 30, a code fetched at 85 belongs to step 2. Fetched for the next period
        // it is recorded as step 3, and CodeIsCurrent accepts it from 90 to 119.
        fetched.step = fetchedAt / account.period + (forNextPeriod ? 1 : 0);
    }
    // One record per account: FindFetched returns the first match, so an older one left in place
    // would hide the new one.
    std::erase_if(m_fetched, [name, issuer](const FetchedCode& old) {
        return old.account.name == name && old.account.issuer == issuer;
    });
    m_fetched.push_back(std::move(fetched));
}

void AccountsModel::TickEventCodeGuards()
{
    std::lock_guard lock(m_lock);
    ::TickEventCodeGuards(m_accounts);
    // Each list has its own copy of the guard, so both must tick for the shown code to expire on
    // time.
    if (m_mode == ViewMode::SearchResults) {
        ::TickEventCodeGuards(m_searchResults);
    }
}

QList<int> AccountsModel::SettleExpiredEventCodes()
{
    std::lock_guard lock(m_lock);
    TotpAccountList& shown = ShownList();
    const int page = ShownPage();
    QList<int> settled;
    // Settles only the tiles of the shown page and returns their numbers, each once, since the
    // state is reset as it is reported. Expired codes on other pages wait until their page is
    // shown.
    for (int tile = 1; tile <= m_pageSize; ++tile) {
        const int position = TilePosition(page, m_pageSize, tile);
        if (position >= shown.count) {
            break;
        }
        TotpAccount& account = shown.accounts[position];
        if (account.isTotp == 0 && account.eventCodeState == kEventCodeExpired) {
            account.eventCodeState = kEventCodeNone;
            settled.append(tile);
        }
    }
    return settled;
}

void AccountsModel::PostponeRefresh(RefreshMode mode)
{
    std::lock_guard lock(m_lock);
    // Several postponed refreshes merge into one, of the strongest mode asked for.
    m_postponed = m_postponed ? StrongerRefresh(*m_postponed, mode) : mode;
    EndNextStepMarks(m_accounts, mode);
    EndNextStepMarks(m_searchResults, mode);
}

void AccountsModel::ListingMissed(RefreshMode requested)
{
    // Only a periodic refresh is tied to a step boundary, so missing any other kind leaves the
    // marks as they are.
    if (!IsPeriodicRefresh(requested)) {
        return;
    }
    std::lock_guard lock(m_lock);
    EndNextStepMarks(m_accounts, requested);
    EndNextStepMarks(m_searchResults, requested);
}

std::optional<RefreshMode> AccountsModel::TakePostponedRefresh()
{
    std::lock_guard lock(m_lock);
    // Reads and empties the slot under one lock, so the same request is not handed out twice.
    return std::exchange(m_postponed, std::nullopt);
}

bool AccountsModel::OfferDeferredRefresh(RefreshMode mode)
{
    std::lock_guard lock(m_lock);
    // Returns true only to the offer that fills the empty slot; later ones may strengthen it and
    // get false until TakeDeferredRefresh empties it.
    if (m_deferred) {
        m_deferred = StrongerRefresh(*m_deferred, mode);
        return false;
    }
    m_deferred = mode;
    return true;
}

std::optional<RefreshMode> AccountsModel::TakeDeferredRefresh()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_deferred, std::nullopt);
}

// The reference is good only while the caller holds the lock, and it must be asked for again after
// m_mode changes.
TotpAccountList& AccountsModel::ShownList()
{
    return m_mode == ViewMode::SearchResults ? m_searchResults : m_accounts;
}

const TotpAccountList& AccountsModel::ShownList() const
{
    return m_mode == ViewMode::SearchResults ? m_searchResults : m_accounts;
}

int& AccountsModel::ShownPage()
{
    return m_mode == ViewMode::SearchResults ? m_searchPage : m_page;
}
