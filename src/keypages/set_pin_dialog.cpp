/*
 * Builds a form with two password boxes and ends with OK once both hold the same PIN within the
 * length rules. A click on the button and Enter both lead to Submit, which either refuses and
 * leaves the dialog open or moves the PIN into m_newPin and accepts. The caller reads it through
 * NewPin after that.
 */
#include "keypages/set_pin_dialog.h"

#include "ui/edge_rect.h"
#include "ui/widgets/image_button.h"

#include <QLineEdit>

namespace {

constexpr QRect kNewPinLabel = EdgeRect(20, 110, 140, 150);
constexpr QRect kConfirmPinLabel = EdgeRect(20, 155, 140, 195);
constexpr QRect kNewPinBox = EdgeRect(150, 110, 350, 130);
constexpr int kNewPinUnderline = 135;
constexpr QRect kConfirmPinBox = EdgeRect(150, 155, 350, 175);
constexpr int kConfirmPinUnderline = 180;
constexpr QRect kStatus = EdgeRect(175, 185, 295, 205);
constexpr QRect kFailureMark = EdgeRect(155, 182, 173, 199);
constexpr QRect kSubmitButton = EdgeRect(300, 280, 405, 320);

} // namespace

SetPinDialog::SetPinDialog(QWidget* parent) : PinDialog(parent)
{
    setWindowTitle(QStringLiteral("Set PIN"));
    AddBackButton(QStringLiteral("\u00AB return"));
    AddLabel(QStringLiteral("newPinLabel"), QStringLiteral("New PIN"), kNewPinLabel);
    AddLabel(QStringLiteral("confirmPinLabel"), QStringLiteral("Confirm PIN"), kConfirmPinLabel);
    const QString face = QStringLiteral("Microsoft YaHei");
    m_newBox = AddPinBox(QStringLiteral("newPinEdit"), QStringLiteral("New PIN"), kNewPinBox,
                         kNewPinUnderline, face);
    m_confirmBox = AddPinBox(QStringLiteral("confirmPinEdit"), QStringLiteral("Confirm PIN"), kConfirmPinBox,
                             kConfirmPinUnderline, face);
    SetStatusLine(kStatus, kFailureMark);
    auto* submit = new ImageButton(QStringLiteral("Set PIN"), this);
    submit->setObjectName(QStringLiteral("submitButton"));
    submit->SetScheme(ImageButton::ColorScheme::Blue);
    // Keeps Qt from treating this as the dialog's automatic default button, so Enter goes by the
    // list given to SubmitOnEnterFrom.
    submit->setAutoDefault(false);
    submit->setAccessibleName(QStringLiteral("Set PIN"));
    submit->setGeometry(kSubmitButton);
    connect(submit, &QAbstractButton::clicked, this, &SetPinDialog::Submit);
    SubmitOnEnterFrom({m_newBox, m_confirmBox, submit});
    m_newBox->setFocus();
}

void SetPinDialog::Submit()
{
    if (!PinsWithinLimits({m_newBox, m_confirmBox})) {
        return;
    }
    if (m_newBox->text() != m_confirmBox->text()) {
        ShowFailure(QStringLiteral("Set PIN failed!"));
        // Both boxes are emptied, since nothing tells which of the two was mistyped.
        ClearBoxes({m_newBox, m_confirmBox});
        m_newBox->setFocus();
        return;
    }
    // The PIN has to be in m_newPin before accept() returns control to the caller. The
    // confirmation is cleared too, so no second copy stays in its box.
    m_newPin = TakeText(m_newBox);
    ClearBoxes({m_confirmBox});
    accept();
}
