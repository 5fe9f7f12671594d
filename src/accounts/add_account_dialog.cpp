/*
 * Lays out the dialog for entering a new account by hand, checks what was typed and has the key
 * service store it on the key. AddClicked copies the inputs into a shared AddExchange, and Request
 * runs the work on the service's thread and brings the answer back to AddAnswered, which fills
 * newAccount and accepts, or shows why the add failed. One request runs at a time:
 * m_requestRunning and m_requestSerial decide whether an answer still counts, and done() moves the
 * serial on so that late answers are dropped. Messages and questions run through RunSubDialog, so
 * that closeEvent can close whichever one is open.
 */
#include "accounts/add_account_dialog.h"

#include "accounts/account_presence.h"
#include "accounts/advanced_settings_dialog.h"
#include "accounts/qr_account_picker.h"
#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "device/result_codes.h"
#include "device/result_text.h"
#include "keyservice/key_service.h"
#include "ui/art/art.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_placement.h"
#include "ui/message_dialog.h"
#include "ui/utf8_limit_validator.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/font_choice.h"
#include "ui/widgets/image_button.h"
#include "ui/wiped_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr QSize kSize(420, 500);
constexpr QPoint kOffsetFromMainWindow(250, 100);
constexpr QRect kReturnButton(12, 10, 90, 30);
constexpr QRect kTitle(110, 12, 200, 30);

// The three boxes, each under its caption.
constexpr int kFieldLeft = 40;
constexpr int kFieldWidth = 340;
constexpr QRect captionAt(int top)
{
    return QRect(kFieldLeft, top, kFieldWidth, 22);
}
// The box starts 24 below its caption's top, 2 under the 22 high caption. For the issuer the
// caption spans 62 to 84 and the box 86 to 118, which leaves 12 before the next caption at 130.
// Changing a height here means checking the three tops below, which are 68 apart.
constexpr QRect editAt(int captionTop)
{
    return QRect(kFieldLeft, captionTop + 24, kFieldWidth, 32);
}
constexpr int kIssuerTop = 62;
constexpr int kNameTop = 130;
constexpr int kSecretTop = 198;

// Spans 34 to 144, so it ends 6 before the tag button, which starts at 150.
constexpr QRect kRandomSeedButton(kFieldLeft - 6, 264, 110, 28);
constexpr QRect kAddTagButton(kFieldLeft + 110, 264, 110, 28);
constexpr QRect kTouchCheckBox(kFieldLeft, 304, kFieldWidth, 24);
// Has a strip of its own between the check box and the ADD button, so showing the label moves and
// covers nothing.
constexpr QRect kInvalidFormatLabel(kFieldLeft, 336, kFieldWidth, 22);
// Centred by hand in the 420 wide dialog: 110 + 200 + 110. The button below follows the same sum,
// 135 + 150 + 135, so a new dialog width needs new numbers here.
constexpr QRect kAddButton(110, 372, 200, 40);
constexpr QRect kAdvancedButton(135, 424, 150, 30);

const QColor kLabelGrey(100, 100, 100);
const QColor kTouchLabelGrey(120, 120, 120);
const QColor kInvalidRed(255, 0, 0);
// The same colour is written out as rgb(213,219,225) in the style sheet of AddEdit; change both to
// keep the frame and the boxes alike.
const QColor kFrameColor(213, 219, 225);

const QString kTag = QStringLiteral("[A]");

