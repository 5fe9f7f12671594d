// The accounts page's state: the key's accounts, the search results, which page of tiles is
// shown and which tile is selected, and the refreshes that wait. Shared by the page and the
// key service's thread (the refresh), so every operation takes the model's lock.
#pragma once

#include "accounts/account_list.h"
#include "accounts/account_settings.h"
#include "accounts/paging.h"
#include "accounts/refresh_mode.h"
#include "device/totp_store.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class ViewMode
{
    AllAccounts = 1,   // the tiles show accountList
    SearchResults = 2, // the tiles show searchResults
};

// Everything a repaint of the tiles needs, taken at one moment.
struct PageSnapshot
{
    ViewMode mode = ViewMode::AllAccounts;
    PageView view;
    int pageSize = 0;
    int selectedTile = 0;
    int shownCount = 0;       // accounts in the shown list
    int accountCount = 0;     // accounts on the key
    int firstPosition = 0;    // position in the shown list of tile 1
    QList<TotpAccount> tiles; // the accounts of tiles 1..view.shownTiles
};

// A tile's account as it was when the user acted on it.
struct TileAccount
{
    TotpAccount account{};
    int position = 0;        // in the shown list
    bool fromSearch = false; // the shown list was searchResults
};

class AccountsModel
{
public:
    static constexpr int kInitialPageSize = 3;

    AccountsModel();
    ~AccountsModel();
    AccountsModel(const AccountsModel&) = delete;
    AccountsModel& operator=(const AccountsModel&) = delete;

    // The key went away: both lists emptied, first page, full list shown.
    void Clear();
    // A full listing replaces accountList, sorted; while searching the results are filtered
    // again.
    void SetAccounts(const TotpAccountList& listed);
    // A periodic listing's codes, into accountList and, while searching, searchResults. When
    // the key's accounts are no longer those of the list, the list follows the key: accounts
    // that stay keep their codes and the page's marks, new ones come with the listing's code.
    // Returns whether the set of accounts changed.
    bool ApplyListing(const TotpAccountList& listed, RefreshMode mode);

    // A listing of this mode succeeded at this Unix time: the codes it renewed are of its step.
    void MarkListed(RefreshMode mode, std::int64_t unixTime);
    // The account whose code the hotkey types: the last one in list order whose title carries
    // "[A]", whatever page is shown.
    std::optional<TotpAccount> TaggedAccount() const;
    // Whether the account's code may be typed now. A time-based code is current only within
    // its own time step: a listed one when a listing of this step renewed it, a fetched one
    // (the key's button) when it was fetched for this step. An event code is current once
    // fetched until it has been typed (MarkCodeTyped). An empty code never is.
    bool CodeIsCurrent(const TotpAccount& account, std::int64_t now) const;
    // The hotkey typed the account's code: an event code is not typed a second time.
    void MarkCodeTyped(const char* name, const char* issuer);

    // A full listing failed: the next periodic refresh reads the whole list again.
    void SetReloadNeeded(bool needed);
    // The refresh to run for mode: a periodic one becomes Reload while a reload is owed.
    RefreshMode RefreshToRun(RefreshMode mode) const;
    // Replaces the account with the same (name, issuer) or adds it, in searchResults too
    // while searching; both lists stay sorted. False when the list is full.
    bool InsertAccount(const TotpAccount& account);
    // Removes the account from accountList and, while searching, from searchResults.
    void RemoveAccount(const char* name, const char* issuer);
    // Settings of the account with this (name, issuer) as last listed, if it is listed.
    std::optional<AccountSettings> ListedSettings(const char* name, const char* issuer) const;

    // Whether the key has an account with this (name, issuer).
    bool Contains(const char* name, const char* issuer) const;

    // A changed search text: first pages, searchResults refilled, and searching while the
    // text is not empty. Returns the number of matches.
    int Search(const QString& text);

