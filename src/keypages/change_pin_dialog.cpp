#include "keypages/change_pin_dialog.h"

#include "ui/art/art.h"
#include "ui/widgets/image_button.h"

#include <QLineEdit>

ChangePinDialog::ChangePinDialog(QWidget* parent) : PinDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Change PIN"));
    AddBackButton(kBackId, QStringLiteral("< Back"));
    AddLabel(1042, QStringLiteral("Current PIN"), EdgeRect(20, 90, 145, 120));
    AddLabel(1036, QStringLiteral("New PIN"), EdgeRect(20, 130, 145, 160));
    AddLabel(1037, QStringLiteral("Confirm PIN"), EdgeRect(20, 175, 145, 205));
    const QString face = QStringLiteral("Tahoma");
    m_currentBox =
        AddPinBox(kCurrentPinId, QStringLiteral("Current PIN"), EdgeRect(150, 90, 350, 110), 112, face);
    m_newBox = AddPinBox(kNewPinId, QStringLiteral("New PIN"), EdgeRect(150, 130, 350, 150), 153, face);
    m_confirmBox =
        AddPinBox(kConfirmId, QStringLiteral("Confirm PIN"), EdgeRect(150, 175, 350, 195), 198, face);
    SetStatusLine(EdgeRect(172, 203, 322, 218), EdgeRect(155, 200, 173, 217));
    auto* submit = new ImageButton(this);
    SetControlId(submit, kSubmitId);
    submit->SetBitmaps(ArtId::SubmitButtonHover, ArtId::SubmitButton);
    submit->setAutoDefault(false);
    submit->setAccessibleName(QStringLiteral("Change PIN"));
    submit->setGeometry(EdgeRect(300, 280, 405, 320));
    connect(submit, &QAbstractButton::clicked, this, &ChangePinDialog::Submit);
    SubmitOnEnterFrom({m_currentBox, m_newBox, m_confirmBox, submit});
}

void ChangePinDialog::OnInitDialog()
{
    PinDialog::OnInitDialog();
    m_currentBox->setFocus();
}

void ChangePinDialog::Submit()
{
    if (!PinsWithinLimits({m_currentBox, m_newBox, m_confirmBox})) {
        return;
    }
    if (m_newBox->text() != m_confirmBox->text()) {
        ShowFailure(QStringLiteral("Change PIN failed!"));
        ClearBoxes({m_newBox, m_confirmBox});
        m_newBox->setFocus();
        return;
    }
    m_currentPin = TakeText(m_currentBox);
    m_newPin = TakeText(m_newBox);
    ClearBoxes({m_confirmBox});
    EndDialog(IDOK);
}