// Every UTF-8 byte of the text fits the record's 64 bytes and NUL, else it is cut; the key
// refuses longer texts anyway, and the check happens before this copy.
void copyText(char (&field)[kAccountTextSize], const std::string& text)
{
    // One byte is held back for the NUL. An empty text gives length 0, and the field then starts
    // with the NUL.
    const std::size_t length = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

// Filled on the service's thread and read in AddAnswered. The presence says something only when
// the result leaves the outcome open; after a plain success or a definite refusal it is still
// Unknown.
struct AddAccountDialog::AddOutcome
{
    int result = kResultOk;
    // Asked of the key's list when the add's answer left it open.
    AccountPresence presence = AccountPresence::Unknown;
};

// What the add's request and its answer share. The service's thread may still hold it after the
// dialog went, so it belongs to the request, not to the dialog.
struct AddAccountDialog::AddExchange
{
    std::string name;
    std::string issuer;
    int isTotp = 1;
    int algorithm = kAlgorithmSha1;
    int period = 30;
    int digits = 6;
    int touchRequired = 0;
    // Whether the page listed the pair when ADD was pressed, not what the key itself says.
    bool overwrite = false;
    std::optional<AccountSettings> replaced; // the overwritten account's, as the page lists it
    WipedString secret;                      // wiped once the key has it
    Wiped<char[kAccountCodeSize]> firstCode; // empty when the key gave none
};

AddAccountDialog::AddAccountDialog(QWidget* mainWindow, KeyService& keys, AccountExists accountExists,
                                   AccountStoreDevice& store)
    : SkinnedDialog(mainWindow), m_mainWindow(mainWindow), m_keys(keys),
      m_accountExists(std::move(accountExists)), m_store(store)
{
    // The controls sit at fixed coordinates and no layout moves them, so the size must not change.
    setFixedSize(kSize);
    if (m_mainWindow != nullptr) {
        PlaceDialog(this, m_mainWindow->window()->frameGeometry().topLeft() + kOffsetFromMainWindow);
    }

    AddButton(QStringLiteral("returnButton"), QStringLiteral("\u00AB return"), QStringLiteral("Return"),
              ImageButton::ColorScheme::Link, kReturnButton, &AddAccountDialog::ReturnClicked);
    auto* title = new ColorLabel(QStringLiteral("Add account"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAccessibleName(title->text());
    title->SetFontSize(18);
    title->SetBold(true);
    title->SetLabelColor(kLabelGrey);
    title->setAlignment(Qt::AlignHCenter);
    title->setGeometry(kTitle);

    m_issuer = AddEdit(QStringLiteral("issuer"), QStringLiteral("Issuer"), captionAt(kIssuerTop),
                       editAt(kIssuerTop));
    // The key counts bytes: a limit in characters would let through names it refuses.
    m_issuer->setValidator(new Utf8LimitValidator(kAccountTextLimit, m_issuer));
    m_name = AddEdit(QStringLiteral("name"), QStringLiteral("Account name*"), captionAt(kNameTop),
                     editAt(kNameTop));
    m_name->setValidator(new Utf8LimitValidator(kAccountTextLimit, m_name));
    // Has no validator, unlike the two boxes above: the text is normalised, checked and measured
    // only when ADD is pressed.
    m_secret = AddEdit(QStringLiteral("secret"), QStringLiteral("Secret key (seed)*"), captionAt(kSecretTop),
                       editAt(kSecretTop));

    AddButton(QStringLiteral("randomSeedButton"), QStringLiteral("random seed"),
              QStringLiteral("Random seed"), ImageButton::ColorScheme::Link, kRandomSeedButton,
              &AddAccountDialog::RandomSeedClicked);
    AddButton(QStringLiteral("addTagButton"), QStringLiteral("add [A] tag"), QStringLiteral("Add [A] tag"),
              ImageButton::ColorScheme::Link, kAddTagButton, &AddAccountDialog::AddTagClicked);

    m_touch = new QCheckBox(QStringLiteral("require button"), this);
    m_touch->setObjectName(QStringLiteral("touchCheckBox"));
    m_touch->setAccessibleName(QStringLiteral("Require button"));
    m_touch->setFont(QFont(GetFontName(QStringLiteral("Tahoma")), 10));
    // palette() hands out a copy, so the change takes effect only through setPalette.
    QPalette touchPalette = m_touch->palette();
    touchPalette.setColor(QPalette::WindowText, kTouchLabelGrey);
    m_touch->setPalette(touchPalette);
    m_touch->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; }"
                                          "QCheckBox::indicator:unchecked { image: url(%1); }"
                                          "QCheckBox::indicator:checked { image: url(%2); }")
                               .arg(ArtForBitmapId(ArtId::CheckOff), ArtForBitmapId(ArtId::CheckOn)));
    m_touch->setGeometry(kTouchCheckBox);

    m_invalidFormat = new ColorLabel(QStringLiteral("Invalid format(Require Base32)"), this);
    m_invalidFormat->setObjectName(QStringLiteral("invalidFormatLabel"));
    m_invalidFormat->setAccessibleName(m_invalidFormat->text());
    m_invalidFormat->SetFontSize(13);
    m_invalidFormat->SetLabelColor(kInvalidRed);
    m_invalidFormat->setGeometry(kInvalidFormatLabel);
    m_invalidFormat->hide();

    ImageButton* add = AddButton(QStringLiteral("addButton"), QStringLiteral("ADD"), QStringLiteral("Add"),
                                 ImageButton::ColorScheme::Blue, kAddButton, &AddAccountDialog::AddClicked);
    add->SetFontSize(16);
    AddButton(QStringLiteral("advancedButton"), QStringLiteral("advanced ..."),
              QStringLiteral("Advanced settings"), ImageButton::ColorScheme::Link, kAdvancedButton,
              &AddAccountDialog::AdvancedClicked);

    AddImportControls();
    m_issuer->setFocus();
}

