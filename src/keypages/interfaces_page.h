// The interfaces page: switches the key's FIDO and OATH OTP interfaces on or off.
#pragma once

#include "keypages/key_page.h"

#include <QPointer>

class ImageButton;
class PictureToggle;

class InterfacesPage : public KeyPage
{
    Q_OBJECT
public:
    // Between raising the reconfiguring flag and the switch.
    static constexpr int kHoldOffMs = 200;

    InterfacesPage(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
                   QWidget* parent);

    // Shows the key's interfaces again: choices not yet written to the key are dropped.
    void DiscardPendingChoices();
    bool FidoChoice() const;
    bool OtpChoice() const;

    void OnFinish();
    // From Finish to the switch's message: the page is disabled and refuses another.
    bool SwitchRunning() const { return m_switchRunning; }

protected:
    void showEvent(QShowEvent* event) override;
    // The toggles and the finish button stay centred in whatever width the window gives.
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void WriteSwitch(bool fido, bool otp);
    void EndSwitch();

    PictureToggle* m_fido;
    PictureToggle* m_otp;
    ImageButton* m_finish;
    QWidget* m_fidoLabel;
    QWidget* m_otpLabel;
    bool m_switchRunning = false;
    QPointer<QWidget> m_focusBeforeSwitch;
};
