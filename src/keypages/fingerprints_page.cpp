/*
 * Shows the fingerprints recorded for the connected key and lets the user add, verify, rename and
 * delete them. An intro view comes first; the list view follows once the user is verified. Actions
 * that talk to the key are bracketed by BeginAction and EndAction and continue in callbacks, using
 * the token in m_token that verification supplies. After a change ReadList fetches the list into
 * the session's record, and RefreshFromDevice rebuilds the rows and m_rowIds from that record. The
 * key may be pulled while a request or dialog runs, so the callbacks compare handles through
 * KeyLeft before using a result.
 */
#include "keypages/fingerprints_page.h"

#include "device/fingerprint.h"
#include "device/result_codes.h"
#include "keypages/fingerprint_name.h"
#include "keypages/fingerprint_name_dialog.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/verify_user.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/confirm_dialog.h"
#include "ui/edge_rect.h"
#include "ui/fingerprint_table.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// List view.
constexpr QSize kToolButton(43, 45);
constexpr QPoint kAddButton(41, 20);
constexpr QPoint kVerifyButton(94, 20);
constexpr QRect kList = EdgeRect(43, 72, 488, 403);
// Drawn by the page itself, so it lies 2 pixels outside the list widget on each side (43 becomes
// 41, 488 becomes 490); the child would cover anything painted beneath it.
constexpr QRect kListFrame(QPoint(41, 70), QPoint(490, 405));
constexpr int kListFrameWidth = 2;
constexpr int kRowHeight = 30;
// The rename box covers the name cell from just left of it.
constexpr int kNameEditLeftOfCell = 3;
constexpr int kNameEditWidth = 451;

// Intro view: title and text run to the window's right edge, but at least to kIntroMinRight.
constexpr int kIntroLeft = 100;
constexpr int kIntroMinRight = 300;
constexpr int kIntroTitleTop = 120;
constexpr int kIntroTextTop = 170;
constexpr int kIntroTextBottom = 220;
constexpr QRect kContinueButton = EdgeRect(100, 220, 200, 260);

constexpr QColor kBlue(50, 180, 250);
constexpr QColor kTextGrey(139, 139, 139);
constexpr QColor kFrameGrey(235, 235, 235);
const QString kDeleteMark = QStringLiteral("\u00D7 ");

// An all-zero token stands for "no token held" throughout the page.
bool isZero(const UserToken& token)
{
    return std::all_of(token.begin(), token.end(), [](std::uint8_t b) { return b == 0; });
}

ImageButton* makeImageButton(QWidget* parent, const QString& objectName, int image, const QString& name,
                             const QPoint& position)
{
    auto* button = new ImageButton(parent);
    button->setObjectName(objectName);
    // The same image fills both slots, so these buttons do not change under the pointer.
    button->SetBitmaps(image, image);
    button->setAccessibleName(name);
    button->setGeometry(QRect(position, kToolButton));
    return button;
}

} // namespace

// Watches the application's mouse presses while on: one in the edit's window outside the edit
// calls pressed.
class FingerprintsPage::PressOutside : public QObject
{
public:
    // The edit is the parent, so the filter is destroyed together with the widget it points to.
    PressOutside(QWidget* edit, std::function<void()> pressed)
        : QObject(edit), m_edit(edit), m_pressed(std::move(pressed))
    {}

