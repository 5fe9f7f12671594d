/*
 * Shows one page of the model's accounts as a grid of tiles and turns clicks, keys, search text
 * and timer ticks into changes of the model. Handlers change the model first and then call
 * UpdateTiles, which sets tiles, paging buttons and selection from one snapshot; UpdateTooltips
 * comes after it because it reads what the tiles then show. A clock timer tied to the wall clock
 * finds the refreshes that are due, while a ring timer moves the countdowns and rests off screen.
 * A delete runs as a job of the key service, and its answer comes back to the page, between
 * BeginRequest and EndRequest.
 */
#include "accounts/accounts_page.h"

#include "accounts/account_text.h"
#include "accounts/account_tile.h"
#include "accounts/add_account_dialog.h"
#include "accounts/code_display.h"
#include "accounts/csv_export.h"
#include "accounts/tile_layout.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keyservice/key_service.h"
#include "session/app_clock.h"
#include "session/auto_type_state.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/confirm_dialog.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/font_choice.h"
#include "ui/widgets/image_button.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

// The page's size until the main window gives it its own; the tile layout places the rest.
constexpr QSize kInitialSize(250, 520);
// The rounded search area reaches this far around the icon and the edit.
constexpr QMargins kSearchAreaMargins(6, 4, 6, 4);
constexpr int kSearchAreaRadius = 6;
// The magnifier is drawn inside its layout rectangle by these insets.
constexpr QMargins kSearchIconInsets(2, 0, 2, 2);
// Tiles the layout does not use wait here, out of sight.
constexpr QPoint kParkedTile(1000, 1000);

constexpr QColor kSearchArea{243, 246, 251};
// Paler than the typed text's colour, so the prompt does not look like a search; SetSearchText
// chooses between the two.
constexpr QColor kSearchPromptColor{195, 195, 214};
constexpr QColor kSearchTextColor{100, 100, 100};
constexpr QColor kStatusColor{150, 150, 150};
constexpr QColor kTooltipColor{121, 121, 121};

} // namespace

// CreateControls must come before the other calls, which use the widgets without a null check. The
// timers are set up here but do not run until StartTimers.
AccountsPage::AccountsPage(DeviceSession& session, AutoTypeState& autoType, AccountStoreDevice& store,
                           KeyService& keys, QWidget* parent)
    : SkinnedPage(parent), m_session(session), m_autoType(autoType), m_store(store), m_keys(keys)
{
    // OnClockTimer hands this to DueRefresh as the start of its first span. Both countdown values
    // are taken from the same reading, so they cannot disagree about the second.
    m_lastTick = AppClock::UnixSeconds();
    m_secondsIn30 = AppClock::SecondsInto(m_lastTick, 30);
    m_secondsIn60 = AppClock::SecondsInto(m_lastTick, 60);
    CreateControls();

    SetSearchText(QLatin1String(kSearchPromptText));
    // LayoutControls fills the tiles only when the page size differs from the model's initial 3,
    // so the first fill cannot be left to it.
    UpdateTiles();
    UpdateTooltips();
    if (m_session.CurrentDevice() == kNoDevice) {
        ShowStatus(QLatin1String(kInsertKeyText));
    }
    // Qt holds back the resize event of a widget that is not visible yet, so the layout is called
    // directly instead of waiting for resizeEvent.
    resize(kInitialSize);
    LayoutControls();
}

AccountsPage::~AccountsPage() = default;

