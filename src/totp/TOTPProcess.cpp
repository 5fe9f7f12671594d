/*
 * Runs the accounts page: it fills a fixed set of tiles from m_model, counts them down, and
 * handles search, paging, adding and deleting. Handlers change the model first, then UpdateTiles
 * refills the tiles from a snapshot, and UpdateTooltips follows because it reads the accounts the
 * tiles hold by then. The clock timer computes the second counters and starts due refreshes, while
 * the faster-to-read copies in the tiles come from the tile timer. Adding and deleting need a hold
 * from m_busy before they touch the key, and m_openDialog lets CloseOpenDialog end a dialog that
 * lives on a handler's stack.
 */
#include "TOTPProcess.h"

#include "AccountTile.h"
#include "AddAcount.h"
#include "ButtonEx.h"
#include "GetFontName.h"
#include "PostMsg.h"
#include "XColorStatic.h"
#include "account_text.h"
#include "app_clock.h"
#include "art.h"
#include "auto_type_state.h"
#include "call_queue.h"
#include "code_display.h"
#include "csv_export.h"
#include "device_busy.h"
#include "device_session.h"
#include "result_codes.h"
#include "tile_layout.h"

#include <openssl/crypto.h>

#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr QColor kSearchArea{243, 246, 251};
constexpr QColor kSearchPromptColor{195, 195, 214};
constexpr QColor kSearchTextColor{100, 100, 100};
constexpr QColor kStatusColor{150, 150, 150};
constexpr QColor kTooltipColor{121, 121, 121};

} // namespace

int CTOTPProcess::TileControlId(int tile)
{
    // The ids come in two runs: tiles 1 to 6 get 1079 to 1084, and tile 7 continues at 1097.
    return tile <= 6 ? 1078 + tile : 1090 + tile;
}

CTOTPProcess::CTOTPProcess(DeviceSession& session, DeviceBusy& busy, AutoTypeState& autoType,
                           AccountStoreDevice& store, QWidget* parent)
    : MyCDialogEx(kTemplateId, parent, Kind::Page), m_session(session), m_busy(busy), m_autoType(autoType),
      m_store(store)
{
    // The tick and both counters start from one clock reading, so the first OnClockTimer has an
    // earlier time to compare with and tiles have a countdown before any timer runs.
    m_lastTick = AppClock::UnixSeconds();
    m_secondsIn30 = AppClock::SecondsInto(m_lastTick, 30);
    m_secondsIn60 = AppClock::SecondsInto(m_lastTick, 60);
    m_workerCalls = new CallQueue(this);
    CreateControls();
}

CTOTPProcess::~CTOTPProcess()
{
    // The destructor body runs before the members and child objects are destroyed, so the workers
    // are told to stop while the model and m_workerCalls still exist.
    m_workers.StopAll();
}

