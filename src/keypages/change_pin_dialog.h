// The dialog that asks for the current PIN and a new one, twice.
#pragma once

#include "keypages/pin_dialog.h"
#include "ui/wiped_text.h"

class QLineEdit;

class ChangePinDialog : public PinDialog
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 113;
    static constexpr int kBackId = 1060;
    static constexpr int kSubmitId = 1061;
    static constexpr int kCurrentPinId = 1043;
    static constexpr int kNewPinId = 1038;
    static constexpr int kConfirmId = 1039;

    explicit ChangePinDialog(QWidget* parent);

    // After the dialog ended with OK. The caller keeps them in WipedTexts.
    QString CurrentPin() const { return m_currentPin.text(); }
    QString NewPin() const { return m_newPin.text(); }

protected:
    void OnInitDialog() override;
    void Submit() override;

private:
    QLineEdit* m_currentBox;
    QLineEdit* m_newBox;
    QLineEdit* m_confirmBox;
    WipedText m_currentPin;
    WipedText m_newPin;
};
