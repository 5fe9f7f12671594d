// "Add account": issuer, name and Base32 secret of a new account, stored on the key.
#pragma once

#include "accounts/account_settings.h"
#include "accounts/account_store_device.h"
#include "accounts/screen_capture.h"
#include "device/device_handle.h"
#include "device/totp_store.h"
#include "ui/skinned_dialog.h"
#include "ui/widgets/image_button.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ColorLabel;
class KeyService;
class QCheckBox;
class QLineEdit;
class QMimeData;
class QrAccountPicker;
struct QrAccount;
struct QrCandidate;

// Opened modally by the accounts page. After the run, addResult is 0 when the account is on
// the key and newAccount is filled (the page inserts it), or -1 when the user left or the key
// went away. A failed add keeps the dialog open with its inputs, addResult holding the result.
// What it asks of the key goes through the key service; its controls wait, disabled, for the
// answer, and an answer that comes after the dialog was left is dropped.
// Its controls are found by object name: returnButton, titleLabel, issuerEdit, nameEdit,
// secretEdit, randomSeedButton, addTagButton, touchCheckBox, invalidFormatLabel, addButton,
// advancedButton, readQrButton, readQrFileButton and csvCheckBox; with several accounts to read
// it asks through a QrAccountPicker.
class AddAccountDialog : public SkinnedDialog
{
    Q_OBJECT

public:
    // The no-QR-code message and the captions of its two cases.
    static constexpr char kNoQrMessage[] =
        "No QR code detected. Please check the image/screen  and try again.";
    static constexpr char kNothingDecodedCaption[] = "Varnel R7M7 TOTP Authenticator";
    static constexpr char kNoSecretCaption[] = "Varnel Console";
    // What the dialog learns from the key's list after an add whose answer never came.
    static constexpr char kAddedWithoutAnswerText[] =
        "The key did not answer, but the account is on the key.";
    static constexpr char kNotOnKeyText[] = "The account is not on the key.";
    static constexpr char kAddOutcomeUnknownText[] =
        "Whether the account reached the key is not known: the accounts page shows the key's list "
        "once the key answers again.";
    static constexpr char kOverwriteOutcomeUnknownText[] =
        "Whether the new account reached the key is not known: the key lists an account of this "
        "name, and it may still be the old one. Check its codes, or add it again.";

    // Whether the page already lists the (name, issuer) pair, both UTF-8.
    using AccountExists = std::function<bool(const char* name, const char* issuer)>;

    // mainWindow: placement and the anchor of the overwrite question. keys: the path to the key,
    // which must outlive the dialog. store: the account-store commands the page itself sends
    // through.
    AddAccountDialog(QWidget* mainWindow, KeyService& keys, AccountExists accountExists,
                     AccountStoreDevice& store = SystemAccountStore());

    // The serial-number text of the connected key, for the CSV record.
    using KeySerial = std::function<std::string()>;
    void SetKeySerial(KeySerial keySerial) { m_keySerial = std::move(keySerial); }
    // What "read QR" grabs; GrabDesktop unless replaced. The dialog goes on when the grab's
    // future finishes, on its own event loop.
    void SetScreenCapture(ScreenCapture capture) { m_screenCapture = std::move(capture); }
    // A grab that has its picture at once.
    void SetScreenCapture(std::function<QImage()> capture);
    // Whether "read QR" waits for its picture.
    bool CaptureRunning() const { return m_capturing; }

    // The settings of a listed account: what an overwrite replaces. Without it an overwrite
    // whose answer was lost is never taken for arrived.
    using ListedSettings =
        std::function<std::optional<AccountSettings>(const char* name, const char* issuer)>;
    void SetListedSettings(ListedSettings listedSettings) { m_listedSettings = std::move(listedSettings); }

    int addResult = 0;
    TotpAccount newAccount{};
    // An add failed without an answer from the key and its list could not be read to learn
    // whether the account arrived, or the dialog was left while its add ran: the page reads the
    // list again.
    bool keyListUnknown = false;

    // The four advanced settings, as the advanced settings dialog shows and returns them.
    int isTotp = 1;
    int algorithm = kAlgorithmSha1;
    int period = 30;
    int digits = 6;

    // How many accounts the page lists; while that is the most it can show, only an overwrite
    // is sent to the key. Without it no count is checked.
    void SetListedCount(std::function<int()> listedCount) { m_listedCount = std::move(listedCount); }