    // The current page, moved back first if its accounts are gone.
    PageSnapshot Snapshot();
    int AccountCount() const;
    // "issuer:name" of every account the key listed, in list order.
    QStringList AccountLabels() const;
    ViewMode Mode() const;

    // Moves the current mode's page by delta and clears the selection.
    void TurnPage(int delta);

    int PageSize() const;
    // A new grid size shows the full list again from its first page without a selection.
    // Returns false when the size did not change.
    bool SetPageSize(int pageSize);

    // The selection belongs to an account, not to a tile: it follows its account when the
    // shown list changes and is cleared once that account is not on the shown page.
    int SelectedTile() const;
    void SetSelectedTile(int tile);
    // Moves the selection delta places along the shown list, turning the page when it leaves
    // the shown one; without a selection the first account of the shown page is selected.
    // Returns the selected tile, 0 when the shown list is empty.
    int MoveSelection(int delta);
    // The selected account, if it is on the shown page.
    std::optional<TileAccount> SelectedAccount() const;

    // The account of tile n (1-based) of the current page.
    std::optional<TileAccount> AccountOfTile(int tile) const;

    enum class FetchKind
    {
        EventCode, // guarded against a second fetch for a few seconds
        TouchCode, // may be the next time step's code
    };
    // Stores a code the key computed on demand, at Unix time fetchedAt, in every record of the
    // account; forNextPeriod: the code is of the step after fetchedAt's.
    void StoreFetchedCode(const char* name, const char* issuer, const char* code, FetchKind kind,
                          bool forNextPeriod, std::int64_t fetchedAt);
    // The one-second countdown of fresh event codes.
    void TickEventCodeGuards();
    // Expired event codes on the current page go back to none; returns their tile numbers.
    QList<int> SettleExpiredEventCodes();

    // A periodic refresh due while the page is not active; a minute is never downgraded. The
    // step boundary passes without a listing, as after a failed one (ListingMissed).
    void PostponeRefresh(RefreshMode mode);
    // The refresh requested at a step boundary brought no listing: codes fetched for the step
    // now begun lose their next-step mark (EndNextStepMarks).
    void ListingMissed(RefreshMode requested);
    std::optional<RefreshMode> TakePostponedRefresh();

    // A refresh that waits for the device to be free. Returns true when none was waiting
    // (the caller then starts the waiter); otherwise the waiting one grows to cover mode.
    bool OfferDeferredRefresh(RefreshMode mode);
    // The waiting refresh, no longer waiting.
    std::optional<RefreshMode> TakeDeferredRefresh();

private:
    struct AccountKey
    {
        std::string name;
        std::string issuer;
    };
    // A code the key computed on demand: which account (with the settings it had), the time
    // step it belongs to (time-based), and whether the hotkey typed it (event-based).
    struct FetchedCode
    {
        AccountKey account;
        AccountSettings settings;
        std::int64_t step = 0;
        bool typed = false;
    };
    const FetchedCode* FindFetched(const TotpAccount& account) const;
    // Drops the records of fetched codes whose account is gone or listed with other settings.
    void ForgetStaleFetches();

    void Refilter();
    int SelectedTileLocked() const;
    TotpAccountList& ShownList();
    const TotpAccountList& ShownList() const;
    int& ShownPage();

    mutable std::mutex m_lock;
    TotpAccountList m_accounts{};
    TotpAccountList m_searchResults{};
    ViewMode m_mode = ViewMode::AllAccounts;
    int m_page = 0;
    int m_searchPage = 0;
    int m_pageSize = kInitialPageSize;
    std::optional<AccountKey> m_selected;
    QString m_searchText;
    bool m_reloadNeeded = false;
    std::optional<std::int64_t> m_listedAt;     // the last listing: every 30-second code
    std::optional<std::int64_t> m_fullListedAt; // the last that renewed every time-based code
    std::optional<RefreshMode> m_postponed;
    std::optional<RefreshMode> m_deferred;
    std::vector<FetchedCode> m_fetched;
};
