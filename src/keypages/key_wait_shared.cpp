/*
 * Keeps a worker thread and its dialog apart once the dialog has ended. Posting calls and
 * recording results take the same lock and first test m_receiver, which End sets to null, so a
 * late worker is turned away. WorkerEnd is a separate flag that StartWorker's thread sets after
 * its work returns.
 */
#include "keypages/key_wait_shared.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kWaitStepMs = 30;
// With kWaitStepMs this bounds the sleeping at 40 x 30 = 1200 ms, plus whatever the scheduler
// adds.
constexpr int kWaitSteps = 40;

} // namespace

bool KeyWaitShared::Post(std::function<void()> call)
{
    // Under the lock, so that End cannot slip in between the test and the post.
    std::lock_guard lock(m_lock);
    if (m_receiver == nullptr) {
        return false;
    }
    // A call queued before End is dropped when it comes up after it.
    QMetaObject::invokeMethod(
        m_receiver,
        [this, call = std::move(call)] {
            // Ended takes the lock again; a direct call instead of a queued one would lock the
            // same std::mutex twice inside Post and deadlock.
            if (!Ended()) {
                call();
            }
        },
        Qt::QueuedConnection);
    return true;
}

void KeyWaitShared::SetResult(int result)
{
    std::lock_guard lock(m_lock);
    if (m_receiver != nullptr) {
        m_result = result;
    }
}

void KeyWaitShared::SetResultAndToken(int result, const std::uint8_t* token)
{
    std::lock_guard lock(m_lock);
    if (m_receiver != nullptr) {
        m_result = result;
        std::copy(token, token + kPinTokenSize, m_token.value.begin());
    }
}

void KeyWaitShared::End()
{
    std::lock_guard lock(m_lock);
    m_receiver = nullptr;
}

bool KeyWaitShared::Ended() const
{
    std::lock_guard lock(m_lock);
    return m_receiver == nullptr;
}

int KeyWaitShared::Result() const
{
    std::lock_guard lock(m_lock);
    return m_result;
}

KeyWaitShared::Token KeyWaitShared::TokenValue() const
{
    std::lock_guard lock(m_lock);
    return m_token.value;
}

void WorkerEnd::Finish()
{
    m_finished.store(true);
}

bool WorkerEnd::WaitBriefly() const
{
    for (int step = 0; step < kWaitSteps && !m_finished.load(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }
    // Read once more, since the worker may have finished during the last sleep; false means it is
    // still running.
    return m_finished.load();
}

std::shared_ptr<WorkerEnd> StartWorker(std::shared_ptr<KeyWaitShared> shared,
                                       std::function<void(KeyWaitShared&)> work)
{
    auto end = std::make_shared<WorkerEnd>();
    std::thread([shared = std::move(shared), work = std::move(work), end] {
        work(*shared);
        end->Finish();
    }).detach();
    return end;
}
