// The accounts page: the key's one-time-password accounts as a grid of tiles with live
// codes, search, paging, copying, fetching the codes that need the key's button, and delete.
// Everything it asks of the key goes through the key service and continues on the page.
#pragma once

#include "accounts/account_store_device.h"
#include "accounts/accounts_model.h"
#include "accounts/refresh_mode.h"
#include "crypto/wiped_buffers.h"
#include "ui/skinned_dialog.h"
#include "ui/skinned_page.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AccountTile;
class AutoTypeState;
class ColorLabel;
class DeviceSession;
class ImageButton;
class KeyService;
class QLineEdit;

// Its controls are found by object name: searchEdit, addButton, copyButton, deleteButton,
// previousPageButton, nextPageButton, statusLabel, copiedOverlay, hintOverlay, pressOverlay,
// and tile1 to tile30.
class AccountsPage : public SkinnedPage
{
    Q_OBJECT
public:
    // The search box's prompt and the status label's texts.
    static constexpr const char* kSearchPromptText = "search...";
    static constexpr const char* kNoAccountsText = "No accounts";
    static constexpr const char* kNoAccountsFoundText = "No accounts found";
    // In place of the tiles while no key is connected.
    static constexpr const char* kInsertKeyText = "Please insert your FIDO device.";
    // The overlays' texts.
    static constexpr const char* kCopiedText = "copied";
    static constexpr const char* kPressButtonText = "Press the button for code";
    static constexpr const char* kTimeOutText = "Time out";
    static constexpr const char* kHintRefreshText = "Double click to refresh OTP";
    static constexpr const char* kHintPressText = "Double click to press the button";

    static constexpr int kTileTimerMs = 50;
    static constexpr int kOverlayMs = 1500;
    static constexpr int kOverlayPauseMs = 200;

    enum class OverlayMode
    {
        Copied = 1,      // "copied", for a moment
        PressButton = 2, // "Press the button for code", until the fetch ends
        Hint = 3,        // a hint text, for a moment
    };

    // keys: the one path to the key; it must outlive the page.
    AccountsPage(DeviceSession& session, AutoTypeState& autoType, AccountStoreDevice& store, KeyService& keys,
                 QWidget* parent);
    ~AccountsPage() override;

    // The main window's calls.
    // Clears at once; a listing is queued for the key (requests asked while one waits join it).
    void RefreshAccounts(RefreshMode mode);
    void RunPendingRefresh();
    void CloseOpenDialog();
    void StartTimers();
    // Whether the window shows the page. Off screen the tiles' 50-ms ring timer rests; the
    // one-second clock and the periodic refreshes go on, so the hotkey still types current codes.
    void SetOnScreen(bool onScreen);
    // Whether this is the window's page on show with a key attached; the periodic refreshes wait
    // for it (RunPendingRefresh catches up).
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    bool TileTimerRunning() const { return m_tileTimer.isActive(); }

    // After the add-account dialog stored an account on the key.
    void InsertAccount(const TotpAccount& account);

    // What the hotkey types: the code of the last account in the list whose title carries "[A]",
    // which also becomes the auto-type code. A finished future when the page's code is current
    // (AccountsModel::CodeIsCurrent; an event code is handed out once); otherwise the key is
    // asked for a time-based code without button, and the future is cancelled when it cannot
    // answer within kHotkeyFetchLimit. An empty code when no account is tagged, the key
    // refused, or the code needs the key's button or a counter step.
    QFuture<std::string> CodeForHotkey();
    static constexpr std::chrono::milliseconds kHotkeyFetchLimit{3000};

    // The two timers' work, callable directly so that tests can stand on a chosen second.
    void OnClockTimer();
    void OnTileTimer();

