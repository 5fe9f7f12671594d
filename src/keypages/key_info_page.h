// The key-information page: the attached key's model, picture, firmware and serial number,
// or a request to insert a key.
#pragma once

#include "keypages/key_page.h"

class AutoTypeState;
class ColorLabel;

class KeyInfoPage : public KeyPage
{
    Q_OBJECT
public:
    KeyInfoPage(DeviceSession& session, AutoTypeState& autoType, QWidget* parent);

    // On a key's arrival: fills the labels and the picture, then ShowPresence.
    void RefreshFromDevice();
    // Key view or no-key view; the no-key view also leaves the hotkey nothing to type.
    void ShowPresence();

    bool Present() const { return m_present; }
    int Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Picture beside the labels where the window is wide enough, above them where it is not.
    void resizeEvent(QResizeEvent* event) override;

private:
    AutoTypeState& m_autoType;
    bool m_present = false;
    int m_picture;
    QWidget* m_pictureArea;
    ColorLabel* m_model;
    ColorLabel* m_firmware;
    ColorLabel* m_serial;
    ColorLabel* m_noKey;
};