// The page is the parent of the widgets and deletes them. Qt stacks later children above earlier
// ones, so the overlays, created last, lie over the tiles.
void AccountsPage::CreateControls()
{
    // Tile numbers start at 1 here and in the model, while m_tiles starts at 0: tile 1 is
    // m_tiles[0]. A selected tile of 0 is therefore free to mean none.
    for (int n = 1; n <= kTileCount; ++n) {
        auto* tile = new AccountTile(n, this);
        tile->setObjectName(QStringLiteral("tile%1").arg(n));
        tile->hide();
        connect(tile, &AccountTile::clicked, this, &AccountsPage::OnTileClick);
        connect(tile, &AccountTile::doubleClicked, this, &AccountsPage::OnTileDoubleClick);
        m_tiles[n - 1] = tile;
    }

    m_searchBox = new QLineEdit(this);
    m_searchBox->setObjectName(QStringLiteral("searchEdit"));
    m_searchBox->setFrame(false);
    m_searchBox->setMaxLength(64);
    m_searchBox->setAccessibleName(QStringLiteral("Search accounts"));
    QFont searchFont(GetFontName(QStringLiteral("Tahoma")));
    searchFont.setPixelSize(13);
    m_searchBox->setFont(searchFont);
    // The filter sees the box's focus events, which put in and take out the prompt.
    m_searchBox->installEventFilter(this);
    connect(m_searchBox, &QLineEdit::textChanged, this, &AccountsPage::OnSearchTextChanged);

    // Reached with Tab, not taken by a click; Enter stays with the page, which ignores it.
    auto keyboardButton = [](ImageButton* button, const QString& name) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(false);
        button->setAccessibleName(name);
    };
    auto imageButton = [this, keyboardButton](const QString& objectName, int normalArt, int hoverArt,
                                              const QString& name, void (AccountsPage::*clicked)()) {
        auto* button = new ImageButton(this);
        button->setObjectName(objectName);
        button->SetBitmaps(hoverArt, normalArt);
        keyboardButton(button, name);
        connect(button, &QPushButton::clicked, this, clicked);
        return button;
    };
    m_addButton =
        imageButton(QStringLiteral("addButton"), ArtId::AddAccountButton, ArtId::AddAccountButtonHover,
                    QStringLiteral("Add account"), &AccountsPage::OnAddButton);
    m_copyButton =
        imageButton(QStringLiteral("copyButton"), ArtId::CopyCodeButton, ArtId::CopyCodeButtonHover,
                    QStringLiteral("Copy code"), &AccountsPage::OnCopyButton);
    m_deleteButton = imageButton(QStringLiteral("deleteButton"), ArtId::DeleteAccountButton,
                                 ArtId::DeleteAccountButtonHover, QStringLiteral("Delete account"),
                                 &AccountsPage::OnDeleteButton);

    // delta is captured by value because the click handler outlives this call: -1 turns back a
    // page, +1 turns forward.
    auto pagingButton = [this, keyboardButton](const QString& objectName, QChar arrow, const QString& name,
                                               int delta) {
        auto* button = new ImageButton(QString(arrow), this);
        button->setObjectName(objectName);
        button->SetScheme(ImageButton::ColorScheme::White);
        button->SetFontSize(16);
        keyboardButton(button, name);
        connect(button, &QPushButton::clicked, this, [this, delta] { OnTurnPage(delta); });
        return button;
    };
    m_previousButton = pagingButton(QStringLiteral("previousPageButton"), QChar(0x25C0),
                                    QStringLiteral("Previous page"), -1);
    m_nextButton =
        pagingButton(QStringLiteral("nextPageButton"), QChar(0x25B6), QStringLiteral("Next page"), +1);

    // The page takes the focus first, so that the window does not open with the search
    // prompt cleared; Tab then goes through the search box, the tiles and the buttons.
    setFocusPolicy(Qt::StrongFocus);
    // setTabOrder links just two widgets, so the chain remembers the last one added. The links
    // must be made in the order Tab is to follow, with the page itself as the start.
    QWidget* previous = this;
    auto chain = [&previous](QWidget* next) {
        setTabOrder(previous, next);
        previous = next;
    };
    chain(m_searchBox);
    for (AccountTile* tile : m_tiles) {
        chain(tile);
    }
    for (QWidget* button : {static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_copyButton),
                            static_cast<QWidget*>(m_deleteButton), static_cast<QWidget*>(m_previousButton),
                            static_cast<QWidget*>(m_nextButton)}) {
        chain(button);
    }

    m_statusLabel = new ColorLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->SetLabelColor(kStatusColor);
    m_statusLabel->SetFontSize(16);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->SetSingleLine(true);
    m_statusLabel->setAccessibleName(QStringLiteral("Status"));
    m_statusLabel->hide();

    auto overlay = [this](const QString& objectName, const QString& text) {
        auto* button = new ImageButton(text, this);
        button->setObjectName(objectName);
        // The notice says what it shows; the tile actions keep the name with the text.
        button->setAccessibleName(text);
        button->SetScheme(ImageButton::ColorScheme::DarkGrey);
        button->SetFontSize(14);
        button->setFocusPolicy(Qt::NoFocus);
        // Feedback only: it never takes a click from the tiles under it.
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->hide();
        return button;
    };
    m_copiedOverlay = overlay(QStringLiteral("copiedOverlay"), QLatin1String(kCopiedText));
    m_pressOverlay = overlay(QStringLiteral("pressOverlay"), QLatin1String(kPressButtonText));
    m_hintOverlay = overlay(QStringLiteral("hintOverlay"), QLatin1String(kHintPressText));

    // Single shot: an overlay hides once, kOverlayMs after the last start, and starting a running
    // timer again begins the full time anew. The press overlay gets no such timer here.
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(kOverlayMs);
    connect(&m_copiedTimer, &QTimer::timeout, m_copiedOverlay, &QWidget::hide);
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kOverlayMs);
    connect(&m_hintTimer, &QTimer::timeout, m_hintOverlay, &QWidget::hide);

    m_tileTimer.setInterval(kTileTimerMs);
    connect(&m_tileTimer, &QTimer::timeout, this, &AccountsPage::OnTileTimer);
    m_clockTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent, some 50 ms on a full second. It
    // could then fire before the second has changed, as ScheduleClockTick adds a margin of just 5
    // ms.
    m_clockTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_clockTimer, &QTimer::timeout, this, &AccountsPage::OnClockTimer);

    setStyleSheet(
        QStringLiteral(
            "QToolTip { background-color: %1; color: white; border: none; padding: 3px; max-width: 600px; }")
            .arg(kTooltipColor.name()));
}