// Caption and box become direct children of the dialog. Qt then deletes them with it, and
// SetControlsEnabled, which looks at direct children only, finds the box.
QLineEdit* AddAccountDialog::AddEdit(const QString& name, const QString& label, const QRect& captionPlace,
                                     const QRect& editPlace)
{
    auto* caption = new ColorLabel(label, this);
    caption->setObjectName(name + QStringLiteral("Label"));
    caption->SetFontSize(14);
    caption->SetLabelColor(kLabelGrey);
    caption->setGeometry(captionPlace);

    auto* edit = new QLineEdit(this);
    edit->setObjectName(name + QStringLiteral("Edit"));
    // The caption is drawn beside the box, not tied to it: screen readers need the name here.
    edit->setAccessibleName(QString(label).remove(QLatin1Char('*')));
    edit->setFont(QFont(GetFontName(QStringLiteral("Tahoma")), 11));
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(213,219,225); border-radius: 4px;"
                                       " padding: 0 6px; color: rgb(80,80,80); background: white; }"
                                       "QLineEdit:focus { border-color: rgb(42,152,213); }"));
    edit->setGeometry(editPlace);
    return edit;
}

// The object name matters beyond lookup: SetControlsEnabled spares the button called returnButton.
// The button must also stay a direct child of the dialog to be disabled during a request.
ImageButton* AddAccountDialog::AddButton(const QString& name, const QString& text,
                                         const QString& accessibleName, ImageButton::ColorScheme scheme,
                                         const QRect& geometry, void (AddAccountDialog::*clicked)())
{
    auto* button = new ImageButton(text, this);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->SetScheme(scheme);
    button->SetFontSize(14);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, clicked);
    return button;
}

