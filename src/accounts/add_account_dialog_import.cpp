// The add dialog's other ways in: an account QR code on the screen, in an image file, dropped
// or pasted; and its way out to the CSV record of added accounts.
#include "accounts/add_account_dialog.h"
#include "accounts/csv_export.h"
#include "accounts/qr_account.h"
#include "accounts/qr_account_picker.h"
#include "accounts/qr_reader.h"
#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "ui/message_dialog.h"
#include "ui/widgets/font_choice.h"
#include "ui/widgets/image_button.h"
#include "ui/wiped_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>

#include <cctype>

namespace {

constexpr int kImportLeft = 266; // right of "random seed" and "add [A] tag"
constexpr QRect kReadQrButton(kImportLeft, 264, 110, 28);
constexpr QRect kReadQrFileButton(kImportLeft - 20, 300, 150, 28);
constexpr QRect kCsvCheckBox(130, 464, 200, 24);

// The local file a drop or paste names, when it is one.
QString localFile(const QMimeData& data)
{
    if (!data.hasUrls() || data.urls().isEmpty() || !data.urls().front().isLocalFile()) {
        return {};
    }
    return data.urls().front().toLocalFile();
}

// Whether the text, blanks aside, starts with the otpauth:// scheme; the text may hold a
// secret, so no copy of it is made to look.
bool startsWithUriScheme(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) {
        ++start;
    }
    return QStringView(text).mid(start).startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive);
}

bool isUriText(const QMimeData& data)
{
    return data.hasText() && startsWithUriScheme(data.text());
}

// Whether the data is something the dialog reads as an account rather than plain text.
bool isImportable(const QMimeData& data)
{
    return data.hasImage() || !localFile(data).isEmpty() || isUriText(data);
}

std::string upperCased(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

void AddAccountDialog::AddImportControls()
{
    AddButton(QStringLiteral("readQrButton"), QStringLiteral("read QR"),
              QStringLiteral("Read a QR code on the screen"), ImageButton::ColorScheme::Link, kReadQrButton,
              &AddAccountDialog::ReadQrClicked);
    AddButton(QStringLiteral("readQrFileButton"), QStringLiteral("from an image file\u2026"),
              QStringLiteral("Read a QR code from an image file"), ImageButton::ColorScheme::Link,
              kReadQrFileButton, &AddAccountDialog::ReadQrFileClicked);

    m_csvFile = ConfiguredCsvFile();
    m_csv = new QCheckBox(QStringLiteral("  Append to CSV file"), this);
    m_csv->setObjectName(QStringLiteral("csvCheckBox"));
    m_csv->setAccessibleName(QStringLiteral("Append to CSV file"));
    m_csv->setFont(QFont(GetFontName(QStringLiteral("Tahoma")), 10));
    m_csv->setGeometry(kCsvCheckBox);
    m_csv->setChecked(false);
    // Owners who never set up an export never see the option.
    m_csv->setVisible(!m_csvFile.isEmpty());

    setAcceptDrops(true);
    // The paste keys reach whichever control has the focus: each is watched.
    for (QWidget* control : findChildren<QWidget*>()) {
        control->installEventFilter(this);
    }
}

void AddAccountDialog::SetScreenCapture(std::function<QImage()> capture)
{
    m_screenCapture = [capture = std::move(capture)] {
        return QtFuture::makeReadyFuture(ScreenGrab{capture(), {}});
    };
}

void AddAccountDialog::ReadQrClicked()
{
    if (m_capturing || m_requestRunning) {
        return;
    }
    m_secret->clear();
    QList<QWidget*> windows;
    if (m_mainWindow != nullptr) {
        windows.append(m_mainWindow->window());
    }
    windows.append(this);
    m_closeRequested = false;
    m_capturing = true;
    // The desktop may take its time (it may ask the user): the dialog's own run goes on, and the
    // windows are back by the time the picture is read.
    CaptureWithoutWindows(windows, m_screenCapture).then(this, [this](const ScreenGrab& grab) {
        ScreenGrabbed(grab);
    });
}

void AddAccountDialog::ScreenGrabbed(const ScreenGrab& grab)
{
    m_capturing = false;
    if (m_closeRequested) {
        // Closed while hidden (the key went away): the run ends now that the dialog is back.
        reject();
        return;
    }
    if (grab.image.isNull() && !grab.problem.isEmpty()) {
        ShowNotice(QStringLiteral("Error"),
                   QStringLiteral("The screen could not be read: %1 Try again, or read the QR code from an "
                                  "image file.")
                       .arg(grab.problem));
        return;
    }
    ImportImage(grab.image);
}

void AddAccountDialog::ReadQrFileClicked()
{
    QFileDialog chooser(this, QStringLiteral("Read a QR code from an image file"), QString(),
                        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    m_secret->clear();
    ImportImage(QImage(chooser.selectedFiles().front()));
}

void AddAccountDialog::ImportImage(const QImage& image)
{
    const DecodedTexts decoded(ReadQrCodes(image));
    ImportTexts(decoded.texts());
}

std::optional<std::size_t> AddAccountDialog::PickAccount(const std::vector<QrCandidate>& candidates)
{
    QrAccountPicker picker(candidates, this);
    m_picker = &picker;
    picker.exec();
    m_picker = nullptr;
    return picker.Picked();
}

void AddAccountDialog::ImportTexts(const std::vector<std::string>& texts)
{
    const QrAccount chosen = ChooseQrAccount(
        texts, [this](const std::vector<QrCandidate>& candidates) { return PickAccount(candidates); });
    switch (chosen.outcome) {
    case QrAccount::Outcome::NoCode:
        ShowNoQrCode(kNothingDecodedCaption);
        break;
    case QrAccount::Outcome::NoSecret:
        ShowNoQrCode(kNoSecretCaption);
        break;
    case QrAccount::Outcome::Refused:
        ShowNotice(
            QStringLiteral("Error"),
            QStringLiteral("This account cannot be added: %1.").arg(QString::fromStdString(chosen.reason)));
        break;
    case QrAccount::Outcome::Cancelled:
        break;
    case QrAccount::Outcome::Account:
    case QrAccount::Outcome::SecretOnly:
        FillFrom(chosen);
        break;
    }
}

void AddAccountDialog::FillFrom(const QrAccount& chosen)
{
    std::string secret = upperCased(chosen.account.secret);
    m_secret->setText(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())));
    WipeString(secret);
    if (chosen.outcome != QrAccount::Outcome::Account) {
        ForgetImportedAccount();
        return;
    }
    m_name->setText(QString::fromStdString(chosen.account.name));
    m_issuer->setText(QString::fromStdString(chosen.account.issuer));
    m_importedName = m_name->text();
    m_importedIssuer = m_issuer->text();
    isTotp = chosen.settings.otpType == kOtpTypeTotp ? 1 : 0;
    algorithm = chosen.settings.algorithm;
    period = static_cast<int>(chosen.settings.period);
    digits = static_cast<int>(chosen.settings.digits);
    if (chosen.settings.counterReset) {
        ShowNotice(QStringLiteral("Warning"),
                   QStringLiteral("This account's counter is not 0: the key starts counting at 0."));
    }
}

