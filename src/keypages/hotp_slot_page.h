// The HOTP slot page: writes the slot's secret, deletes it, and chooses whether the key types
// its code with the numeric keypad.
#pragma once

#include "keypages/key_page.h"

class ImageButton;
class QCheckBox;

class HotpSlotPage : public KeyPage
{
    Q_OBJECT
public:
    HotpSlotPage(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
                 QWidget* parent);

    // Shows the buttons for the key's slot state.
    void RefreshFromDevice();
    // A key arrived: the buttons and the keypad box show its settings.
    void OnKeyArrived();

    void OnConfigure();
    void OnDelete();
    void OnKeypadClicked(bool ticked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetHotpConfigured(bool configured);
    void OnDeleted(int result, DeviceHandle asked);
    void OnKeypadSet(int result, int newState, DeviceHandle asked);

    ImageButton* m_configure;
    ImageButton* m_delete;
    QCheckBox* m_keypad;
};