void AddAccountDialog::paintEvent(QPaintEvent*)
{
    // A hairline keeps the white dialog apart from the white main window beneath it.
    QPainter painter(this);
    painter.setPen(kFrameColor);
    // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size. For
    // 420 by 500 the rectangle becomes 419 by 499, which puts the line on the last visible column
    // and row instead of outside the dialog.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The checks go from cheap to costly: format, size, the page's limit, then the overwrite question.
// Each one that fails returns before anything is sent, with the dialog still open.
void AddAccountDialog::AddClicked()
{
    // A second request would move m_requestSerial on, and EndRequest would then drop the answer of
    // the first.
    if (m_requestRunning) {
        return;
    }
    // Handed to the service's thread: shared, never copied, and wiped once the key has it.
    auto exchange = std::make_shared<AddExchange>();
    WipedString& secret = exchange->secret;
    {
        // The inner block ends the life of this UTF-8 copy before any check or message dialog
        // runs.
        const WipedUtf8 typed(m_secret->text());
        secret.text().assign(typed.bytes().constData(), static_cast<std::size_t>(typed.bytes().size()));
    }
    // Normalised in place before the checks, so the text that is checked, measured and sent is one
    // and the same. It is also written back to the box, where the user sees what was judged.
    NormaliseSecret(secret.text());
    m_secret->setText(QString::fromUtf8(secret.c_str(), static_cast<qsizetype>(secret.size())));

    exchange->issuer = m_issuer->text().toStdString();
    exchange->name = m_name->text().toStdString();
    const std::string& name = exchange->name;
    const std::string& issuer = exchange->issuer;
    // A missing name and a refused secret both end here. An empty issuer passes.
    if (name.empty() || CheckSecret(secret.text()) != SecretCheck::Ok) {
        ShowInvalidFormat();
        return;
    }
    if (!FitsTheKey(issuer, name, secret.size())) {
        return;
    }
    // Decides three things: whether the page's limit applies, whether the user is asked, and how a
    // lost answer is judged later.
    const bool exists = m_accountExists(name.c_str(), issuer.c_str());
    // An account beyond the most the page can show could never be seen or deleted.
    if (!exists && m_listedCount && m_listedCount() >= kMaxTotpAccounts) {
        ShowError(QStringLiteral("The key holds %1 accounts, the most this application can show.")
                      .arg(kMaxTotpAccounts));
        return;
    }
    if (exists && !ConfirmOverwrite()) {
        return;
    }

    // The work runs on another thread and must not read the dialog's members or widgets, so it
    // gets copies of the settings.
    exchange->isTotp = isTotp;
    exchange->algorithm = algorithm;
    exchange->period = period;
    exchange->digits = digits;
    exchange->touchRequired = m_touch->isChecked() ? 1 : 0;
    exchange->overwrite = exists;
    if (exists && m_listedSettings) {
        exchange->replaced = m_listedSettings(name.c_str(), issuer.c_str());
    }
    // Set before the request starts: if the dialog is left meanwhile, done() reads it to tell the
    // page that its list may be out of date.
    m_addRunning = true;
    // A local reference lets the work capture the store without capturing the dialog, which may be
    // gone while the work still runs.
    AccountStoreDevice& store = m_store;
    // The add and what settles it go as one request: the key's list when the add's answer was
    // lost, and the first code of an account on the key that needs no button.
    Request<AddOutcome>(
        [&store, exchange](DeviceHandle device) {
            AddExchange& add = *exchange;
            AddOutcome outcome;
            outcome.result = store.AddTotpAccount(
                device, add.name.c_str(), add.issuer.c_str(), add.secret.c_str(), add.isTotp, add.algorithm,
                static_cast<unsigned>(add.period), static_cast<unsigned>(add.digits), add.touchRequired);
            add.secret.clear(); // the key has it now
            // Starts from the plain success and is raised below only when the key's list shows the
            // account. It guards the request for a first code.
            bool onKey = outcome.result == kResultOk;
            if (ResultLeavesOutcomeOpen(outcome.result)) {
                // An overwritten account has the same name and issuer as the new one, so these two
                // cannot tell them apart. The settings sent now and those replaced go along for
                // that.
                const AccountSettings sent{add.isTotp, add.algorithm, add.period, add.digits,
                                           add.touchRequired};
                outcome.presence =
                    FindAccountOnKey(store, device, add.name, add.issuer, sent, add.overwrite, add.replaced);
                // OldMayRemain and Unknown count as not on the key here, so no code is asked for
                // that might belong to the old account.
                onKey = outcome.presence == AccountPresence::OnKey;
            }
            if (onKey && add.touchRequired == 0) {
                // An account without a first code is fine: its tile shows the code at the next listing.
                store.CalculateTotp(device, add.name.c_str(), add.issuer.c_str(),
                                    static_cast<unsigned>(add.period), add.firstCode.value,
                                    sizeof add.firstCode.value);
            }
            return outcome;
        },
        [this, exchange](const AddOutcome& outcome) { AddAnswered(outcome, *exchange); });
}

// Request calls this after EndRequest, so the controls are enabled again and no request is running
// when a message opens here.
void AddAccountDialog::AddAnswered(const AddOutcome& outcome, AddExchange& exchange)
{
    m_addRunning = false;
    if (outcome.result != kResultOk) {
        // Kept while the dialog stays open after a failure. If the account turns out to be on the
        // key, the code goes on below and the result becomes 0.
        addResult = outcome.result;
        if (!AddedAllTheSame(outcome)) {
            return;
        }
    }

    // Read without a null check, so the check box has to exist even when it offers nothing to the
    // user.
    if (m_csv->isChecked()) {
        ExportCsv(exchange.name);
    }
    // Starts from an empty record, so no field keeps a value from before.
    newAccount = TotpAccount{};
    std::memcpy(newAccount.code, exchange.firstCode.value, sizeof newAccount.code);
    exchange.firstCode.wipe();
    copyText(newAccount.name, exchange.name);
    copyText(newAccount.issuer, exchange.issuer);
    newAccount.isTotp = exchange.isTotp;
    newAccount.algorithm = exchange.algorithm;
    newAccount.period = exchange.period;
    newAccount.digits = exchange.digits;
    newAccount.touchRequired = exchange.touchRequired;
    // Replaces the result of an earlier failed try, and must come before accept(), which ends the
    // run the page is waiting on.
    addResult = 0;
    accept();
}

// Gives each request a serial that its answer must match. With the dialog as context, both
// continuations run on the dialog's thread and not on the service's. A cancelled request gives the
// controls back but never calls answer. The template is defined here, so code in this file has to
// instantiate it.
template <typename Result>
void AddAccountDialog::Request(std::function<Result(DeviceHandle)> work,
                               std::function<void(const Result&)> answer)
{
    const std::uint64_t serial = ++m_requestSerial;
    m_requestRunning = true;
    // Taken before the controls are disabled, because Qt moves the focus away from a widget that
    // gets disabled.
    m_focusBeforeRequest = focusWidget();
    SetControlsEnabled(false);
    m_keys.Ask<Result>(std::move(work))
        .then(this,
              [this, serial, answer = std::move(answer)](const Result& result) {
                  if (EndRequest(serial)) {
                      answer(result);
                  }
              })
        .onCanceled(this, [this, serial] { EndRequest(serial); });
}

// Lets an answer through once, and only for the request now waited for. If request 1 runs and the
// dialog is left, done() raises the serial to 2; the late answer with serial 1 matches nothing and
// changes nothing.
bool AddAccountDialog::EndRequest(std::uint64_t serial)
{
    if (!m_requestRunning || serial != m_requestSerial) {
        return false;
    }
    m_requestRunning = false;
    // Comes before the focus is restored, since a disabled widget cannot take it.
    SetControlsEnabled(true);
    // Null when nothing had the focus, or when that widget has been deleted since.
    if (m_focusBeforeRequest) {
        m_focusBeforeRequest->setFocus();
    }
    return true;
}

void AddAccountDialog::SetControlsEnabled(bool enabled)
{
    // "return" stays: the dialog can be left while the key answers.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Picks buttons, which include check boxes, and line edits. Labels are left alone, so
        // captions do not turn grey during a request.
        const bool input = qobject_cast<QAbstractButton*>(control) != nullptr ||
                           qobject_cast<QLineEdit*>(control) != nullptr;
        // The exception hangs on the object name: renaming the button would lock it too while the
        // key answers.
        if (input && control->objectName() != QLatin1String("returnButton")) {
            control->setEnabled(enabled);
        }
    }
}