// A second call does nothing. The clock runs whether or not the page is on screen, because
// refreshes and event code guards go on without it; the ring timer waits for the screen.
void AccountsPage::StartTimers()
{
    if (m_timersStarted) {
        return;
    }
    m_timersStarted = true;
    if (m_onScreen) {
        m_tileTimer.start();
    }
    ScheduleClockTick();
}

// The state is kept even before StartTimers, which reads it to decide whether the ring timer
// starts. The clock timer is left alone here.
void AccountsPage::SetOnScreen(bool onScreen)
{
    if (onScreen == m_onScreen) {
        return;
    }
    m_onScreen = onScreen;
    if (!m_timersStarted) {
        return;
    }
    if (onScreen) {
        OnTileTimer(); // the rings catch up at once
        m_tileTimer.start();
    } else {
        m_tileTimer.stop();
    }
}

// Arms one tick. At 300 ms into a second the wait is 1000 - 300 + 5 = 705 ms, which ends 5 ms into
// the next second. As the wait is worked out anew from the wall clock, a late tick does not delay
// those after it.
void AccountsPage::ScheduleClockTick()
{
    // Just after the wall clock's next whole second, so that a boundary is seen at once.
    const qint64 intoSecond = QDateTime::currentMSecsSinceEpoch() % 1000;
    m_clockTimer.start(static_cast<int>(1000 - intoSecond) + 5);
}

