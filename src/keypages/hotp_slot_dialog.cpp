/*
 * Lets the user type or generate a HOTP secret, choose the code length and the auto-enter option,
 * and write them to the key. Generate and Write both go through Request, which disables the
 * dialog, runs the work on the key service and hands the result back to the dialog. Messages and
 * questions run through ShowMessage, so closing the dialog can end the one on show. A successful
 * write marks HOTP as configured in the session's record, provided the same key is still current,
 * and then accepts the dialog.
 */
#include "keypages/hotp_slot_dialog.h"

#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"
#include "keypages/hotp_secret.h"
#include "keypages/picture_toggle.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/confirm_dialog.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"
#include "ui/wiped_text.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>

#include <memory>

namespace {

constexpr QSize kSize(450, 350);
// From the owner window's top-left corner.
constexpr QPoint kOffset(250, 100);
constexpr QRect kReturnButton = EdgeRect(10, 10, 110, 40);
constexpr QRect kSecretLabel = EdgeRect(10, 115, 125, 145);
constexpr QRect kSecretBox = EdgeRect(135, 115, 365, 135);
// The line under the secret, from (left, y) to (right, y).
constexpr QPoint kSecretLineStart(135, 137);
constexpr QPoint kSecretLineEnd(364, 137);
constexpr QRect kSixDigitsToggle = EdgeRect(135, 140, 153, 158);
constexpr QRect kSixDigitsLabel = EdgeRect(155, 140, 235, 160);
constexpr QRect kEightDigitsToggle = EdgeRect(213, 140, 231, 158);
constexpr QRect kEightDigitsLabel = EdgeRect(233, 140, 313, 160);
constexpr QRect kAutoEnterToggle = EdgeRect(295, 138, 318, 161);
constexpr QRect kAutoEnterLabel = EdgeRect(320, 140, 400, 160);
constexpr QRect kGenerateButton = EdgeRect(100, 250, 195, 285);
constexpr QRect kWriteButton = EdgeRect(250, 250, 345, 285);

constexpr int kSecretLabelSize = 14;
constexpr int kOptionLabelSize = 10;
constexpr int kSecretPixelSize = 20;
constexpr QColor kLabelGrey(122, 122, 122);
constexpr QColor kHintGrey(220, 220, 220);

ColorLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text, const QRect& rect,
                      int size)
{
    auto* label = new ColorLabel(text, parent);
    label->setObjectName(objectName);
    label->SetFontSize(size);
    label->SetLabelColor(kLabelGrey);
    label->setGeometry(rect);
    return label;
}

ImageButton* makeButton(QWidget* parent, const QString& objectName, const QString& text,
                        const QString& accessibleName, ImageButton::ColorScheme scheme, const QRect& rect)
{
    auto* button = new ImageButton(text, parent);
    button->setObjectName(objectName);
    button->SetScheme(scheme);
    // In a QDialog an auto-default button can be pressed by Enter, so without this Enter in the
    // secret field could start a request or close the dialog.
    button->setAutoDefault(false);
    button->setAccessibleName(accessibleName);
    button->setGeometry(rect);
    return button;
}

// The radio pictures change only the look: nothing here groups the toggles, and SelectDigits keeps
// exactly one of the two lengths checked.
PictureToggle* makeToggle(QWidget* parent, const QString& objectName, const QString& accessibleName,
                          const QRect& rect, bool radio)
{
    auto* toggle = radio ? new PictureToggle(accessibleName, parent, ArtId::RadioOn, ArtId::RadioOff)
                         : new PictureToggle(accessibleName, parent);
    toggle->setObjectName(objectName);
    toggle->setGeometry(rect);
    return toggle;
}

void setTextColor(QLineEdit* edit, const QColor& color)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, color);
    edit->setPalette(palette);
}

} // namespace

