// The dialog that asks for a first PIN, twice.
#pragma once

#include "keypages/pin_dialog.h"
#include "ui/wiped_text.h"

class QLineEdit;

class SetPinDialog : public PinDialog
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 109;
    static constexpr int kBackId = 1034;
    static constexpr int kSubmitId = 1035;
    static constexpr int kNewPinId = 1038;
    static constexpr int kConfirmId = 1039;

    explicit SetPinDialog(QWidget* parent);

    // The accepted PIN, after the dialog ended with OK. The caller keeps it in a WipedText.
    QString NewPin() const { return m_newPin.text(); }

protected:
    void OnInitDialog() override;
    void Submit() override;

private:
    QLineEdit* m_newBox;
    QLineEdit* m_confirmBox;
    WipedText m_newPin;
};