// accept() and reject() both come through here, so the pending request is given up however the
// dialog ends.
void AddAccountDialog::done(int result)
{
    if (m_requestRunning) {
        // Whatever the key answers now is dropped; whether an add arrived is for the page's list.
        keyListUnknown = keyListUnknown || m_addRunning;
        m_requestRunning = false;
        m_addRunning = false;
        // Makes the serial of the abandoned request stale, so EndRequest turns its answer away
        // even if another request is started later.
        ++m_requestSerial;
        // EndRequest will not do this for an abandoned request, so the controls would otherwise
        // stay disabled.
        SetControlsEnabled(true);
    }
    SkinnedDialog::done(result);
}

bool AddAccountDialog::ConfirmOverwrite()
{
    ConfirmDialog question(this);
    question.SetMessage(
        QStringLiteral("An account with this name already exist,do you want to overwrite it?"));
    if (m_mainWindow != nullptr) {
        question.SetAnchorRect(m_mainWindow->window()->frameGeometry());
    }
    // Only an explicit yes overwrites; closing the question counts as no.
    return RunSubDialog(question) == QDialog::Accepted;
}

// Sorts a failed add by what the key's list showed. Only OnKey turns the failure into a success;
// the two undecided cases also set keyListUnknown, which makes the page read the list again.
bool AddAccountDialog::AddedAllTheSame(const AddOutcome& outcome)
{
    // A definite refusal needs no look at the presence, which was never asked for then.
    if (!ResultLeavesOutcomeOpen(outcome.result)) {
        ShowAddFailed(outcome.result);
        return false;
    }
    switch (outcome.presence) {
    case AccountPresence::OnKey:
        ShowNotice(QStringLiteral("Add account"), QLatin1String(kAddedWithoutAnswerText));
        return true;
    // The list was read and settles the matter, so keyListUnknown stays as it is.
    case AccountPresence::NotOnKey:
        ShowAddFailed(outcome.result, QLatin1String(kNotOnKeyText));
        return false;
    case AccountPresence::OldMayRemain:
        // The page's tile may show either account: it reads the key's list again.
        keyListUnknown = true;
        ShowAddFailed(outcome.result, QLatin1String(kOverwriteOutcomeUnknownText));
        return false;
    case AccountPresence::Unknown:
        keyListUnknown = true;
        ShowAddFailed(outcome.result, QLatin1String(kAddOutcomeUnknownText));
        return false;
    }
    return false;
}

