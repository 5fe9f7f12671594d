// The key's single request worker.
#include "sim/operation_runner.h"

namespace sim {

// Gives each request its own thread and Operation, and admits one job at a time through m_running.
// The worker runs the job, the after-job hook and the delivery in that order, without holding
// m_mutex, so that cancel and status calls get through meanwhile.
OperationRunner::~OperationRunner()
{
    cancelAndJoin();
}

bool OperationRunner::tryStart(Job job, Deliver deliver, std::function<void(std::uint8_t)> tick)
{
    std::shared_ptr<Operation> operation = std::make_shared<Operation>(std::move(tick));
    std::thread finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_running) {
            return false;
        }
        // Moved out first, because assigning to a std::thread that is still joinable ends the
        // program.
        finished = std::move(m_thread);
        m_running = true;
        m_current = operation;
        // Started under the lock, so that no other start can slip in between.
        m_thread = std::thread([this, operation, job = std::move(job), deliver = std::move(deliver)] {
            Bytes reply = job(*operation);
            if (m_afterJob) {
                m_afterJob();
            }
            {
                // Both flags change under one lock, so active() sees no gap between running and
                // delivering.
                std::lock_guard workerLock(m_mutex);
                m_running = false;
                m_delivering = true;
                m_current.reset();
            }
            deliver(std::move(reply));
            {
                std::lock_guard workerLock(m_mutex);
                m_delivering = false;
            }
            // Set after the delivery, so when a job never waits for the user, tryStart returns
            // with its reply already handed over.
            operation->setPhase(Operation::Phase::Done);
        });
    }
    // Joined without the lock, which the old worker may still need to clear m_delivering.
    if (finished.joinable()) {
        finished.join(); // the previous request's thread, at most a few statements from its end
    }
    operation->waitUntilSettled();
    return true;
}

void OperationRunner::setAfterJob(std::function<void()> afterJob)
{
    std::lock_guard lock(m_mutex);
    m_afterJob = std::move(afterJob);
}

bool OperationRunner::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool OperationRunner::active() const
{
    std::lock_guard lock(m_mutex);
    return m_running || m_delivering;
}

std::uint8_t OperationRunner::currentStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_current ? m_current->status() : kStatusProcessing;
}

void OperationRunner::cancelCurrent()
{
    std::shared_ptr<Operation> current;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps the operation alive if the worker drops it before cancel is called.
        current = m_current;
    }
    if (current) {
        current->cancel();
    }
}

void OperationRunner::cancelAndJoin()
{
    cancelCurrent();
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        worker = std::move(m_thread);
    }
    if (worker.joinable()) {
        worker.join();
    }
}

} // namespace sim
