/*
 * Lays out three PIN boxes and hands the current and new PIN to the caller once the entries pass
 * the checks. The button and the Enter key both lead to Submit, which either leaves the dialog
 * open for another try or stores the two PINs and accepts. The caller reads them through
 * CurrentPin and NewPin after that.
 */
#include "keypages/change_pin_dialog.h"

#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/image_button.h"

#include <QLineEdit>

namespace {

constexpr QRect kCurrentPinLabel = EdgeRect(20, 90, 145, 120);
constexpr QRect kNewPinLabel = EdgeRect(20, 130, 145, 160);
constexpr QRect kConfirmPinLabel = EdgeRect(20, 175, 145, 205);
constexpr QRect kCurrentPinBox = EdgeRect(150, 90, 350, 110);
// An underline lies 2 or 3 pixels below its box: 112 under a bottom edge of 110 here, 153 under
// 150 for the new PIN.
constexpr int kCurrentPinUnderline = 112;
constexpr QRect kNewPinBox = EdgeRect(150, 130, 350, 150);
constexpr int kNewPinUnderline = 153;
constexpr QRect kConfirmPinBox = EdgeRect(150, 175, 350, 195);
constexpr int kConfirmPinUnderline = 198;
constexpr QRect kStatus = EdgeRect(172, 203, 322, 218);
constexpr QRect kFailureMark = EdgeRect(155, 200, 173, 217);
constexpr QRect kSubmitButton = EdgeRect(300, 280, 405, 320);

} // namespace

ChangePinDialog::ChangePinDialog(QWidget* parent) : PinDialog(parent)
{
    setWindowTitle(QStringLiteral("Change PIN"));
    AddBackButton(QStringLiteral("< Back"));
    AddLabel(QStringLiteral("currentPinLabel"), QStringLiteral("Current PIN"), kCurrentPinLabel);
    AddLabel(QStringLiteral("newPinLabel"), QStringLiteral("New PIN"), kNewPinLabel);
    AddLabel(QStringLiteral("confirmPinLabel"), QStringLiteral("Confirm PIN"), kConfirmPinLabel);
    const QString face = QStringLiteral("Tahoma");
    m_currentBox = AddPinBox(QStringLiteral("currentPinEdit"), QStringLiteral("Current PIN"), kCurrentPinBox,
                             kCurrentPinUnderline, face);
    m_newBox = AddPinBox(QStringLiteral("newPinEdit"), QStringLiteral("New PIN"), kNewPinBox,
                         kNewPinUnderline, face);
    m_confirmBox = AddPinBox(QStringLiteral("confirmPinEdit"), QStringLiteral("Confirm PIN"), kConfirmPinBox,
                             kConfirmPinUnderline, face);
    SetStatusLine(kStatus, kFailureMark);
    auto* submit = new ImageButton(this);
    submit->setObjectName(QStringLiteral("submitButton"));
    submit->SetBitmaps(ArtId::SubmitButtonHover, ArtId::SubmitButton);
    // A QDialog presses an auto-default button on Enter by itself; with this off, Enter is left to
    // SubmitOnEnterFrom.
    submit->setAutoDefault(false);
    // The button shows only bitmaps, so screen readers need this text.
    submit->setAccessibleName(QStringLiteral("Change PIN"));
    submit->setGeometry(kSubmitButton);
    connect(submit, &QAbstractButton::clicked, this, &ChangePinDialog::Submit);
    SubmitOnEnterFrom({m_currentBox, m_newBox, m_confirmBox, submit});
    m_currentBox->setFocus();
}

void ChangePinDialog::Submit()
{
    if (!PinsWithinLimits({m_currentBox, m_newBox, m_confirmBox})) {
        return;
    }
    // The limits were checked first, so a mismatch is reported only for entries of valid length.
    // The current PIN stays typed, and only the two boxes that disagree are emptied.
    if (m_newBox->text() != m_confirmBox->text()) {
        ShowFailure(QStringLiteral("Change PIN failed!"));
        ClearBoxes({m_newBox, m_confirmBox});
        m_newBox->setFocus();
        return;
    }
    // Both PINs must be stored before accept(), as the caller reads them once the dialog has
    // ended.
    m_currentPin = TakeText(m_currentBox);
    m_newPin = TakeText(m_newBox);
    ClearBoxes({m_confirmBox});
    accept();
}