void AddAccountDialog::ShowAddFailed(int result, const QString& outcome)
{
    // The reason goes below, in the device layer's own words.
    QString text = QStringLiteral("Add account failed!\n") + QString::fromUtf8(DescribeResult(result));
    // Without an outcome the message has two parts, the headline and the reason; with one, the
    // outcome follows on a line of its own.
    if (!outcome.isEmpty()) {
        text += QLatin1Char('\n') + outcome;
    }
    ShowError(text);
}

// Takes sizes in bytes: the strings are UTF-8 already, so one accented letter can count as two.
// Shows the error itself, so the caller just stops on false.
bool AddAccountDialog::FitsTheKey(const std::string& issuer, const std::string& name,
                                  std::size_t secretCharacters)
{
    const AccountRoomCheck check = CheckAccountRoom(issuer.size(), name.size(), secretCharacters);
    const qulonglong size = check.size;
    const qulonglong limit = check.limit;
    // Unsigned, so it wraps when the size is below the limit, as in the Fits case, which returns
    // without using it. In the other cases a size of 70 against a limit of 64 gives 6.
    const qulonglong over = size - limit;
    switch (check.room) {
    case AccountRoom::Fits:
        return true;
    case AccountRoom::IssuerTooLong:
        // Each arg() fills the lowest numbered place left, so the order must be size, excess,
        // limit, here and in the cases below.
        ShowError(QStringLiteral("The issuer is %1 bytes long in UTF-8, %2 more than the key takes (%3). "
                                 "Shorten it.")
                      .arg(size)
                      .arg(over)
                      .arg(limit));
        break;
    case AccountRoom::NameTooLong:
        ShowError(QStringLiteral("The account name is %1 bytes long in UTF-8, %2 more than the key takes "
                                 "(%3). Shorten it.")
                      .arg(size)
                      .arg(over)
                      .arg(limit));
        break;
    case AccountRoom::SecretTooLong:
        ShowError(QStringLiteral("The secret key is %1 bytes long, %2 more than the key stores (%3). "
                                 "Check that it is the whole secret and nothing else.")
                      .arg(size)
                      .arg(over)
                      .arg(limit));
        break;
    case AccountRoom::RecordTooLong:
        ShowError(QStringLiteral("Issuer, account name and secret key together are %1 bytes, %2 more than "
                                 "one account on the key holds (%3). Shorten the issuer or the name.")
                      .arg(size)
                      .arg(over)
                      .arg(limit));
        break;
    }
    return false;
}