void CTOTPProcess::CreateControls()
{
    for (int n = 1; n <= kTileCount; ++n) {
        auto* tile = new AccountTile(n, this);
        SetControlId(tile, TileControlId(n));
        tile->hide();
        connect(tile, &AccountTile::clicked, this, &CTOTPProcess::OnTileClick);
        connect(tile, &AccountTile::doubleClicked, this, &CTOTPProcess::OnTileDoubleClick);
        m_tiles[n - 1] = tile;
    }

    m_searchBox = new QLineEdit(this);
    SetControlId(m_searchBox, kSearchBoxId);
    m_searchBox->setFrame(false);
    m_searchBox->setMaxLength(64);
    // Taken by a click only, so that the window does not open with the prompt cleared.
    m_searchBox->setFocusPolicy(Qt::ClickFocus);
    QFont searchFont(GetFontName(QStringLiteral("Tahoma")));
    searchFont.setPixelSize(13);
    m_searchBox->setFont(searchFont);
    m_searchBox->installEventFilter(this);
    connect(m_searchBox, &QLineEdit::textChanged, this, &CTOTPProcess::OnSearchTextChanged);

    auto imageButton = [this](int controlId, int normalArt, int hoverArt, void (CTOTPProcess::*clicked)()) {
        auto* button = new CButtonEx(this);
        SetControlId(button, controlId);
        // SetBitmaps takes the hover picture first, the reverse of this lambda's own parameter
        // order.
        button->SetBitmaps(hoverArt, normalArt);
        // Without focus of its own, a clicked button leaves the focus in the search box, so
        // eventFilter sees no FocusOut and the typed text stays active.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, clicked);
        return button;
    };
    m_addButton = imageButton(kAddButtonId, ArtId::AddAccountButton, ArtId::AddAccountButtonHover,
                              &CTOTPProcess::OnAddButton);
    m_copyButton = imageButton(kCopyButtonId, ArtId::CopyCodeButton, ArtId::CopyCodeButtonHover,
                               &CTOTPProcess::OnCopyButton);
    m_deleteButton = imageButton(kDeleteButtonId, ArtId::DeleteAccountButton, ArtId::DeleteAccountButtonHover,
                                 &CTOTPProcess::OnDeleteButton);

    auto pagingButton = [this](int controlId, QChar arrow, int delta) {
        auto* button = new CButtonEx(QString(arrow), this);
        SetControlId(button, controlId);
        button->SetScheme(2);
        button->SetFontSize(16);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, delta] { OnTurnPage(delta); });
        return button;
    };
    m_previousButton = pagingButton(kPreviousPageId, QChar(0x25C0), -1);
    m_nextButton = pagingButton(kNextPageId, QChar(0x25B6), +1);

    m_statusLabel = new CXColorStatic(this);
    SetControlId(m_statusLabel, kStatusLabelId);
    m_statusLabel->SetLabelColor(kStatusColor);
    m_statusLabel->SetFontSize(16);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->SetSingleLine(true);
    m_statusLabel->hide();

    auto overlay = [this](int controlId, const QString& text) {
        auto* button = new CButtonEx(text, this);
        SetControlId(button, controlId);
        button->SetScheme(8);
        button->SetFontSize(14);
        button->setFocusPolicy(Qt::NoFocus);
        // Feedback only: it never takes a click from the tiles under it.
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->hide();
        return button;
    };
    m_copiedOverlay = overlay(kCopiedOverlayId, QLatin1String(kCopiedText));
    m_pressOverlay = overlay(kPressOverlayId, QLatin1String(kPressButtonText));
    m_hintOverlay = overlay(kHintOverlayId, QLatin1String(kHintPressText));

    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(kOverlayMs);
    connect(&m_copiedTimer, &QTimer::timeout, m_copiedOverlay, &QWidget::hide);
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kOverlayMs);
    connect(&m_hintTimer, &QTimer::timeout, m_hintOverlay, &QWidget::hide);

    m_tileTimer.setInterval(kTileTimerMs);
    connect(&m_tileTimer, &QTimer::timeout, this, &CTOTPProcess::OnTileTimer);
    m_clockTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by about 5%, up to 50 ms on a one-second wait. That
    // could fire before the second boundary, as ScheduleClockTick adds a margin of only 5 ms.
    m_clockTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_clockTimer, &QTimer::timeout, this, &CTOTPProcess::OnClockTimer);

    setStyleSheet(
        QStringLiteral(
            "QToolTip { background-color: %1; color: white; border: none; padding: 3px; max-width: 600px; }")
            .arg(kTooltipColor.name()));
}

void CTOTPProcess::OnInitDialog()
{
    MyCDialogEx::OnInitDialog();
    SetSearchText(QLatin1String(kSearchPromptText));
    UpdateTiles();
    UpdateTooltips();
    m_initialised = true;
    // A hidden widget gets its resize event only when it is shown, so the layout is also run
    // directly below. The flag is set first so that resizeEvent may lay out from here on.
    resize(250, 520);
    LayoutControls();
}

void CTOTPProcess::StartTimers()
{
    // A repeated call must not restart the tile timer's interval or re-arm the pending clock tick.
    if (m_timersStarted) {
        return;
    }
    m_timersStarted = true;
    m_tileTimer.start();
    ScheduleClockTick();
}