    // The filter sits on the whole application and sees every event, so it is installed only while
    // a rename is open. Repeated calls with the same state do nothing, which lets CancelRename
    // switch it off without asking.
    void SetOn(bool on)
    {
        if (on == m_on) {
            return;
        }
        m_on = on;
        if (on) {
            QCoreApplication::instance()->installEventFilter(this);
        } else {
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_on && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Presses in other windows, such as a dialog or a popup menu, do not end the rename,
            // nor do presses on children of the edit.
            if (widget != m_edit && !m_edit->isAncestorOf(widget) && widget->window() == m_edit->window()) {
                m_pressed();
            }
        }
        // The press is not consumed: after the rename has been committed it still reaches the
        // widget it was meant for.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_edit;
    std::function<void()> m_pressed;
    bool m_on = false;
};

FingerprintsPage::FingerprintsPage(DeviceSession& session, KeyService& service,
                                   std::shared_ptr<ManageDevice> device, QWidget* parent)
    : KeyPage(session, &service, std::move(device), parent)
{
    m_add = makeImageButton(this, QStringLiteral("addButton"), ArtId::FingerprintAddButton,
                            QStringLiteral("Add fingerprint"), kAddButton);
    connect(m_add, &QAbstractButton::clicked, this, &FingerprintsPage::OnAdd);
    m_verify = makeImageButton(this, QStringLiteral("verifyButton"), ArtId::FingerprintVerifyButton,
                               QStringLiteral("Verify fingerprint"), kVerifyButton);
    connect(m_verify, &QAbstractButton::clicked, this, &FingerprintsPage::OnVerify);

    m_list = new FingerprintTable(this);
    m_list->setObjectName(QStringLiteral("fingerprintList"));
    m_list->setAccessibleName(QStringLiteral("Fingerprints"));
    m_list->setColumnCount(2);
    m_list->setColumnWidth(0, kNameColumnWidth);
    m_list->setColumnWidth(1, kDeleteColumnWidth);
    m_list->SetRowHeight(kRowHeight);
    m_list->setGeometry(kList);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, &FingerprintsPage::OnListDoubleClicked);
    connect(m_list, &QTableWidget::cellClicked, this, &FingerprintsPage::OnListClicked);
    // Lets eventFilter offer F2 and Delete on the list.
    m_list->installEventFilter(this);

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setAccessibleName(QStringLiteral("Fingerprint name"));
    m_nameEdit->setFrame(false);
    // This limit counts UTF-16 units while the key counts bytes (é is one unit but two bytes), so
    // the validator below enforces the byte limit.
    m_nameEdit->setMaxLength(kFingerprintNameSize - 1);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(10);
    m_nameEdit->setFont(font);
    m_nameEdit->setStyleSheet(
        QStringLiteral("QLineEdit { color: rgb(50,180,250); background: rgb(230,230,230); }"));
    // Only a starting value; OnListDoubleClicked sets the limit that fits the connected key each
    // time a rename opens.
    m_nameLimit = new Utf8LengthValidator(kMaxBioFingerprintName, m_nameEdit);
    m_nameEdit->setValidator(m_nameLimit);
    m_nameEdit->hide();
    m_nameEdit->installEventFilter(this);
    // Needed beside the FocusOut handling, because a press on something that takes no focus would
    // leave the rename box open.
    m_pressOutside = new PressOutside(m_nameEdit, [this] { CommitRename(); });

    m_introTitle = new ColorLabel(QStringLiteral("Manager Fingerprints"), this);
    m_introTitle->setObjectName(QStringLiteral("introTitleLabel"));
    QFont titleFont(QStringLiteral("Tahoma"));
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    m_introTitle->SetLabelFont(titleFont);
    m_introTitle->SetLabelColor(kBlue);
    m_introText =
        new ColorLabel(QStringLiteral("Add and delete fingerprints saved on your security key!"), this);
    m_introText->setObjectName(QStringLiteral("introTextLabel"));
    QFont textFont(QStringLiteral("Tahoma"));
    textFont.setPointSize(9);
    m_introText->SetLabelFont(textFont);
    m_introText->SetLabelColor(kTextGrey);
    m_continue = new ImageButton(QStringLiteral("Continue"), this);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_continue->SetScheme(ImageButton::ColorScheme::Blue);
    m_continue->setAccessibleName(QStringLiteral("Continue"));
    connect(m_continue, &QAbstractButton::clicked, this, &FingerprintsPage::OnContinue);

    ShowView(View::Intro);
    // Comes last because it calls CancelRename, which uses the name box and the press filter
    // created above.
    RefreshFromDevice();
}

void FingerprintsPage::showEvent(QShowEvent* event)
{
    KeyPage::showEvent(event);
    // A token kept from an earlier visit skips the intro. ShowView also lays the intro labels out
    // again for the page's present width.
    ShowView(HasToken() ? View::List : View::Intro);
    RefreshFromDevice();
}

bool FingerprintsPage::HasToken() const
{
    return !isZero(m_token.value);
}