// Returns only after the user has closed the message; events go on being handled meanwhile.
void AddAccountDialog::ShowError(const QString& text)
{
    MessageDialog message(this);
    message.SetTitle(QStringLiteral("Error"));
    message.SetMessage(text);
    message.SetIcon(MessageIcon::Warning);
    RunSubDialog(message);
}

// Every sub-dialog run through here can be closed by closeEvent. There is one slot, so such runs
// must not be nested.
int AddAccountDialog::RunSubDialog(SkinnedDialog& dialog)
{
    m_openDialog = &dialog;
    const int result = dialog.exec();
    // The callers keep the dialog on their stack, so the pointer would dangle once they return.
    m_openDialog = nullptr;
    return result;
}

void AddAccountDialog::ShowInvalidFormat()
{
    m_invalidFormat->show();
}

// The length is tested before the text is set because setText() is not held back by a validator.
// The tag takes 3 bytes: an issuer 3 bytes below the limit still gets it, one 2 bytes below gets
// the message.
void AddAccountDialog::AddTagClicked()
{
    // The key would refuse the issuer, and a cut tag does nothing.
    if (Utf8Length(m_issuer->text() + kTag) > static_cast<qsizetype>(kAccountTextLimit)) {
        ShowError(QStringLiteral("No room for the [A] tag: an issuer holds at most %1 bytes in UTF-8.")
                      .arg(kAccountTextLimit));
        return;
    }
    m_issuer->setText(m_issuer->text() + kTag);
}

void AddAccountDialog::RandomSeedClicked()
{
    if (m_requestRunning) {
        return;
    }
    // Made on the service's thread, like every device-layer call, and shared rather than copied.
    auto seed = std::make_shared<Wiped<char[kRandomSecretLength + 1]>>();
    // Both functions hold the same buffer, so the seed lives until the answer has used it. The
    // handle has no name because the generator does not use the device. The extra byte is for the
    // NUL at which fromLatin1 stops reading.
    Request<int>([seed](DeviceHandle) { return GenerateRandomSecret(seed->value, sizeof seed->value); },
                 [this, seed](const int& result) {
                     // A failure leaves the box with what it held before.
                     if (result == kResultOk) {
                         m_secret->setText(QString::fromLatin1(seed->value));
                     }
                     // Outside the test, so the buffer is wiped after a failed call as well.
                     seed->wipe();
                 });
}

void AddAccountDialog::AdvancedClicked()
{
    AdvancedSettingsDialog advanced(isTotp, algorithm, period, digits, this);
    RunSubDialog(advanced);
    // The run's result is not looked at: the four values the sub-dialog reports afterwards are
    // taken however it was closed. They are also what it starts from the next time.
    isTotp = advanced.IsTotp();
    algorithm = advanced.Algorithm();
    period = advanced.Period();
    digits = advanced.Digits();
}

void AddAccountDialog::ReturnClicked()
{
    // Goes through closeEvent like any other close, which sets addResult to -1; calling reject()
    // directly would leave the old value standing.
    close();
}

void AddAccountDialog::closeEvent(QCloseEvent* event)
{
    // Ends the sub-dialog's own event loop first, so the function that opened it can return.
    if (m_openDialog != nullptr) {
        m_openDialog->close();
    }
    if (m_picker) {
        m_picker->reject();
    }
    // Set before reject() ends the run, so that the page does not read the result of an earlier
    // failed add.
    addResult = -1;
    m_closeRequested = true;
    event->accept();
    // Leads to done(), which gives up a request that is still running.
    reject();
}