void AccountsPage::OnClockTimer()
{
    const std::int64_t now = AppClock::UnixSeconds();
    m_secondsIn30 = AppClock::SecondsInto(now, 30);
    m_secondsIn60 = AppClock::SecondsInto(now, 60);
    // The whole span since the previous tick is passed, not just the current second, so a boundary
    // crossed while the event loop was busy still lies inside it.
    const std::optional<RefreshMode> due = DueRefresh(m_lastTick, now);
    m_lastTick = now;
    if (due) {
        RefreshAccounts(*due);
    }
    m_model.TickEventCodeGuards();
    // SettleExpiredEventCodes changes the model and reports the tiles it changed once, so the
    // order of this condition matters: while the page is on screen the call is skipped and left to
    // OnTileTimer.
    if (!m_onScreen && !m_model.SettleExpiredEventCodes().isEmpty()) {
        UpdateTiles(); // the ring timer that settles them rests while off screen
    }
    // The timer is single shot, so without this the clock would stop after one tick.
    if (m_timersStarted) {
        ScheduleClockTick();
    }
}

// Uses the seconds the last clock tick stored and reads no time itself. The full UpdateTiles runs
// just when an event code expired, which keeps the ordinary ring tick cheap.
void AccountsPage::OnTileTimer()
{
    for (AccountTile* tile : m_tiles) {
        if (tile->isVisible()) {
            tile->SetCountdown(m_secondsIn30, m_secondsIn60);
        }
    }
    if (!m_model.SettleExpiredEventCodes().isEmpty()) {
        UpdateTiles();
    }
}

// The dialogs opened in this file are local variables of the handler that runs exec(), so the
// dialog is closed and not deleted. The handler then continues after its exec() call.
void AccountsPage::CloseOpenDialog()
{
    if (m_openDialog) {
        m_openDialog->close();
        m_openDialog = nullptr;
    }
}

// Works from one snapshot because the key service's thread may change the lists at any time;
// separate reads could mix an old count with new accounts. It does not touch the tooltips, so
// callers that change which accounts are shown follow it with UpdateTooltips.
void AccountsPage::UpdateTiles()
{
    const PageSnapshot snapshot = m_model.Snapshot();
    const bool keyOpen = m_session.CurrentDevice() != kNoDevice;
    int selected = snapshot.selectedTile;
    // A selection must name a tile with an account: copy and delete act on it.
    if (!keyOpen || selected > snapshot.view.shownTiles) {
        // The model is cleared too, since OnDeleteButton asks it, and not the tiles, for the
        // selected account.
        selected = 0;
        m_model.SetSelectedTile(0);
    }
    for (int n = 1; n <= kTileCount; ++n) {
        AccountTile* tile = m_tiles[n - 1];
        if (n <= snapshot.view.shownTiles) {
            // The tile number is turned into an index and a list position: with firstPosition 3,
            // tile 2 gets snapshot.tiles[1] and position 3 + 2 - 1 = 4.
            tile->SetAccount(snapshot.tiles[n - 1], snapshot.firstPosition + n - 1, n == selected);
            // The waiting mark is matched by label and not by tile number, so it stays with its
            // account when the list is sorted anew or the page turns. An empty m_buttonWaitFor
            // marks no tile.
            tile->SetWaitingForButton(!m_buttonWaitFor.isEmpty() &&
                                      AccountLabel(snapshot.tiles[n - 1]) == m_buttonWaitFor);
            tile->SetCountdown(m_secondsIn30, m_secondsIn60);
            tile->show();
        } else {
            tile->hide();
        }
    }
    // Paging is offered when the shown list does not fit: with a page size of 3, three accounts
    // hide both buttons and a fourth shows them. At either end of the list the button stays
    // visible but disabled.
    const bool paging = keyOpen && snapshot.pageSize < snapshot.shownCount;
    m_addButton->setVisible(keyOpen);
    m_previousButton->setVisible(paging);
    m_nextButton->setVisible(paging);
    m_previousButton->setEnabled(snapshot.view.hasPrevious);
    m_nextButton->setEnabled(snapshot.view.hasNext);
    m_copyButton->setVisible(selected != 0);
    m_deleteButton->setVisible(selected != 0);
    UpdateAutoTypeCode();
}