void FingerprintsPage::ClearToken()
{
    m_token.wipe();
}

// Lets one action run at a time. Whoever gets true must reach EndAction on every path, callbacks
// and early returns included; a missed call would make the page refuse all later actions.
bool FingerprintsPage::BeginAction()
{
    if (m_actionRunning) {
        return false;
    }
    m_actionRunning = true;
    return true;
}

void FingerprintsPage::EndAction()
{
    m_actionRunning = false;
}

// key is the handle noted when the step began, so a different key plugged in meanwhile counts as
// left too.
bool FingerprintsPage::KeyLeft(DeviceHandle key) const
{
    return Session().CurrentDevice() != key;
}

DeviceInfo FingerprintsPage::StoredInfo() const
{
    return Session().Info();
}

// Writes back the whole record, so callers start from a fresh StoredInfo() and change only the
// fields they mean to. A record without a device path is ignored.
void FingerprintsPage::Store(const DeviceInfo& info)
{
    // A key that left meanwhile keeps its cleared record.
    if (info.pathLength != 0 && Session().KeyConnected()) {
        Session().SetInfo(info);
    }
}

void FingerprintsPage::ShowView(View view)
{
    m_view = view;
    const bool list = view == View::List;
    m_add->setVisible(list);
    m_verify->setVisible(list);
    m_list->setVisible(list);
    m_introTitle->setVisible(!list);
    m_introText->setVisible(!list);
    m_continue->setVisible(!list);
    // A page 250 wide still lays the labels out to 300; one 500 wide uses 500.
    const int right = std::max(width(), kIntroMinRight);
    m_introTitle->setGeometry(EdgeRect(kIntroLeft, kIntroTitleTop, right, kIntroTextTop));
    m_introText->setGeometry(EdgeRect(kIntroLeft, kIntroTextTop, right, kIntroTextBottom));
    m_continue->setGeometry(kContinueButton);
    update();
}

void FingerprintsPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_view == View::List) {
        painter.setPen(QPen(kFrameGrey, kListFrameWidth));
        painter.drawRect(kListFrame);
    }
}

// Rebuilds the rows from the session's record and does not ask the key; ReadList does that. An
// open rename is dropped first, since its row may no longer exist. Afterwards m_rowIds[i] is the
// key's id for row i, which rename and delete rely on.
void FingerprintsPage::RefreshFromDevice()
{
    CancelRename();
    m_list->setRowCount(0);
    m_rowIds.clear();
    const DeviceInfo info = StoredInfo();
    const FingerprintList& fingerprints = info.fingerprints;
    // Capped so that a larger count cannot lead the loop past the entries.
    const int count = std::min<int>(fingerprints.count, kMaxFingerprints);
    m_list->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        auto* name = new QTableWidgetItem(FingerprintRowText(fingerprints.entries[i], i));
        auto* mark = new QTableWidgetItem(kDeleteMark);
        // The cell shows only a cross, so the accessible text says what a click does and to which
        // fingerprint.
        mark->setData(Qt::AccessibleTextRole, QStringLiteral("Delete %1").arg(name->text()));
        m_list->setItem(i, 0, name);
        m_list->setItem(i, 1, mark);
        m_rowIds.push_back(fingerprints.entries[i].id);
    }
    m_verify->setEnabled(count != 0);
}

// Besides closing a dialog, this returns the page to its unverified state: the rename is dropped,
// the token wiped and the intro shown, so the next user has to verify again.
void FingerprintsPage::CloseOpenDialog()
{
    KeyPage::CloseOpenDialog();
    CancelRename();
    ClearToken();
    ShowView(View::Intro);
}

