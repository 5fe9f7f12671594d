// The modal progress dialog shown while a device operation waits for the user at the key:
// a finger on the sensor or a press of the button. Once shown it asks the key service for the
// operation, follows its progress, shows the outcome and ends; the caller reads the outcome
// once the dialog has ended.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/device_handle.h"
#include "device/pin.h"
#include "keypages/manage_device.h"
#include "ui/skinned_dialog.h"
#include "ui/wiped_text.h"

#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

class CloseMark;
class ColorLabel;
class DeviceSession;
class KeyPage;
class KeyService;

// The PIN/UV token a verification gives: what the key wants with a fingerprint change.
using UserToken = std::array<std::uint8_t, kPinTokenSize>;

// A token on its way between the GUI thread and a request on the service's thread: under a
// lock of its own, and wiped when it goes, so that no copy of it is left behind.
class SharedToken
{
public:
    SharedToken() = default;
    explicit SharedToken(const UserToken& token) { m_token.value = token; }
    SharedToken(const SharedToken&) = delete;
    SharedToken& operator=(const SharedToken&) = delete;

    void Set(const std::uint8_t* token);
    void CopyTo(UserToken& out) const;
    // For the device call that reads it: the caller holds its own wiped copy meanwhile.
    void CopyTo(std::uint8_t* out) const;
    void Wipe();

private:
    mutable std::mutex m_lock;
    Wiped<UserToken> m_token;
};

enum class KeyWaitMode
{
    Verify = 1,
    Enroll = 2,
    Reset = 4,
    SetPin = 5,
};

// What the operation reports to the dialog.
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
    // How long the last prompt stays on show before the dialog closes.
    static constexpr int kResultShownMs = 1500;

    // text: Enroll mode the new fingerprint's name; SetPin mode the new PIN (wiped once the
    // request has its own copy); empty otherwise. The owner gives the key's session, service
    // and device, and is the parent.
    KeyWaitDialog(KeyWaitMode mode, std::uint8_t slot, const QString& text, KeyPage& owner);
    ~KeyWaitDialog() override;

    // Enroll mode: the verification token (all zero: none), before the dialog is shown.
    void SetToken(const std::uint8_t* token);
    // Before the dialog is shown: late gets the key's result, on the owner, when the dialog
    // ended while its operation ran at the key and the key answered afterwards (the dialog
    // may be gone by then). For the operations that go on at the key: Reset and SetPin.
    void SetLateAnswer(std::function<void(int result)> late) { m_late = std::move(late); }
    // The dialog ended while its operation ran at the key: its answer goes to the late answer.
    bool EndedWhileAtKey() const { return m_endedAtKey; }

    KeyWaitMode Mode() const { return m_mode; }
    // -1 until the key's answer gave an outcome before the dialog ended.
    int Result() const { return m_result; }
    // Verify mode: the token of a recognised finger.
    UserToken Token() const { return m_token.value; }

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
    struct Answer
    {
        int result = 0;
        int retries = 0;
        bool ran = false; // the operation reached the key
    };

    void Start();
    void StartVerify();
    void StartEnroll();
    void StartReset();
    void StartSetPin();
    // Asks the service for work; its answer reaches OnAnswer unless the dialog ended first.
    void Ask(std::function<Answer(DeviceHandle, std::stop_token)> work);
    void OnAnswer(const Answer& answer);
    void OnEnrollProgress(int count);
    void ShowOutcomeThenEnd();
    void OnCloseMark();
    // Ends the dialog; nothing the key answers afterwards reaches it.
    void Finish();

    KeyWaitMode m_mode;
    std::uint8_t m_slot;
    WipedText m_text;
    Wiped<UserToken> m_inputToken;
    KeyPage& m_owner;
    DeviceSession& m_session;
    KeyService& m_service;
    std::shared_ptr<ManageDevice> m_device;
    // What the request and the dialog share: whether the operation is at the key and which
    // key, and whether the dialog has ended (a request whose turn comes later does nothing).
    struct Turn
    {
        std::mutex lock;
        bool running = false;
        bool started = false; // stays once the operation has reached the key
        DeviceHandle key = kNoDevice;
        bool dropped = false;
    };
    std::shared_ptr<Turn> m_turn;
    // Verify mode: where the request leaves the token, shared so that no copy stays unwiped.
    std::shared_ptr<SharedToken> m_answerToken;
    int m_result = -1;
    Wiped<UserToken> m_token;
    bool m_started = false;
    bool m_waiting = false; // asked, not answered yet
    bool m_ended = false;
    bool m_endedAtKey = false;
    std::function<void(int)> m_late;
    QTimer m_outcomeShown;
    int m_image;
    ColorLabel* m_caption;
    ColorLabel* m_prompt;
    CloseMark* m_closeMark;
};