void CTOTPProcess::ScheduleClockTick()
{
    // Just after the wall clock's next whole second, so that a boundary is seen at once.
    const qint64 intoSecond = QDateTime::currentMSecsSinceEpoch() % 1000;
    // At 250 ms into a second the wait is 750 + 5 = 755 ms. Computing it afresh for each tick
    // keeps lateness from adding up.
    m_clockTimer.start(static_cast<int>(1000 - intoSecond) + 5);
}

void CTOTPProcess::OnClockTimer()
{
    const std::int64_t now = AppClock::UnixSeconds();
    m_secondsIn30 = AppClock::SecondsInto(now, 30);
    m_secondsIn60 = AppClock::SecondsInto(now, 60);
    // DueRefresh compares the previous tick with this one, so it has to run before m_lastTick is
    // overwritten.
    const std::optional<RefreshMode> due = DueRefresh(m_lastTick, now);
    m_lastTick = now;
    if (due) {
        RefreshAccounts(*due);
    }
    m_model.TickEventCodeGuards();
    // The timer is single-shot: ticking goes on only because each tick arms the next one, after
    // the refresh has been started.
    if (m_timersStarted) {
        ScheduleClockTick();
    }
}

void CTOTPProcess::OnTileTimer()
{
    for (AccountTile* tile : m_tiles) {
        if (tile->isVisible()) {
            tile->SetCountdown(m_secondsIn30, m_secondsIn60);
        }
    }
    // The tiles are refilled only when the model reports settled codes, not on every timer tick.
    if (!m_model.SettleExpiredEventCodes().isEmpty()) {
        UpdateTiles();
    }
}

void CTOTPProcess::CloseOpenDialog()
{
    if (m_openDialog) {
        // The dialog belongs to the handler that is still inside DoModal, so it is asked to close
        // and not deleted here. Clearing the pointer keeps a second call from asking again.
        m_openDialog->RequestClose();
        m_openDialog = nullptr;
    }
}

void CTOTPProcess::UpdateTiles()
{
    const PageSnapshot snapshot = m_model.Snapshot();
    const bool keyOpen = m_session.CurrentDevice() != kNoDevice;
    int selected = snapshot.selectedTile;
    // A selection must name a tile with an account: copy and delete act on it.
    if (!keyOpen || selected > snapshot.view.shownTiles) {
        // With 3 tiles shown, selection 3 is kept and 4 becomes 0. The snapshot is a copy taken
        // earlier, so both the local value and the model have to be reset.
        selected = 0;
        m_model.SetSelectedTile(0);
    }
    for (int n = 1; n <= kTileCount; ++n) {
        AccountTile* tile = m_tiles[n - 1];
        if (n <= snapshot.view.shownTiles) {
            // Positions run on across the page: tile 1 gets firstPosition and tile 3 gets
            // firstPosition + 2.
            tile->SetAccount(snapshot.tiles[n - 1], snapshot.firstPosition + n - 1, n == selected);
            tile->SetCountdown(m_secondsIn30, m_secondsIn60);
            tile->show();
        } else {
            tile->hide();
        }
    }
    // Arrows appear only when the accounts overflow one page: with a page size of 6, 7 accounts
    // show them and 6 do not. At either end of the list the arrow stays visible but disabled.
    const bool paging = keyOpen && snapshot.pageSize < snapshot.shownCount;
    m_addButton->setVisible(keyOpen);
    m_previousButton->setVisible(paging);
    m_nextButton->setVisible(paging);
    m_previousButton->setEnabled(snapshot.view.hasPrevious);
    m_nextButton->setEnabled(snapshot.view.hasNext);
    m_copyButton->setVisible(selected != 0);
    m_deleteButton->setVisible(selected != 0);
    RefreshAutoTypeCode();
}

