// The dialog that asks for a first PIN, twice.
#pragma once

#include "PinDialogBase.h"

class QLineEdit;

class FIDOSetPin : public PinDialogBase
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 109;
    static constexpr int kBackId = 1034;
    static constexpr int kSubmitId = 1035;
    static constexpr int kNewPinId = 1038;
    static constexpr int kConfirmId = 1039;

    explicit FIDOSetPin(QWidget* parent);
    ~FIDOSetPin() override;

    // The accepted PIN, after the dialog ended with OK. The caller wipes its copy.
    QString NewPin() const { return m_newPin; }

protected:
    void OnInitDialog() override;
    void Submit() override;

private:
    QLineEdit* m_newBox;
    QLineEdit* m_confirmBox;
    QString m_newPin;
};