// Reads the list from the key and then calls then, after a failed read as well as a good one. If
// the key left, then is not called and the action is ended here. Callers therefore start an action
// first and end it inside then.
void FingerprintsPage::ReadList(std::function<void()> then)
{
    const DeviceHandle key = Session().CurrentDevice();
    // The lambda holds a pointer rather than the bytes, so copies of it share one token, and a
    // single Wipe clears it for all of them.
    auto token = std::make_shared<SharedToken>(m_token.value);
    Request<ListRead>(
        [device = Device(), token](DeviceHandle handle) {
            WipedArray<kPinTokenSize> own;
            token->CopyTo(own.data());
            token->Wipe();
            ListRead read;
            read.result = device->EnumerateFingerprints(handle, &read.list, own.data());
            return read;
        },
        [this, key, then = std::move(then)](const ListRead& read) {
            if (KeyLeft(key)) {
                EndAction();
                return;
            }
            if (read.result != kResultOk) {
                // What the page knew stays: a failed read says nothing of what the key holds.
                ShowMessage(QStringLiteral("Error"),
                            QStringLiteral("The fingerprint list could not be read from the key, so the list "
                                           "shown may be out of date. Replug the key to read it again."),
                            MessageIcon::Warning);
                then();
                return;
            }
            DeviceInfo info = StoredInfo();
            info.fingerprints = read.list;
            // The flag is only ever raised here; an empty list leaves it alone, and the delete
            // path lowers it.
            if (info.fingerprints.count != 0) {
                info.fingerprintsEnrolled = 1;
            }
            Store(info);
            RefreshFromDevice();
            then();
        });
}

// Runs next at once when a token is held, otherwise after verification. When verification says
// Stop, the action is ended here and next never runs. GoOn does not promise a token, which is why
// AddWithToken asks HasToken() again.
void FingerprintsPage::WithToken(std::function<void()> next)
{
    if (HasToken()) {
        next();
        return;
    }
    VerifyUser(*this, false, m_view == View::List, m_token.value,
               [this, next = std::move(next)](VerifyOutcome outcome) {
                   if (outcome == VerifyOutcome::Stop) {
                       EndAction();
                       return;
                   }
                   next();
               });
}

// Runs a change on the key with a token, verifying first if none is held. Unlike WithToken it
// never ends the action: done is told the outcome and must do so. An empty optional means that the
// user stopped or the key left, as opposed to a result code from the key.
void FingerprintsPage::RunWithToken(TokenChange change, ChangeDone done)
{
    if (HasToken()) {
        TryChange(std::move(change), true, std::move(done));
        return;
    }
    VerifyUser(*this, false, m_view == View::List, m_token.value,
               [this, change = std::move(change), done = std::move(done)](VerifyOutcome outcome) {
                   if (outcome == VerifyOutcome::Stop) {
                       done(std::nullopt);
                       return;
                   }
                   TryChange(change, true, done);
               });
}

// Sends the change with a copy of the token. If the key answers that the token is invalid and
// mayRetry is set, the held token is dropped, the user verifies again and the change is sent once
// more with mayRetry false. A change is thus sent at most twice, and a second refusal goes to done
// like any other result.
void FingerprintsPage::TryChange(TokenChange change, bool mayRetry, ChangeDone done)
{
    const DeviceHandle key = Session().CurrentDevice();
    auto token = std::make_shared<SharedToken>(m_token.value);
    Request<int>(
        [change, token](DeviceHandle handle) {
            WipedArray<kPinTokenSize> own;
            token->CopyTo(own.data());
            token->Wipe();
            return change(handle, own.data());
        },
        [this, key, change, mayRetry, done](int result) {
            if (KeyLeft(key)) {
                done(std::nullopt);
                return;
            }
            if (result != kCtap2PinAuthInvalid || !mayRetry) {
                done(result);
                return;
            }
            ClearToken();
            VerifyUser(*this, false, m_view == View::List, m_token.value,
                       [this, change, done](VerifyOutcome outcome) {
                           if (outcome == VerifyOutcome::Stop) {
                               done(std::nullopt);
                               return;
                           }
                           TryChange(change, false, done);
                       });
        });
}

void FingerprintsPage::OnContinue()
{
    if (!BeginAction()) {
        return;
    }
    const auto afterVerifying = [this](VerifyOutcome result) {
        // Ends the action in every case, but opens the list only after GoOn. It runs directly or
        // as the continuation of ReadList.
        const auto show = [this, result] {
            if (result == VerifyOutcome::GoOn) {
                ShowView(View::List);
                m_add->setFocus();
            }
            EndAction();
        };
        const DeviceInfo info = StoredInfo();
        // The key is asked only when it has a sensor, a token is held and the record lists nothing
        // yet; otherwise the rows already built are shown.
        if (info.fingerprintSensor == 1 && HasToken() && info.fingerprints.count == 0) {
            ReadList(show);
        } else {
            show();
        }
    };
    if (HasToken()) {
        afterVerifying(VerifyOutcome::GoOn);
    } else {
        VerifyUser(*this, true, false, m_token.value, afterVerifying);
    }
}

