// The PIN page: sets or changes the key's FIDO2 PIN and resets the key to factory state.
#pragma once

#include "ManagePage.h"

class CButtonEx;

class FidoProcess : public ManagePage
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 104;
    static constexpr int kPinButtonId = 1015;
    static constexpr int kResetButtonId = 1016;
    // After a reset dialog ends, before its message.
    static constexpr int kAfterResetPauseMs = 50;

    FidoProcess(DeviceSession& session, std::shared_ptr<ManageDevice> device, QWidget* parent);

    // Reads pinSet from the key's record and shows the matching PIN button.
    void RefreshFromDevice();
    bool PinIsSet() const { return m_pinIsSet; }

    void OnPinButton();
    void OnResetButton();

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    // The two buttons stay centred in whatever width the window gives.
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetPinFlow();
    void ChangePinFlow();
    void ShowPinButton(bool pinSet);
    void SetPinBlocked();

    CButtonEx* m_pinButton;
    CButtonEx* m_resetButton;
    bool m_pinIsSet = false;
};