void AddAccountDialog::ForgetImportedAccount()
{
    // A secret alone says nothing of its account: what an earlier import set would make
    // another account of it. What the user typed stays.
    isTotp = 1;
    algorithm = kAlgorithmSha1;
    period = 30;
    digits = 6;
    if (m_importedIssuer && m_issuer->text() == *m_importedIssuer) {
        m_issuer->clear();
    }
    if (m_importedName && m_name->text() == *m_importedName) {
        m_name->clear();
    }
    m_importedIssuer.reset();
    m_importedName.reset();
}

void AddAccountDialog::ShowNoQrCode(const char* caption)
{
    QMessageBox message(QMessageBox::NoIcon, QString::fromLatin1(caption), QString::fromLatin1(kNoQrMessage),
                        QMessageBox::Ok);
    message.setWindowModality(Qt::ApplicationModal);
    message.exec();
}

void AddAccountDialog::ShowNotice(const QString& title, const QString& text)
{
    MessageDialog message(this);
    message.SetTitle(title);
    message.SetMessage(text);
    message.SetIcon(MessageIcon::Warning);
    RunSubDialog(message);
}

void AddAccountDialog::ExportCsv(const std::string& name)
{
    // The box shows the secret the way the record keeps it: normalised, padding still there.
    std::string secret;
    {
        const WipedUtf8 typed(m_secret->text());
        secret.assign(typed.bytes().constData(), static_cast<std::size_t>(typed.bytes().size()));
    }
    std::string line = CsvRecordLine(name, m_keySerial ? m_keySerial() : std::string(), secret, period);
    WipeString(secret);
    QString reason;
    const bool written = AppendCsvRecord(m_csvFile, line, reason);
    WipeString(line);
    if (!written) {
        ShowNotice(
            QStringLiteral("Error"),
            QStringLiteral("The account was added, but the CSV file could not be written: %1").arg(reason));
    }
}

void AddAccountDialog::ImportData(const QMimeData& data)
{
    // The boxes stay as they were sent while the key answers.
    if (m_requestRunning || m_capturing) {
        return;
    }
    m_secret->clear();
    if (isUriText(data)) {
        // The URI holds the secret: no copy made of it here outlives the import.
        const DecodedTexts held = PastedTexts(data.text());
        ImportTexts(held.texts());
    } else if (data.hasImage()) {
        ImportImage(qvariant_cast<QImage>(data.imageData()));
    } else {
        ImportImage(QImage(localFile(data)));
    }
}

bool AddAccountDialog::PasteFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !isImportable(*data)) {
        return false;
    }
    ImportData(*data);
    return true;
}

void AddAccountDialog::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_requestRunning && !m_capturing && event->mimeData() != nullptr &&
        isImportable(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void AddAccountDialog::dropEvent(QDropEvent* event)
{
    if (event->mimeData() != nullptr && isImportable(*event->mimeData())) {
        event->acceptProposedAction();
        ImportData(*event->mimeData());
    }
}

bool AddAccountDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A box would take a URI, an image or a file as plain text: the dialog reads them.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        return PasteFromClipboard();
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData() != nullptr && isImportable(*drop->mimeData())) {
            drop->acceptProposedAction();
            ImportData(*drop->mimeData());
            return true;
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}