HotpSlotDialog::HotpSlotDialog(DeviceSession& session, KeyService& service,
                               std::shared_ptr<ManageDevice> device, QWidget* parent)
    : SkinnedDialog(parent), m_session(session), m_service(service), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("HOTP"));
    setFixedSize(kSize);
    // Without a parent there is no window to measure from, so the position is left alone.
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    connect(makeButton(this, QStringLiteral("returnButton"), QStringLiteral("\u00AB return"),
                       QStringLiteral("Return"), ImageButton::ColorScheme::Link, kReturnButton),
            &QAbstractButton::clicked, this, &QDialog::reject);

    makeLabel(this, QStringLiteral("secretLabel"), QStringLiteral("Secret Key"), kSecretLabel,
              kSecretLabelSize);
    m_secret = new QLineEdit(this);
    m_secret->setObjectName(QStringLiteral("secretEdit"));
    m_secret->setFrame(false);
    m_secret->setAccessibleName(QStringLiteral("Secret Key"));
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(kSecretPixelSize);
    font.setItalic(true);
    m_secret->setFont(font);
    m_secret->setGeometry(kSecretBox);
    // The edit receives its own focus events, so the dialog has to filter them to know when to
    // remove the hint.
    m_secret->installEventFilter(this);

    m_six = makeToggle(this, QStringLiteral("sixDigitsToggle"), QStringLiteral("6 Digits"), kSixDigitsToggle,
                       true);
    m_eight = makeToggle(this, QStringLiteral("eightDigitsToggle"), QStringLiteral("8 Digits"),
                         kEightDigitsToggle, true);
    // Clicking the chosen length keeps it.
    connect(m_six, &QAbstractButton::clicked, this, [this] { SelectDigits(6); });
    connect(m_eight, &QAbstractButton::clicked, this, [this] { SelectDigits(8); });
    makeLabel(this, QStringLiteral("sixDigitsLabel"), QStringLiteral("6 Digits"), kSixDigitsLabel,
              kOptionLabelSize);
    makeLabel(this, QStringLiteral("eightDigitsLabel"), QStringLiteral("8 Digits"), kEightDigitsLabel,
              kOptionLabelSize);

    m_option = makeToggle(this, QStringLiteral("autoEnterToggle"), QStringLiteral("Auto Enter"),
                          kAutoEnterToggle, false);
    // toggled also fires when code changes the state, so the setChecked(true) at the end of the
    // constructor reaches m_autoEnter through this connection and has to come after it.
    connect(m_option, &QAbstractButton::toggled, this, [this](bool on) { m_autoEnter = on; });
    makeLabel(this, QStringLiteral("autoEnterLabel"), QStringLiteral("Auto Enter"), kAutoEnterLabel,
              kOptionLabelSize);

    connect(makeButton(this, QStringLiteral("generateButton"), QStringLiteral("Generate"),
                       QStringLiteral("Generate"), ImageButton::ColorScheme::Orange, kGenerateButton),
            &QAbstractButton::clicked, this, &HotpSlotDialog::OnGenerate);
    connect(makeButton(this, QStringLiteral("writeButton"), QStringLiteral("Write"), QStringLiteral("Write"),
                       ImageButton::ColorScheme::Blue, kWriteButton),
            &QAbstractButton::clicked, this, &HotpSlotDialog::OnWrite);

    // Starting values go through the same paths as user choices, which needs both toggles and the
    // edit to exist already.
    SelectDigits(6);
    m_option->setChecked(true);
    ShowHint();
}

HotpSlotDialog::~HotpSlotDialog()
{
    // The secret the edit held is not left in memory the dialog owned.
    const WipedText text(m_secret->text());
    m_secret->clear();
}

// The hint is real text in the edit, so text() returns it like typed input. m_placeholderShown is
// what tells the two apart when the edit gains focus.
void HotpSlotDialog::ShowHint()
{
    m_placeholderShown = true;
    setTextColor(m_secret, kHintGrey);
    m_secret->setText(QString::fromLatin1(kHint));
}