void AccountsPage::UpdateTooltips()
{
    for (AccountTile* tile : m_tiles) {
        // isVisibleTo asks whether the tile would show if the page did. isVisible would be false
        // for a tile of a hidden page and would leave it without a tooltip.
        tile->setToolTip(tile->isVisibleTo(this) ? AccountLabel(tile->Account()) : QString());
    }
    m_addButton->setToolTip(QStringLiteral("Add account"));
    m_copyButton->setToolTip(QStringLiteral("Copy OTP"));
    m_deleteButton->setToolTip(QStringLiteral("Delete account"));
}

void AccountsPage::ShowStatus(const QString& text)
{
    m_statusLabel->setText(text);
    m_statusLabel->show();
}

void AccountsPage::HideStatus()
{
    m_statusLabel->hide();
}

// The pale colour needs both the prompt text and a box without focus. On FocusOut Qt has already
// moved the focus away, so the prompt put back by eventFilter is drawn pale.
void AccountsPage::SetSearchText(const QString& text)
{
    const bool prompt = text == QLatin1String(kSearchPromptText) && !m_searchBox->hasFocus();
    m_searchBox->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                                   .arg((prompt ? kSearchPromptColor : kSearchTextColor).name()));
    // Texts the page puts in the box start no search.
    const QSignalBlocker blocker(m_searchBox);
    m_searchBox->setText(text);
}

void AccountsPage::LayoutControls()
{
    const AccountsPageGeometry g = LayoutAccountsPage(size(), AccountTile::kSize);
    m_statusLabel->setGeometry(g.statusLabel);
    m_searchIconRect = g.searchIcon;
    // The area covers icon and edit and is then widened: 200 by 24 pixels together become 212 by
    // 32. It is kept for paintEvent, which draws it.
    m_searchArea = g.searchIcon.united(g.searchBox).marginsAdded(kSearchAreaMargins);
    m_searchBox->setGeometry(g.searchBox);
    m_addButton->setGeometry(g.addButton);
    m_copyButton->setGeometry(g.copyButton);
    m_deleteButton->setGeometry(g.deleteButton);
    m_previousButton->setGeometry(g.previousButton);
    m_nextButton->setGeometry(g.nextButton);
    m_overlayArea = g.overlay;
    m_columns = g.columns;
    for (ImageButton* overlay : {m_copiedOverlay, m_pressOverlay, m_hintOverlay}) {
        PlaceOverlay(overlay);
    }
    // SetPageSize goes back to the first page and drops the selection, but just when the size
    // changed. A resize that keeps the same grid therefore leaves page, search results and
    // selection alone.
    if (m_model.SetPageSize(g.PageSize())) {
        UpdateTiles();
        UpdateTooltips();
    }
    // Tiles without a place in the new grid are moved away as well, so none keeps a position from
    // the earlier layout.
    for (int k = 0; k < kTileCount; ++k) {
        m_tiles[k]->move(k < g.tiles.size() ? g.tiles[k].topLeft() : kParkedTile);
    }
    update();
}

void AccountsPage::resizeEvent(QResizeEvent* event)
{
    SkinnedPage::resizeEvent(event);
    LayoutControls();
}

// The search box has a transparent background, so the rounded area drawn here is what shows behind
// its text.
void AccountsPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSearchArea);
    painter.drawRoundedRect(m_searchArea, kSearchAreaRadius, kSearchAreaRadius);
    ArtDrawing::DrawStretched(painter, m_searchIconRect.marginsRemoved(kSearchIconInsets), ArtId::SearchIcon);
}

