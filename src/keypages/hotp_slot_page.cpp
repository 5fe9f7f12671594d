/*
 * Turns three controls into operations on the key's HOTP slot and keeps the session's cached
 * DeviceInfo in step with the answers. Configuring is handed to a modal HotpSlotDialog, while
 * deleting and the keypad setting go through KeyPage::Request, which runs the device call on the
 * service and brings the result back to OnDeleted or OnKeypadSet. Both requests remember the
 * handle that was current when they were made, so an answer changes the cached record only while
 * that same key is current. A handler entered while a request is running sends nothing to the key.
 */
#include "keypages/hotp_slot_page.h"

#include "device/result_codes.h"
#include "keypages/hotp_slot_dialog.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/confirm_dialog.h"
#include "ui/edge_rect.h"
#include "ui/widgets/image_button.h"

#include <QCheckBox>
#include <QPainter>

#include <algorithm>

namespace {

// Before the window is resized; then the buttons stay centred across its width and the box
// keeps its indent from them.
constexpr QRect kConfigureButton = EdgeRect(197, 132, 352, 176);
constexpr QRect kKeypadBox = EdgeRect(210, 180, 365, 210);
constexpr QRect kDeleteButton = EdgeRect(197, 240, 352, 284);
// The box's left edge less the buttons' left edge in the layout above: 210 - 197 = 13.
constexpr int kKeypadIndent = 13;

} // namespace

HotpSlotPage::HotpSlotPage(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
                           QWidget* parent)
    : KeyPage(session, &service, std::move(device), parent)
{
    m_configure = new ImageButton(this);
    m_configure->setObjectName(QStringLiteral("configureButton"));
    m_configure->setAccessibleName(QStringLiteral("Configure HOTP"));
    m_configure->setGeometry(kConfigureButton);
    connect(m_configure, &QAbstractButton::clicked, this, &HotpSlotPage::OnConfigure);
    m_keypad = new QCheckBox(QStringLiteral("Use numeric keypad"), this);
    m_keypad->setObjectName(QStringLiteral("keypadCheckBox"));
    m_keypad->setAccessibleName(QStringLiteral("Use numeric keypad"));
    m_keypad->setStyleSheet(QStringLiteral("QCheckBox { color: rgb(42,152,213); background: white; }"));
    m_keypad->setGeometry(kKeypadBox);
    connect(m_keypad, &QAbstractButton::clicked, this, &HotpSlotPage::OnKeypadClicked);
    m_delete = new ImageButton(this);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setAccessibleName(QStringLiteral("Delete HOTP configuration"));
    m_delete->setGeometry(kDeleteButton);
    connect(m_delete, &QAbstractButton::clicked, this, &HotpSlotPage::OnDelete);
    // The buttons get their pictures only through this call, so it is needed here even if no key
    // is attached yet.
    OnKeyArrived();
}

void HotpSlotPage::RefreshFromDevice()
{
    m_configure->SetBitmaps(ArtId::HotpConfigureButtonHover, ArtId::HotpConfigureButton);
    m_delete->SetBitmaps(ArtId::HotpDeleteButtonHover, ArtId::HotpDeleteButton);
    m_configure->update();
    m_delete->update();
    m_delete->setEnabled(Session().Info().hotpConfigured != 0);
}

void HotpSlotPage::OnKeyArrived()
{
    RefreshFromDevice();
    // setChecked does not emit clicked, so showing the key's setting never sends it back to the
    // key through OnKeypadClicked.
    m_keypad->setChecked(Session().Info().numericKeypad == 1);
}

void HotpSlotPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void HotpSlotPage::resizeEvent(QResizeEvent* event)
{
    KeyPage::resizeEvent(event);
    // For a button 155 wide in a page 455 wide this gives (455 - 155) / 2 = 150, and the box lands
    // at 163. In a page narrower than the button the result is held at 0, so the left edge stays
    // visible.
    const int left = std::max(0, (width() - m_configure->width()) / 2);
    m_configure->move(left, m_configure->y());
    m_delete->move(left, m_delete->y());
    m_keypad->move(left + kKeypadIndent, m_keypad->y());
}

