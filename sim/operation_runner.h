// Runs the key's requests one at a time on a worker thread, so that the transports stay
// responsive (keepalives, status reports, cancel) while a request waits for the user.
#pragma once

#include "sim/bytes.h"
#include "sim/operation.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

class OperationRunner
{
public:
    using Job = std::function<Bytes(Operation&)>;
    using Deliver = std::function<void(Bytes reply)>;

    OperationRunner() = default;
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;
    ~OperationRunner();

    // Starts the job unless another one runs (then false and nothing happens). Returns
    // once the job is done or waits for the user. deliver gets the reply; by then the
    // key counts as free again, so a reply is never followed by a spurious "busy".
    bool tryStart(Job job, Deliver deliver, std::function<void(std::uint8_t)> tick = {});

    // Runs on the worker after every job, before its reply is delivered (the key saves
    // its state there, so that a reply never announces a change that could still be lost).
    void setAfterJob(std::function<void()> afterJob);

    bool busy() const;
    // Busy, or handing its reply over: the key may still have something to say.
    bool active() const;
    // The status byte of the running request (processing, waiting for the user, progress).
    std::uint8_t currentStatus() const;
    // Cancels the running request (if any) without waiting for it.
    void cancelCurrent();
    // Cancels the running request and waits until its thread has ended.
    void cancelAndJoin();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Operation> m_current;
    bool m_running = false;
    bool m_delivering = false;
    std::function<void()> m_afterJob;
    std::thread m_thread;
};

} // namespace sim