    // The sub-dialog open now (advanced settings or a message), or none.
    SkinnedDialog* OpenDialog() const { return m_openDialog; }
    // Whether a request to the key (the add, a random seed) waits for its answer.
    bool RequestRunning() const { return m_requestRunning; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A close request (also the page's when the key goes away) first closes the open
    // sub-dialog; the dialog then ends as left by the user.
    void closeEvent(QCloseEvent* event) override;
    // However the run ends, an answer still to come is dropped.
    void done(int result) override;
    // An image file or an otpauth:// URI dropped on the dialog, or pasted into it, is read
    // like a QR code on the screen.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddClicked();
    void AddTagClicked();
    void RandomSeedClicked();
    void AdvancedClicked();
    void ReturnClicked();
    void ReadQrClicked();
    void ReadQrFileClicked();

    void AddImportControls();
    bool PasteFromClipboard();
    void ImportData(const QMimeData& data);
    // Fills the boxes and the advanced settings from the texts of QR codes or a URI, or says
    // why it cannot; the caller wipes the texts.
    void ImportTexts(const std::vector<std::string>& texts);
    void ImportImage(const QImage& image);
    // "read QR" goes on with the screen's picture, or says why there is none.
    void ScreenGrabbed(const ScreenGrab& grab);
    // The account the user picks among several; none when the picker was left.
    std::optional<std::size_t> PickAccount(const std::vector<QrCandidate>& candidates);
    void FillFrom(const QrAccount& chosen);
    // A secret without its account: the settings and the texts of an earlier import go.
    void ForgetImportedAccount();
    void ShowNoQrCode(const char* caption);
    void ShowNotice(const QString& title, const QString& message);
    // Appends the new account's record; a failure is told, the account stays on the key.
    void ExportCsv(const std::string& name);

    bool ConfirmOverwrite();
    // What the add's request brought back, and what it shares with its answer.
    struct AddOutcome;
    struct AddExchange;
    // The add's answer: the account on the key, or why not.
    void AddAnswered(const AddOutcome& outcome, AddExchange& exchange);
    // After a failed add: true when the account is on the key all the same. Tells the user.
    bool AddedAllTheSame(const AddOutcome& outcome);
    void ShowAddFailed(int result, const QString& outcome = QString());
    // Tells the user when the account does not fit the key, naming the part and by how much.
    bool FitsTheKey(const std::string& issuer, const std::string& name, std::size_t secretCharacters);
    void ShowError(const QString& message);
    int RunSubDialog(SkinnedDialog& dialog);
    void ShowInvalidFormat();

    // Runs work on the key service with the controls disabled; answer runs on the dialog once
    // it came, unless the dialog was left meanwhile.
    template <typename Result>
    void Request(std::function<Result(DeviceHandle)> work, std::function<void(const Result&)> answer);
    // The answer to request `serial` came: false when it is one the dialog no longer waits for.
    bool EndRequest(std::uint64_t serial);
    void SetControlsEnabled(bool enabled);

    // A box (object name `name` + "Edit") under its caption `label` (`name` + "Label"); screen
    // readers call the box by the caption without its '*'.
    QLineEdit* AddEdit(const QString& name, const QString& label, const QRect& captionPlace,
                       const QRect& editPlace);
    ImageButton* AddButton(const QString& name, const QString& text, const QString& accessibleName,
                           ImageButton::ColorScheme scheme, const QRect& geometry,
                           void (AddAccountDialog::*clicked)());

    QWidget* m_mainWindow;
    KeyService& m_keys;
    AccountExists m_accountExists;
    ListedSettings m_listedSettings;
    AccountStoreDevice& m_store;
    std::function<int()> m_listedCount;
    SkinnedDialog* m_openDialog = nullptr;
    KeySerial m_keySerial;
    ScreenCapture m_screenCapture = GrabDesktop;
    QString m_csvFile; // from the configuration when the dialog was made; empty: no export offered
    bool m_closeRequested = false; // a close came while "read QR" grabbed the screen
    bool m_capturing = false;      // "read QR" waits for the screen's picture
    QPointer<QrAccountPicker> m_picker;
    // The issuer and name an import put into the boxes, while the boxes still show them.
    std::optional<QString> m_importedIssuer;
    std::optional<QString> m_importedName;
    bool m_requestRunning = false;
    bool m_addRunning = false;         // the running request is the add
    std::uint64_t m_requestSerial = 0; // the request waited for; a new one, or leaving, moves it on
    QPointer<QWidget> m_focusBeforeRequest;

    QLineEdit* m_issuer = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_secret = nullptr;
    QCheckBox* m_touch = nullptr;
    ColorLabel* m_invalidFormat = nullptr;
    QCheckBox* m_csv = nullptr;
};