void CTOTPProcess::RefreshAutoTypeCode()
{
    for (AccountTile* tile : m_tiles) {
        // isVisibleTo(this) ignores whether the page itself is hidden, so the code is still handed
        // over while another page is in front. If several shown tiles carry the mark, the last one
        // in tile order wins.
        if (tile->isVisibleTo(this) && TileTitle(tile->Account()).contains(QStringLiteral("[A]"))) {
            m_autoType.Set(QString::fromLatin1(tile->Account().code));
        }
    }
}

void CTOTPProcess::UpdateTooltips()
{
    for (AccountTile* tile : m_tiles) {
        // Hidden tiles keep their last account, so their tooltip is emptied explicitly.
        tile->setToolTip(tile->isVisibleTo(this) ? AccountLabel(tile->Account()) : QString());
    }
    m_addButton->setToolTip(QStringLiteral("Add account"));
    m_copyButton->setToolTip(QStringLiteral("Copy OTP"));
    m_deleteButton->setToolTip(QStringLiteral("Delete account"));
}

void CTOTPProcess::ShowStatus(const QString& text)
{
    m_statusLabel->setText(text);
    m_statusLabel->show();
}

void CTOTPProcess::HideStatus()
{
    m_statusLabel->hide();
}

void CTOTPProcess::SetSearchText(const QString& text)
{
    // The prompt colour needs both the prompt text and an unfocused box; the same words in a
    // focused box count as input and get the text colour.
    const bool prompt = text == QLatin1String(kSearchPromptText) && !m_searchBox->hasFocus();
    m_searchBox->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                                   .arg((prompt ? kSearchPromptColor : kSearchTextColor).name()));
    // Texts the page puts in the box start no search.
    const QSignalBlocker blocker(m_searchBox);
    m_searchBox->setText(text);
}

void CTOTPProcess::LayoutControls()
{
    const AccountsPageGeometry g = LayoutAccountsPage(size(), AccountTile::kSize);
    m_statusLabel->setGeometry(g.statusLabel);
    m_searchIconRect = g.searchIcon;
    // The painted area covers icon and box together, widened by 6 pixels at the sides and 4 above
    // and below. paintEvent draws it, and it shows through because the box has a transparent
    // background.
    m_searchArea = g.searchIcon.united(g.searchBox).adjusted(-6, -4, 6, 4);
    m_searchBox->setGeometry(g.searchBox);
    m_addButton->setGeometry(g.addButton);
    m_copyButton->setGeometry(g.copyButton);
    m_deleteButton->setGeometry(g.deleteButton);
    m_previousButton->setGeometry(g.previousButton);
    m_nextButton->setGeometry(g.nextButton);
    m_overlayArea = g.overlay;
    for (CButtonEx* overlay : {m_copiedOverlay, m_pressOverlay, m_hintOverlay}) {
        PlaceOverlay(overlay);
    }
    // The page size follows from the geometry; when the model reports a change, other accounts may
    // belong on the tiles, so they are refilled before being moved.
    if (m_model.SetPageSize(g.PageSize())) {
        UpdateTiles();
        UpdateTooltips();
    }
    for (int k = 0; k < kTileCount; ++k) {
        // The geometry may hold fewer places than there are tiles; the remaining ones are parked
        // at (1000, 1000).
        m_tiles[k]->move(k < g.tiles.size() ? g.tiles[k].topLeft() : QPoint(1000, 1000));
    }
    update();
}

void CTOTPProcess::resizeEvent(QResizeEvent* event)
{
    MyCDialogEx::resizeEvent(event);
    // Resize events that arrive before OnInitDialog has filled the page are skipped, since it runs
    // the layout itself.
    if (m_initialised) {
        LayoutControls();
    }
}

void CTOTPProcess::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSearchArea);
    painter.drawRoundedRect(m_searchArea, 6, 6);
    CImageOperation::DrawStretched(painter, m_searchIconRect.adjusted(2, 0, -2, -2), ArtId::SearchIcon);
}

void CTOTPProcess::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape does anything on the page.
    if (MyCDialogEx::IsEnterOrEscape(event)) {
        // Accepting the event also keeps Qt from passing the key on to the parent widget.
        event->accept();
        return;
    }
    MyCDialogEx::keyPressEvent(event);
}

