// The PIN page: sets or changes the key's FIDO2 PIN and resets the key to factory state.
#pragma once

#include "keypages/key_page.h"

#include <deque>

class ImageButton;
enum class KeyWaitMode;

class PinPage : public KeyPage
{
    Q_OBJECT
public:
    // After a reset dialog ends, before its message.
    static constexpr int kAfterResetPauseMs = 50;

    PinPage(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
            QWidget* parent);

    // Reads pinSet from the key's record and shows the matching PIN button.
    void RefreshFromDevice();
    bool PinIsSet() const { return m_pinIsSet; }

    void OnPinButton();
    void OnResetButton();
    // From a PIN button's or reset's first request to its last message: another is refused.
    bool OperationRunning() const { return RequestRunning() || m_resetEnding; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The two buttons stay centred in whatever width the window gives.
    void resizeEvent(QResizeEvent* event) override;

private:
    // A Set PIN or reset whose progress dialog was closed while the key still worked on it.
    struct LateOutcome
    {
        KeyWaitMode mode;
        int result;
        DeviceHandle asked;
    };

    // A button's flow runs from its first dialog to its last message; what the key answers
    // late waits for its end.
    void BeginFlow() { m_flowRunning = true; }
    void EndFlow();
    void OnLateAnswer(const LateOutcome& late);
    // Reads the key's record again and says whether the operation happened after all.
    void ReportLateOutcome(const LateOutcome& late);
    void SetPinFlow();
    void ChangePinFlow();
    void OnPinSet(int result, DeviceHandle asked);
    void OnPinChanged(int result, DeviceHandle asked);
    void OnResetEnded(int result);
    void ReadInfoAfterReset();
    // Keeps what a read after a reset gave (or, when it failed, the record without what the
    // reset took) and shows the Set PIN button.
    void StoreAfterReset(DeviceInfo info);
    void ShowPinButton(bool pinSet);
    void SetPinBlocked();

    ImageButton* m_pinButton;
    ImageButton* m_resetButton;
    bool m_pinIsSet = false;
    bool m_resetEnding = false; // the pause after the reset's dialog, before its message
    bool m_flowRunning = false;
    std::deque<LateOutcome> m_lateOutcomes; // answered late, to report once no flow runs
};