    AccountsModel& Model() { return m_model; }
    AccountTile* Tile(int tile) const { return m_tiles.at(tile - 1); }
    // The modal dialog open from the page (delete confirmation or add-account dialog).
    SkinnedDialog* OpenDialog() const { return m_openDialog; }
    // Whether a delete or a code fetch the page asked for waits for the key's answer.
    bool RequestRunning() const { return m_requestsRunning > 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void LayoutControls();
    void UpdateTiles();
    void UpdateTooltips();
    // The tagged account's code as the list holds it.
    void UpdateAutoTypeCode();
    void ShowStatus(const QString& text);
    void HideStatus();
    void SetSearchText(const QString& text);

    void ClearAccounts();
    // What a listing asks of the page once it has run.
    enum class ListingOutcome
    {
        Nothing,
        Listed,       // the model holds the new list: the tiles follow
        ReloadFailed, // a full read failed: a key is there, so the page stops asking for one
    };
    // The listing itself, on the key service's thread.
    ListingOutcome RunListing(RefreshMode mode);
    void QueueRefresh(RefreshMode mode);
    void ListChanged();

    void OnTileClick(int tile);
    void OnTileDoubleClick(int tile);
    void SelectTile(int tile);
    void CopyCode(const TotpAccount& account);
    // A code fetch's answer, and the code itself, which the request shares with it.
    struct FetchOutcome;
    using SharedCode = std::shared_ptr<Wiped<char[kAccountCodeSize]>>;
    void StartCodeFetch(AccountsModel::FetchKind kind, const TotpAccount& account);
    void CodeFetched(AccountsModel::FetchKind kind, const std::string& name, const std::string& issuer,
                     const FetchOutcome& outcome, const SharedCode& code);
    void DeleteAnswered();
    // The page's own requests: while one runs, the page starts no other (the add and delete
    // buttons wait, disabled).
    void BeginRequest();
    void EndRequest();

    void OnAddButton();
    void OnCopyButton();
    void OnDeleteButton();
    void OnTurnPage(int delta);
    // The arrow keys: the selection moves along the shown list, across pages.
    void MoveSelection(int delta);
    void OnSearchTextChanged();

    void ShowOverlay(OverlayMode mode, const QString& hint = {});
    void ShowOverlayAfterPause(OverlayMode mode, const QString& hint = {});
    // A code fetch ended.
    void EndPressOverlay();
    void PlaceOverlay(ImageButton* overlay);

    void ScheduleClockTick();
    // Runs fn now when called on the page's thread, else queues it there.

    DeviceSession& m_session;
    AutoTypeState& m_autoType;
    AccountStoreDevice& m_store;
    KeyService& m_keys;
    AccountsModel m_model;

    std::array<AccountTile*, 30> m_tiles{};
    QLineEdit* m_searchBox = nullptr;
    ImageButton* m_addButton = nullptr;
    ImageButton* m_copyButton = nullptr;
    ImageButton* m_deleteButton = nullptr;
    ImageButton* m_previousButton = nullptr;
    ImageButton* m_nextButton = nullptr;
    ImageButton* m_copiedOverlay = nullptr;
    ImageButton* m_hintOverlay = nullptr;
    ImageButton* m_pressOverlay = nullptr;
    ColorLabel* m_statusLabel = nullptr;
    QRect m_searchArea;
    QRect m_searchIconRect;
    QRect m_overlayArea;
    int m_columns = 1;

    QTimer m_tileTimer;
    QTimer m_clockTimer;
    QTimer m_copiedTimer;
    QTimer m_hintTimer;
    int m_fetchesRunning = 0;  // code fetches started and not yet ended
    int m_requestsRunning = 0; // the page's deletes and code fetches not yet answered
    QString m_buttonWaitFor;   // issuer(name) of the account whose fetch waits for the button
    bool m_timersStarted = false;
    bool m_onScreen = true;
    std::atomic<bool> m_active{false}; // read by the deferred refresh's thread too
    std::int64_t m_lastTick = 0;
    int m_secondsIn30 = 0;
    int m_secondsIn60 = 0;

    QPointer<SkinnedDialog> m_openDialog;
};