bool CTOTPProcess::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchBox) {
        // The prompt is swapped only while all accounts are listed. During a search the text stays
        // through focus changes, because it still describes the results shown.
        if (event->type() == QEvent::FocusIn && m_model.Mode() == ViewMode::AllAccounts) {
            SetSearchText(QString());
        } else if (event->type() == QEvent::FocusOut && m_model.Mode() == ViewMode::AllAccounts) {
            SetSearchText(QLatin1String(kSearchPromptText));
        }
    }
    // The event is only observed here; the box still has to receive it to handle its own focus and
    // cursor.
    return MyCDialogEx::eventFilter(watched, event);
}

void CTOTPProcess::OnSearchTextChanged()
{
    // Only typing by the user counts, so changes without focus are dropped, as are those made
    // while the key is busy.
    if (m_busy.IsBusy() || !m_searchBox->hasFocus()) {
        return;
    }
    const QString text = m_searchBox->text();
    // An empty text is passed on only from the results view, so that clearing the box can end a
    // search. In the full list there is nothing to end.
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
    // The mode is read again because Search may have changed it. This comes after HideStatus, so
    // an empty list ends up with its message showing.
    if (m_model.Mode() == ViewMode::AllAccounts && m_model.AccountCount() == 0) {
        ShowStatus(QLatin1String(kNoAccountsText));
    }
}

void CTOTPProcess::OnTurnPage(int delta)
{
    m_model.TurnPage(delta);
    UpdateTiles();
    UpdateTooltips();
}

void CTOTPProcess::OnAddButton()
{
    // The hold lasts through the dialog and the insertion, and is released only after the account
    // has been wiped.
    DeviceBusy::Hold hold = m_busy.TryHold();
    if (!hold) {
        UpdateTooltips();
        return;
    }
    CAddAcount dialog(
        window(), [this] { return m_session.CurrentDevice(); },
        [this](const char* name, const char* issuer) { return m_model.Contains(name, issuer); });
    dialog.SetKeySerial([this] { return SerialText(m_session.Info()); });
    m_openDialog = &dialog;
    dialog.DoModal();
    // The dialog is a local object, so the pointer must be cleared before this function returns.
    m_openDialog = nullptr;
    if (dialog.addResult == kResultOk) {
        InsertAccount(dialog.newAccount);
    }
    // This runs whatever the result was. OPENSSL_cleanse is used because a plain memset on an
    // object about to go out of scope may be optimised away.
    OPENSSL_cleanse(&dialog.newAccount, sizeof dialog.newAccount);
    hold.Release();
    UpdateTooltips();
}

void CTOTPProcess::OnDeleteButton()
{
    // The account is taken now: the list may change while the question is open.
    const std::optional<TileAccount> selected = m_model.AccountOfTile(m_model.SelectedTile());
    if (!selected) {
        return;
    }
    CPostMsg question(window());
    question.SetMessage(QStringLiteral("You will delete this account,continue?"));
    m_openDialog = &question;
    const int answer = question.DoModal();
    m_openDialog = nullptr;
    if (answer != IDOK) {
        return;
    }
    // The hold is taken only after the user has agreed, so an open question does not keep the key
    // busy. It ends with this if statement.
    if (DeviceBusy::Hold hold = m_busy.TryHold()) {
        const TotpAccount& account = selected->account;
        if (m_store.DeleteTotpAccount(m_session.CurrentDevice(), account.name, account.issuer) == kResultOk) {
            // The account leaves the list only once the key has confirmed the deletion. The
            // selection is cleared before UpdateTiles, which then hides the copy and delete
            // buttons.
            m_model.RemoveAccount(account.name, account.issuer);
            m_model.SetSelectedTile(0);
            UpdateTiles();
        }
    }
    if (m_model.AccountCount() == 0 && m_model.Mode() == ViewMode::AllAccounts) {
        ShowStatus(QLatin1String(kNoAccountsText));
        m_copyButton->hide();
        m_deleteButton->hide();
    }
    UpdateTooltips();
}