// Ids can have gaps after a deletion: with ids 0, 1 and 3 in use this returns 2. kMaxFingerprints
// means that no slot is free.
int FingerprintsPage::LowestFreeSlot() const
{
    for (int slot = 0; slot < kMaxFingerprints; ++slot) {
        if (std::find(m_rowIds.begin(), m_rowIds.end(), slot) == m_rowIds.end()) {
            return slot;
        }
    }
    return kMaxFingerprints;
}

void FingerprintsPage::OnAdd()
{
    if (!BeginAction()) {
        return;
    }
    const int slot = LowestFreeSlot();
    // The count is tested as well, because ids outside the slot range would leave a slot looking
    // free on a full key.
    if (slot >= kMaxFingerprints || StoredInfo().fingerprints.count >= kMaxFingerprints) {
        ShowMessage(QStringLiteral("Add fingerprint"), QStringLiteral("Fingerprint is full!"),
                    MessageIcon::Warning);
        EndAction();
        return;
    }
    WithToken([this, slot] { AddWithToken(slot); });
}

// Enrolls into slot and brings the record up to date. There are three ways on from a successful
// enrollment: write the first entry by hand, obtain a token by a fingerprint check and read the
// list, or read the list with the token already held.
void FingerprintsPage::AddWithToken(int slot)
{
    const DeviceHandle key = Session().CurrentDevice();
    const std::uint8_t bio = StoredInfo().bioMode;
    QString name;
    if (bio == 0) {
        // The prefilled number is one more than the stored count, so with two fingerprints the
        // dialog suggests "Fingerprint 3". Cancelling and an empty name both end the action before
        // anything is enrolled.
        FingerprintNameDialog alias(StoredInfo().fingerprints.count + 1, FingerprintNameLimit(bio), this);
        if (RunDialog(alias) != QDialog::Accepted || alias.Name().isEmpty()) {
            EndAction();
            return;
        }
        name = alias.Name();
    }
    {
        // The block destroys this dialog before the list is read or the second wait dialog opens.
        KeyWaitDialog confirm(KeyWaitMode::Enroll, std::uint8_t(slot), name, *this);
        confirm.SetToken(m_token.value.data());
        RunDialog(confirm);
        if (confirm.Result() != 0 || KeyLeft(key)) {
            m_list->setFocus();
            EndAction();
            return;
        }
    }
    DeviceInfo info = StoredInfo();
    info.fingerprintsEnrolled = 1;
    if (info.fingerprints.count == 0 && !HasToken()) {
        // The first fingerprint of a key without PIN went in without a token: the list cannot
        // be read, so it is written here.
        std::memset(&info.fingerprints, 0, sizeof info.fingerprints);
        SetEntryName(info.fingerprints.entries[0], name.isEmpty() ? QStringLiteral("FingerPrint00") : name);
        // Rename and delete will send this id to the key, as RefreshFromDevice copies it into
        // m_rowIds.
        info.fingerprints.entries[0].id = bio == 1 ? 1 : 0;
        info.fingerprints.count = 1;
        Store(info);
        RefreshFromDevice();
        m_list->setFocus();
        EndAction();
        return;
    }
    // Stored before the list is read, so the key counts as enrolled even if that read fails.
    Store(info);
    // Reached when the record already lists fingerprints but verification gave no token. A
    // fingerprint check supplies the one that reading the list needs.
    if (!HasToken() && bio == 1) {
        KeyWaitDialog verify(KeyWaitMode::Verify, 0, QString(), *this);
        RunDialog(verify);
        if (verify.Result() != 0) {
            ShowView(View::Intro);
            EndAction();
            return;
        }
        if (KeyLeft(key)) {
            // A token of the key that left never opens the next one.
            EndAction();
            return;
        }
        m_token.value = verify.Token();
    }
    // The new row appears through RefreshFromDevice inside ReadList; only focus and the end of the
    // action are left to do.
    ReadList([this] {
        m_list->setFocus();
        EndAction();
    });
}

