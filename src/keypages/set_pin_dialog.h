// The dialog that asks for a first PIN, twice.
#pragma once

#include "keypages/pin_dialog.h"
#include "ui/wiped_text.h"

class QLineEdit;

class SetPinDialog : public PinDialog
{
    Q_OBJECT
public:
    explicit SetPinDialog(QWidget* parent);

    // The accepted PIN, after the dialog ended with OK. The caller keeps it in a WipedText.
    QString NewPin() const { return m_newPin.text(); }

protected:
    void Submit() override;

private:
    QLineEdit* m_newBox;
    QLineEdit* m_confirmBox;
    WipedText m_newPin;
};