// Clearing the flag keeps a later focus from erasing the text, which matters for a generated
// secret shown before the user ever entered the field.
void HotpSlotDialog::ShowTypedText(const QString& text)
{
    m_placeholderShown = false;
    setTextColor(m_secret, kLabelGrey);
    m_secret->setText(text);
}

// A click on a checkable button has already flipped it when this runs. Setting both states from
// the number repairs that: clicking 6 while 6 is chosen unchecks it, and this checks it again.
void HotpSlotDialog::SelectDigits(int digits)
{
    m_digits = digits;
    m_six->setChecked(digits == 6);
    m_eight->setChecked(digits == 8);
}

bool HotpSlotDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only the first focus empties the field, since ShowTypedText drops the flag. The event then
    // goes on to the base class, so the edit still handles its focus as usual.
    if (watched == m_secret && event->type() == QEvent::FocusIn && m_placeholderShown) {
        ShowTypedText(QString());
    }
    return SkinnedDialog::eventFilter(watched, event);
}

void HotpSlotDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(kLabelGrey);
    painter.drawLine(kSecretLineStart, kSecretLineEnd);
}

void HotpSlotDialog::closeEvent(QCloseEvent* event)
{
    // A close from outside (the key went away) ends the message first.
    if (m_openMessage) {
        m_openMessage->close();
    }
    SkinnedDialog::closeEvent(event);
}

// exec() runs a nested event loop, so closeEvent can arrive while this call waits. The pointer is
// set for just that time, because the message lives on the caller's stack and is gone soon after.
int HotpSlotDialog::ShowMessage(SkinnedDialog& message)
{
    m_openMessage = &message;
    const int result = message.exec();
    m_openMessage = nullptr;
    return result;
}

// Returns only once the user or closeEvent has ended the message, so callers must expect the
// session to have changed meanwhile.
void HotpSlotDialog::Tell(const QString& title, const QString& message, MessageIcon icon)
{
    MessageDialog box(parentWidget() != nullptr ? parentWidget() : this);
    box.SetTitle(title);
    box.SetMessage(message);
    box.SetIcon(icon);
    ShowMessage(box);
}

// work runs on the service's side and should touch only what it captured. Passing this as context
// brings both handlers back to the dialog's thread. A canceled request re-enables the dialog
// without calling answer.
template <typename Result>
void HotpSlotDialog::Request(std::function<Result(DeviceHandle)> work, std::function<void(Result)> answer)
{
    BeginRequest();
    m_service.Ask<Result>(std::move(work))
        .then(this,
              [this, answer = std::move(answer)](const Result& result) {
                  // Before the answer, which may open a message or accept the dialog and should
                  // find it enabled with no request running.
                  EndRequest();
                  answer(result);
              })
        .onCanceled(this, [this] { EndRequest(); });
}

void HotpSlotDialog::BeginRequest()
{
    m_requestRunning = true;
    // Read before disabling, because a disabled widget loses the keyboard focus.
    m_focusBeforeRequest = focusWidget();
    setEnabled(false);
}

void HotpSlotDialog::EndRequest()
{
    m_requestRunning = false;
    // Enabled first, since setFocus() has no effect on a disabled widget.
    setEnabled(true);
    if (m_focusBeforeRequest) {
        m_focusBeforeRequest->setFocus();
    }
}

// The buffer is shared by both lambdas, so it outlives whichever finishes first. A failure leaves
// the field as it was.
void HotpSlotDialog::OnGenerate()
{
    if (m_requestRunning) {
        return;
    }
    // Filled on the service's thread; wiped once shown, or when the answer is dropped.
    auto seed = std::make_shared<Wiped<char[256]>>();
    Request<int>(
        [device = m_device, seed](DeviceHandle handle) {
            int length = 0;
            return device->GenerateOtpSeed(handle, seed->value, &length);
        },
        [this, seed](int result) {
            if (result != kResultOk) {
                Tell(QStringLiteral("Generate seed"), QStringLiteral("Generate seed failed!"),
                     MessageIcon::Success);
                return;
            }
            // The text ends at the first NUL, or after 256 characters if the buffer holds none, so
            // the read stays inside it.
            const WipedText text(
                QString::fromLatin1(seed->value, int(qstrnlen(seed->value, sizeof seed->value))));
            seed->wipe();
            ShowTypedText(text.text());
        });
}

