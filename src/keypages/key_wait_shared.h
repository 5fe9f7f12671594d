// What the progress dialog and its workers share. The workers hold it jointly with the
// dialog; once the dialog has ended nothing a worker does reaches the dialog or the outcome.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/pin.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class KeyWaitShared
{
public:
    using Token = std::array<std::uint8_t, kPinTokenSize>;

    // receiver lives on the dialog's thread and outlives every post made before End.
    explicit KeyWaitShared(QObject* receiver) : m_receiver(receiver) {}
    KeyWaitShared(const KeyWaitShared&) = delete;
    KeyWaitShared& operator=(const KeyWaitShared&) = delete;

    // Queues call on the receiver's thread, to run only if the dialog has not ended by then;
    // false, doing nothing, once it has ended. The receiver owns this object.
    bool Post(std::function<void()> call);
    // The outcome, recorded only while the dialog has not ended.
    void SetResult(int result);
    void SetResultAndToken(int result, const std::uint8_t* token);
    // The dialog has ended: from now on workers are cut off.
    void End();
    bool Ended() const;

    int Result() const;
    Token TokenValue() const;

    // 1 while the enrolment call runs; the poller reads it, the close mark clears it.
    std::atomic<bool> running{false};

private:
    mutable std::mutex m_lock;
    QObject* m_receiver; // null once ended
    int m_result = -1;
    Wiped<Token> m_token;
};

// A worker thread's end, as its dialog waits for it.
class WorkerEnd
{
public:
    void Finish();
    // Checks every 30 ms, at most 40 times, whether the worker has finished.
    bool WaitBriefly() const;
    bool Finished() const { return m_finished.load(); }

private:
    std::atomic<bool> m_finished{false};
};

// Starts work on a detached thread that holds shared and marks end when it returns.
std::shared_ptr<WorkerEnd> StartWorker(std::shared_ptr<KeyWaitShared> shared,
                                       std::function<void(KeyWaitShared&)> work);