// Keys reach the page when it has the focus or when the focused child ignores them. The search box
// handles Left, Right, Delete and Copy itself, so editing a search neither moves the selection nor
// deletes an account.
void AccountsPage::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape does anything on the page.
    if (SkinnedDialog::IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        OnCopyButton();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
        OnDeleteButton();
        return;
    case Qt::Key_Left:
        MoveSelection(-1);
        return;
    case Qt::Key_Right:
        MoveSelection(+1);
        return;
    case Qt::Key_Up:
        // A row is m_columns places along the list: with 2 columns and 4 tiles, Down from tile 1
        // gives 1 + 2 = tile 3. The model turns the page when the move leaves it.
        MoveSelection(-m_columns);
        return;
    case Qt::Key_Down:
        MoveSelection(+m_columns);
        return;
    default:
        break;
    }
    SkinnedPage::keyPressEvent(event);
}

// UpdateTiles must come before setFocus: the move may have turned the page, and a tile that was
// hidden cannot take the focus until it is shown. Tile 0 means an empty list, and the focus then
// stays where it is.
void AccountsPage::MoveSelection(int delta)
{
    if (m_session.CurrentDevice() == kNoDevice) {
        return;
    }
    const int tile = m_model.MoveSelection(delta);
    UpdateTiles();
    UpdateTooltips();
    if (tile != 0) {
        m_tiles[tile - 1]->setFocus(Qt::TabFocusReason);
    }
}

// Puts the prompt in and out as the box loses and gains the focus, and passes the event on so that
// the box still handles it. In SearchResults mode the text is the user's search and is left alone.
bool AccountsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchBox) {
        if (event->type() == QEvent::FocusIn && m_model.Mode() == ViewMode::AllAccounts &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
            // A window that opens or comes back gives the focus to the page, not to the box:
            // the prompt stays until the user picks the box.
            setFocus(Qt::ActiveWindowFocusReason);
        } else if (event->type() == QEvent::FocusIn && m_model.Mode() == ViewMode::AllAccounts) {
            SetSearchText(QString());
        } else if (event->type() == QEvent::FocusOut && m_model.Mode() == ViewMode::AllAccounts) {
            SetSearchText(QLatin1String(kSearchPromptText));
        }
    }
    return SkinnedPage::eventFilter(watched, event);
}

// Runs for the user's typing, as SetSearchText blocks the signal. Typing "a" switches to the
// results, or to the status text when nothing matches; erasing it calls Search with an empty text,
// which returns to the full list.
void AccountsPage::OnSearchTextChanged()
{
    // Without a key the page keeps saying so: an empty search there says nothing of the key.
    if (RequestRunning() || !m_searchBox->hasFocus() || m_session.CurrentDevice() == kNoDevice) {
        return;
    }
    const QString text = m_searchBox->text();
    if (!text.isEmpty() || m_model.Mode() == ViewMode::SearchResults) {
        const int matches = m_model.Search(text);
        if (m_model.Mode() == ViewMode::SearchResults && matches == 0) {
            m_model.SetSelectedTile(0);
            ShowStatus(QLatin1String(kNoAccountsFoundText));
        } else {
            HideStatus();
        }
        UpdateTiles();
        UpdateTooltips();
    }
    // Checked last because HideStatus above may just have cleared the label: leaving a search on a
    // key without accounts must bring its message back.
    if (m_model.Mode() == ViewMode::AllAccounts && m_model.AccountCount() == 0) {
        ShowStatus(QLatin1String(kNoAccountsText));
    }
}

// Turning the page clears the selection in the model, so UpdateTiles also hides the copy and
// delete buttons.
void AccountsPage::OnTurnPage(int delta)
{
    m_model.TurnPage(delta);
    UpdateTiles();
    UpdateTooltips();
}

