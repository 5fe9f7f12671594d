#include "keypages/set_pin_dialog.h"

#include "ui/widgets/image_button.h"

#include <QLineEdit>

SetPinDialog::SetPinDialog(QWidget* parent) : PinDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Set PIN"));
    AddBackButton(kBackId, QStringLiteral("\u00AB return"));
    AddLabel(1036, QStringLiteral("New PIN"), EdgeRect(20, 110, 140, 150));
    AddLabel(1037, QStringLiteral("Confirm PIN"), EdgeRect(20, 155, 140, 195));
    const QString face = QStringLiteral("Microsoft YaHei");
    m_newBox = AddPinBox(kNewPinId, QStringLiteral("New PIN"), EdgeRect(150, 110, 350, 130), 135, face);
    m_confirmBox =
        AddPinBox(kConfirmId, QStringLiteral("Confirm PIN"), EdgeRect(150, 155, 350, 175), 180, face);
    SetStatusLine(EdgeRect(175, 185, 295, 205), EdgeRect(155, 182, 173, 199));
    auto* submit = new ImageButton(QStringLiteral("Set PIN"), this);
    SetControlId(submit, kSubmitId);
    submit->SetScheme(0);
    submit->setAutoDefault(false);
    submit->setAccessibleName(QStringLiteral("Set PIN"));
    submit->setGeometry(EdgeRect(300, 280, 405, 320));
    connect(submit, &QAbstractButton::clicked, this, &SetPinDialog::Submit);
    SubmitOnEnterFrom({m_newBox, m_confirmBox, submit});
}

void SetPinDialog::OnInitDialog()
{
    PinDialog::OnInitDialog();
    m_newBox->setFocus();
}

void SetPinDialog::Submit()
{
    if (!PinsWithinLimits({m_newBox, m_confirmBox})) {
        return;
    }
    if (m_newBox->text() != m_confirmBox->text()) {
        ShowFailure(QStringLiteral("Set PIN failed!"));
        ClearBoxes({m_newBox, m_confirmBox});
        m_newBox->setFocus();
        return;
    }
    m_newPin = TakeText(m_newBox);
    ClearBoxes({m_confirmBox});
    EndDialog(IDOK);
}
