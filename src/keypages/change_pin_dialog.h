// The dialog that asks for the current PIN and a new one, twice.
#pragma once

#include "keypages/pin_dialog.h"
#include "ui/wiped_text.h"

class QLineEdit;

class ChangePinDialog : public PinDialog
{
    Q_OBJECT
public:
    explicit ChangePinDialog(QWidget* parent);

    // After the dialog ended with OK. The caller keeps them in WipedTexts.
    QString CurrentPin() const { return m_currentPin.text(); }
    QString NewPin() const { return m_newPin.text(); }

protected:
    void Submit() override;

private:
    QLineEdit* m_currentBox;
    QLineEdit* m_newBox;
    QLineEdit* m_confirmBox;
    WipedText m_currentPin;
    WipedText m_newPin;
};
