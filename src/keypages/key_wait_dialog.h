// The modal progress dialog shown while a device operation waits for the user at the key:
// a finger on the sensor or a press of the button. Its workers run the operation and report
// progress; the caller reads the outcome once the dialog has ended.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/device_info.h"
#include "keypages/key_wait_shared.h"
#include "keypages/manage_device.h"
#include "ui/skinned_dialog.h"
#include "ui/wiped_text.h"

#include <memory>
#include <vector>

class CloseMark;
class ColorLabel;
class DeviceSession;

enum class KeyWaitMode
{
    Verify = 1,
    Enroll = 2,
    Reset = 4,
    SetPin = 5,
};

// What a worker reports to the dialog.
enum class KeyWaitStatus
{
    Done,
    Progress, // Verify: not recognised, count the tries left; Enroll: count the samples taken
    TimedOut,
    Failed,
};

class KeyWaitDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    // How long a worker leaves its last prompt on show before it closes the dialog.
    static constexpr int kResultShownMs = 1500;

    // text: Enroll mode the new fingerprint's name; SetPin mode the new PIN (wiped once the
    // worker has its own copy); empty otherwise.
    KeyWaitDialog(KeyWaitMode mode, std::uint8_t slot, const QString& text, DeviceSession& session,
                  std::shared_ptr<ManageDevice> device, QWidget* parent);
    ~KeyWaitDialog() override;

    // Enroll mode: the verification token (all zero: none), before the dialog is shown.
    void SetToken(const std::uint8_t* token);

    KeyWaitMode Mode() const { return m_mode; }
    // -1 until a worker recorded an outcome before the dialog ended.
    int Result() const { return m_shared->Result(); }
    // Verify mode: the token of a recognised finger.
    KeyWaitShared::Token Token() const { return m_shared->TokenValue(); }

    QString Caption() const;
    QString Prompt() const;
    int Image() const { return m_image; }

    void OnStatus(KeyWaitStatus status, int count);

signals:
    // The prompt line changed (also read out by screen readers through its name).
    void promptChanged(const QString& prompt);

protected:
    bool IsDragArea(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartWorkers();
    void OnCloseMark();
    void CloseFromWorker();
    // Ends the dialog and cuts the workers off.
    void Finish();

    std::function<void(KeyWaitShared&)> VerifyWork();
    std::function<void(KeyWaitShared&)> EnrollWork();
    std::function<void(KeyWaitShared&)> PollWork();
    std::function<void(KeyWaitShared&)> ResetWork();
    std::function<void(KeyWaitShared&)> SetPinWork();

    KeyWaitMode m_mode;
    std::uint8_t m_slot;
    WipedText m_text;
    Wiped<KeyWaitShared::Token> m_inputToken;
    DeviceSession& m_session;
    std::shared_ptr<ManageDevice> m_device;
    std::shared_ptr<KeyWaitShared> m_shared;
    std::vector<std::shared_ptr<WorkerEnd>> m_workers; // in start order
    bool m_started = false;
    int m_image;
    ColorLabel* m_caption;
    ColorLabel* m_prompt;
    CloseMark* m_closeMark;
};
