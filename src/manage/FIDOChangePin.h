// The dialog that asks for the current PIN and a new one, twice.
#pragma once

#include "PinDialogBase.h"

class QLineEdit;

class FIDOChangePin : public PinDialogBase
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 113;
    static constexpr int kBackId = 1060;
    static constexpr int kSubmitId = 1061;
    static constexpr int kCurrentPinId = 1043;
    static constexpr int kNewPinId = 1038;
    static constexpr int kConfirmId = 1039;

    explicit FIDOChangePin(QWidget* parent);
    ~FIDOChangePin() override;

    // After the dialog ended with OK. The caller wipes its copies.
    QString CurrentPin() const { return m_currentPin; }
    QString NewPin() const { return m_newPin; }

protected:
    void OnInitDialog() override;
    void Submit() override;

private:
    QLineEdit* m_currentBox;
    QLineEdit* m_newBox;
    QLineEdit* m_confirmBox;
    QString m_currentPin;
    QString m_newPin;
};