void AccountsPage::OnAddButton()
{
    if (RequestRunning()) {
        UpdateTooltips();
        return;
    }
    // The dialog gets functions and not copies of the list: exec() runs an event loop, so a
    // refresh may change the accounts while it is open, and each question is answered from the
    // current model.
    AddAccountDialog dialog(
        window(), m_keys,
        [this](const char* name, const char* issuer) { return m_model.Contains(name, issuer); }, m_store);
    dialog.SetKeySerial([this] { return SerialText(m_session.Info()); });
    dialog.SetListedCount([this] { return m_model.AccountCount(); });
    dialog.SetListedSettings(
        [this](const char* name, const char* issuer) { return m_model.ListedSettings(name, issuer); });
    m_openDialog = &dialog;
    dialog.exec();
    // Cleared before the dialog goes out of scope, so CloseOpenDialog does not reach an object
    // that is gone.
    m_openDialog = nullptr;
    if (dialog.addResult == kResultOk) {
        InsertAccount(dialog.newAccount);
    }
    // Wiped whatever the result, and after InsertAccount, which still reads the record.
    WipeMemory(&dialog.newAccount, sizeof dialog.newAccount);
    // Checked apart from addResult: when the dialog cannot tell what the key now holds, a Reload
    // reads the whole list again.
    if (dialog.keyListUnknown) {
        RefreshAccounts(RefreshMode::Reload);
    }
    UpdateTooltips();
}

// Asks first, then lets the key service delete the account and removes it from the model once the
// key reports success. Cancelling the question changes nothing.
void AccountsPage::OnDeleteButton()
{
    // The account is taken now: the list may change while the question is open.
    const std::optional<TileAccount> selected = m_model.SelectedAccount();
    if (!selected) {
        return;
    }
    ConfirmDialog question(window());
    // The user sees which account goes: a delete cannot be undone.
    question.SetMessage(QStringLiteral("You will delete this account,continue?\n") +
                        AccountLabel(selected->account));
    m_openDialog = &question;
    const int answer = question.exec();
    m_openDialog = nullptr;
    if (answer != QDialog::Accepted) {
        return;
    }
    // Asked after the question and not before it, because another request may have started while
    // the dialog's event loop ran.
    if (RequestRunning()) {
        DeleteAnswered();
        return;
    }
    BeginRequest();
    // The job runs on the key service's thread, so it captures the store and its own copies of the
    // strings instead of the page. The copies also outlive this method, which returns before the
    // job is done.
    AccountStoreDevice& store = m_store;
    const std::string name(selected->account.name);
    const std::string issuer(selected->account.issuer);
    m_keys
        .Ask<int>([&store, name, issuer](DeviceHandle device) {
            return store.DeleteTotpAccount(device, name.c_str(), issuer.c_str());
        })
        .then(this,
              [this, name, issuer](int result) {
                  EndRequest();
                  if (result == kResultOk) {
                      // Removed by name and issuer, not by position, since the list may have
                      // changed while the key worked. Any other result leaves the list as it is.
                      m_model.RemoveAccount(name.c_str(), issuer.c_str());
                      m_model.SetSelectedTile(0);
                      UpdateTiles();
                  }
                  DeleteAnswered();
              })
        .onCanceled(this, [this] {
            EndRequest();
            DeleteAnswered();
        });
}

// Also called when nothing was deleted, so it looks at the list and not at a result. While
// searching, an empty key does not replace the status text that belongs to the search.
void AccountsPage::DeleteAnswered()
{
    if (m_model.AccountCount() == 0 && m_model.Mode() == ViewMode::AllAccounts) {
        ShowStatus(QLatin1String(kNoAccountsText));
        m_copyButton->hide();
        m_deleteButton->hide();
    }
    UpdateTooltips();
}

// Counts requests instead of setting a flag, since they may overlap. With two running, the first
// EndRequest lowers the count from 2 to 1 and the buttons stay disabled; the second reaches 0 and
// enables them. Each BeginRequest needs exactly one EndRequest, whether the job succeeds, fails or
// is cancelled.
void AccountsPage::BeginRequest()
{
    ++m_requestsRunning;
    m_addButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
}

void AccountsPage::EndRequest()
{
    if (--m_requestsRunning == 0) {
        m_addButton->setEnabled(true);
        m_deleteButton->setEnabled(true);
    }
}