// Changes one field of a copy and stores the copy back, so the rest of the record survives. A
// record without a path is left untouched.
void HotpSlotPage::SetHotpConfigured(bool configured)
{
    DeviceInfo info = Session().Info();
    if (info.pathLength != 0) {
        info.hotpConfigured = configured ? 1 : 0;
        Session().SetInfo(info);
    }
}

void HotpSlotPage::OnConfigure()
{
    if (RequestRunning()) {
        return;
    }
    {
        HotpSlotDialog dialog(Session(), Service(), Device(), this);
        RunDialog(dialog);
    }
    // The dialog's result is not used. The button follows the session's record, read only after
    // the dialog has closed.
    m_delete->setEnabled(Session().Info().hotpConfigured == 1);
}

void HotpSlotPage::OnDelete()
{
    // The record is checked here too, because this method is public and can be called without the
    // button, whose enabled state would otherwise be the only guard.
    if (RequestRunning() || Session().Info().hotpConfigured != 1) {
        return;
    }
    {
        ConfirmDialog ask(this);
        ask.SetTitle(QStringLiteral("Delete config"));
        ask.SetMessage(QStringLiteral("Warning!\nDelete the secret key of OATH HOTP? This will permanently "
                                      "delete the configuration."));
        if (RunDialog(ask) != QDialog::Accepted) {
            return;
        }
    }
    // Read after the question has been answered, since the event loop ran while it was open.
    // OnDeleted compares it with the handle current at that time.
    const DeviceHandle asked = Session().CurrentDevice();
    // The work holds its own reference to the device operations, so they outlive the page if it
    // goes while the request runs.
    Request<int>([device = Device()](DeviceHandle handle) { return device->DeleteHotpSecret(handle); },
                 [this, asked](int result) { OnDeleted(result, asked); });
}

void HotpSlotPage::OnDeleted(int result, DeviceHandle asked)
{
    if (result != kResultOk) {
        return;
    }
    ShowMessage(QStringLiteral("Delete config"), QStringLiteral("Delete secret key successfully!"),
                MessageIcon::Success);
    // Compared only after the message has closed: its modal loop lets a key be removed or
    // exchanged while the user reads it.
    if (Session().CurrentDevice() == asked) {
        SetHotpConfigured(false);
        m_delete->setEnabled(false);
    }
}

// Qt has already flipped the box when clicked arrives, so ticked is the state the user wants, not
// the one the key has.
void HotpSlotPage::OnKeypadClicked(bool ticked)
{
    if (RequestRunning()) {
        m_keypad->setChecked(!ticked); // refused: the box keeps showing what the key has
        return;
    }
    const int newState = ticked ? 1 : 0;
    const DeviceHandle asked = Session().CurrentDevice();
    Request<int>([device = Device(),
                  newState](DeviceHandle handle) { return device->SetNumericKeypad(handle, newState); },
                 [this, newState, asked](int result) { OnKeypadSet(result, newState, asked); });
}

void HotpSlotPage::OnKeypadSet(int result, int newState, DeviceHandle asked)
{
    // Another key's record and box are not this answer's.
    const bool sameKey = Session().CurrentDevice() == asked;
    // On success the box is left alone, as the click already put it in the new state; only the
    // record has to catch up.
    if (result == kResultOk) {
        DeviceInfo info = Session().Info();
        if (sameKey && info.pathLength != 0) {
            info.numericKeypad = std::uint8_t(newState);
            Session().SetInfo(info);
        }
        ShowMessage(QStringLiteral("Use numeric keypad"), QStringLiteral("Set successfully!"),
                    MessageIcon::Success);
        return;
    }
    ShowMessage(QStringLiteral("Warning!"), QStringLiteral("This function cannot be supported!"),
                MessageIcon::Warning);
    if (sameKey) {
        m_keypad->setChecked(false);
    }
}