void FingerprintsPage::OnVerify()
{
    // Tested before BeginAction, so this return has nothing to end.
    if (m_actionRunning || StoredInfo().fingerprintsEnrolled != 1) {
        return;
    }
    BeginAction();
    const DeviceHandle key = Session().CurrentDevice();
    CheckVerificationState(*this, [this, key](VerificationState state) {
        if (KeyLeft(key)) {
            EndAction();
            return;
        }
        if (state == VerificationState::FingerLocked) {
            ShowMessage(QStringLiteral("Error"), QStringLiteral("Fingerprint has been locked!"),
                        MessageIcon::Warning);
            EndAction();
            return;
        }
        KeyWaitDialog verify(KeyWaitMode::Verify, 0, QString(), *this);
        RunDialog(verify);
        const int result = verify.Result();
        // Checked again after the dialog, since the key can be pulled while it waits; a token or
        // failure of that key must not touch m_token.
        if (KeyLeft(key)) {
            EndAction();
            return;
        }
        if (result == 0) {
            // The maker's family gives no token: the one held stays.
            const Wiped<UserToken> obtained(verify.Token());
            if (!isZero(obtained.value)) {
                m_token.value = obtained.value;
            }
        } else if (result != -1) {
            ClearToken();
        }
        EndAction();
    });
}

// Opens the rename box over a name cell. No action begins yet, so typing blocks nothing;
// CommitRename starts one when there is something to send.
void FingerprintsPage::OnListDoubleClicked(int row, int column)
{
    if (column != 0 || row < 0 || row >= int(m_rowIds.size())) {
        return;
    }
    QTableWidgetItem* item = m_list->item(row, 0);
    m_editRow = row;
    m_editOldText = item->text();
    m_nameLimit->SetMaxBytes(FingerprintNameLimit(StoredInfo().bioMode));
    const QRect cell = m_list->visualItemRect(item);
    // The cell's rectangle is relative to the table's viewport, while the box is a child of the
    // page. With the viewport at (43, 72), a cell at (0, 30) maps to (43, 102) and the box starts
    // at x = 40.
    const QPoint topLeft = m_list->viewport()->mapTo(this, cell.topLeft());
    m_nameEdit->setGeometry(topLeft.x() - kNameEditLeftOfCell, topLeft.y(), kNameEditWidth, cell.height());
    m_nameEdit->setText(m_editOldText);
    m_editing = true;
    m_pressOutside->SetOn(true);
    m_nameEdit->show();
    m_nameEdit->raise();
    m_nameEdit->setFocus();
    m_nameEdit->selectAll();
}

void FingerprintsPage::CancelRename()
{
    // Cleared before hide(), because hiding a focused box sends FocusOut, which calls
    // CommitRename; that call then finds nothing to commit.
    m_editing = false;
    m_pressOutside->SetOn(false);
    m_nameEdit->clear();
    m_nameEdit->hide();
}

void FingerprintsPage::CommitRename()
{
    // Enter, a press outside and the loss of focus can all arrive for one rename. The first clears
    // m_editing and the rest return here.
    if (!m_editing) {
        return;
    }
    m_editing = false;
    m_pressOutside->SetOn(false);
    const QString text = m_nameEdit->text();
    const int row = m_editRow;
    // An unchanged text sends nothing, so the "FingerPrint03" shown for an unnamed entry is not
    // written to the key by merely opening and closing the box.
    if (text.isEmpty() || text == m_editOldText || row < 0 || row >= int(m_rowIds.size())) {
        CancelRename();
        return;
    }
    // While another action runs the typed name is discarded, not queued.
    if (!BeginAction()) {
        CancelRename();
        m_list->setFocus();
        return;
    }
    const QByteArray name = Utf8Cut(text, FingerprintNameLimit(StoredInfo().bioMode));
    // Id and name are taken now, as verification may come in between and a refresh would rebuild
    // m_rowIds and clear the box.
    const int id = m_rowIds[std::size_t(row)];
    RunWithToken(
        [device = Device(), id, name](DeviceHandle handle, const std::uint8_t* token) {
            return device->RenameFingerprint(handle, id, name.constData(), token);
        },
        [this](std::optional<int> result) {
            const auto finish = [this] {
                CancelRename();
                m_list->setFocus();
                EndAction();
            };
            // An empty optional never equals a code, so it skips both the read and the message and
            // goes straight to finish: someone who stopped the verification is not told that the
            // rename failed.
            if (result == kResultOk) {
                ReadList(finish);
                return;
            }
            if (result) {
                ShowMessage(QStringLiteral("Change alias"), QStringLiteral("Change alias failed!"),
                            MessageIcon::Success);
            }
            finish();
        });
}