// Checks the text, asks before overwriting, then sends the secret and the options in one request.
// Leaving at an earlier step sends nothing to the key.
void HotpSlotDialog::OnWrite()
{
    if (m_requestRunning) {
        return;
    }
    // Shared with the service's thread, which wipes it as soon as the key has it.
    std::shared_ptr<HotpSecretText> secret;
    {
        const WipedText typed(m_secret->text());
        if (typed.isEmpty()) {
            return;
        }
        secret = std::make_shared<HotpSecretText>(typed.text());
    } // the typed text is gone before the questions below wait on the user
    // Tested before IsValid, which is false for such text as well and would return without this
    // explanation. "A=" gets the message; "MZ-XW" does not and is stopped by the next check.
    if (secret->DecodesToNothing()) {
        Tell(QStringLiteral("Write secret key"),
             QStringLiteral("This secret key holds no data. Please type a Base32 secret of at least two "
                            "characters."),
             MessageIcon::Warning);
        return;
    }
    // The hint itself is refused here too.
    if (!secret->IsValid()) {
        return;
    }
    // The question depends on the session's record, not on a fresh read from the key, which is why
    // OnWritten keeps that record up to date.
    if (m_session.Info().hotpConfigured == 1) {
        ConfirmDialog ask(parentWidget() != nullptr ? parentWidget() : this);
        ask.SetTitle(QStringLiteral("Warning"));
        ask.SetMessage(QStringLiteral(
            "Overwrite?\nHOTP is already configured.do you want to overwrite the existing configuration?"));
        ask.SetButtonTexts(QStringLiteral("Next"), QStringLiteral("Cancel"));
        if (ShowMessage(ask) == QDialog::Rejected) {
            return;
        }
    }
    // Remembered so that OnWritten can tell whether the key it wrote to is still the current one.
    const DeviceHandle asked = m_session.CurrentDevice();
    // The digits and the option are copied here, so the service's thread reads no member of the
    // dialog.
    Request<int>(
        [device = m_device, secret, digits = m_digits, autoEnter = m_autoEnter ? 1 : 0](DeviceHandle handle) {
            const int result = device->WriteHotpSecret(handle, secret->Data(), secret->Length(), digits);
            // Has to follow the write, because Data() points into the buffer being wiped and
            // Length() drops to 0.
            secret->Wipe();
            // The option goes to the key whatever the write returned.
            device->SetHotpOption(handle, autoEnter);
            return result;
        },
        [this, asked](int result) { OnWritten(result, asked); });
}

// A failed write leaves the dialog open with the text still in the field, so the user can try
// again.
void HotpSlotDialog::OnWritten(int result, DeviceHandle asked)
{
    if (result != kResultOk) {
        Tell(QStringLiteral("Write secret key"), QStringLiteral("Write secret key failed!"),
             MessageIcon::Warning);
        return;
    }
    Tell(QStringLiteral("Write secret key"), QStringLiteral("Write secret key successfully!"),
         MessageIcon::Success);
    // Read after the message has closed, since the key may have been swapped while it was showing.
    // The whole record is copied and one field changed, so the rest is stored back as it was.
    DeviceInfo info = m_session.Info();
    // A different handle means the result belongs to another key, and an empty path means there is
    // no record to update.
    if (m_session.CurrentDevice() == asked && info.pathLength != 0) {
        info.hotpConfigured = 1;
        m_session.SetInfo(info);
    }
    accept();
}