// Deletes the fingerprint of the clicked row after a confirmation. Only column 1, the cross,
// counts; clicks on a name are ignored.
void FingerprintsPage::OnListClicked(int row, int column)
{
    if (column != 1 || row < 0 || row >= int(m_rowIds.size())) {
        return;
    }
    if (!BeginAction()) {
        return;
    }
    const DeviceInfo info = StoredInfo();
    {
        // The row's own text serves when the record has fewer entries than the table has rows.
        const QString name = row < info.fingerprints.count
                                 ? FingerprintRowText(info.fingerprints.entries[row], row)
                                 : m_list->item(row, 0)->text();
        ConfirmDialog ask(this);
        ask.SetTitle(QStringLiteral("Delete fingerprint"));
        ask.SetMessage(QStringLiteral("\nDo you want to delete \"%1\"?").arg(name));
        if (RunDialog(ask) != QDialog::Accepted) {
            EndAction();
            return;
        }
    }
    // Without a PIN the last fingerprint must stay: pinSet 0 with a count of 1 is refused, while a
    // count of 2, or any count with a PIN set, goes on to the key.
    if (info.pinSet == 0 && info.fingerprints.count == 1) {
        ShowMessage(QStringLiteral("Error"),
                    QStringLiteral("When PIN is not set, the last fingerprint cannot be deleted!"),
                    MessageIcon::Warning);
        EndAction();
        return;
    }
    const int id = m_rowIds[std::size_t(row)];
    RunWithToken(
        [device = Device(), id](DeviceHandle handle, const std::uint8_t* token) {
            return device->DeleteFingerprint(handle, id, token);
        },
        [this](std::optional<int> result) {
            if (!result) {
                EndAction();
                return;
            }
            if (*result != kResultOk) {
                ShowMessage(QStringLiteral("Error"), QStringLiteral("Delete fingerprint failed!"),
                            MessageIcon::Warning);
                EndAction();
                return;
            }
            ReadList([this] {
                // ReadList raises the enrolled flag but does not lower it, so an emptied key is
                // recorded here. After a failed read the old count is still stored, and the flag
                // stays with it.
                DeviceInfo after = StoredInfo();
                if (after.fingerprints.count == 0) {
                    after.fingerprintsEnrolled = 0;
                    Store(after);
                }
                EndAction();
            });
        });
}

bool FingerprintsPage::eventFilter(QObject* watched, QEvent* event)
{
    // Keyboard users rename the current row with F2 and delete it with Delete.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // With no current row currentRow() is -1, which becomes row 0; on an empty list the
        // handlers' own range check then turns it away.
        const int row = std::max(m_list->currentRow(), 0);
        if (key == Qt::Key_F2) {
            OnListDoubleClicked(row, 0);
            return true;
        }
        if (key == Qt::Key_Delete) {
            OnListClicked(row, 1);
            return true;
        }
    }
    if (watched == m_nameEdit) {
        if (event->type() == QEvent::FocusOut) {
            // A context menu (its own or the window's menus) gives the focus back when it closes,
            // and another window's focus is not a choice made in this one.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason &&
                reason != Qt::ActiveWindowFocusReason) {
                CommitRename();
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CommitRename();
                // Consumed, as is Escape below, so that the key does not act a second time on the
                // box or a parent.
                return true;
            }
            if (key == Qt::Key_Escape) {
                CancelRename();
                return true;
            }
        }
    }
    return KeyPage::eventFilter(watched, event);
}
