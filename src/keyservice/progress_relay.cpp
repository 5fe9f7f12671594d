#include "keyservice/progress_relay.h"

std::shared_ptr<ProgressRelay> ProgressRelay::To(QObject* receiver, std::function<void(int)> show)
{
    std::shared_ptr<ProgressRelay> relay(new ProgressRelay(std::move(show)));
    relay->m_receiver = receiver;
    // Run in the receiver's destructor, on its thread: after it no report is posted, and
    // those already posted go with the receiver's queued events.
    QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<ProgressRelay>(relay)] {
        if (const auto alive = weak.lock()) {
            std::lock_guard lock(alive->m_lock);
            alive->m_receiver = nullptr;
        }
    });
    return relay;
}

void ProgressRelay::Report(int value)
{
    // Under the lock, so that the receiver cannot go between the test and the post.
    std::lock_guard lock(m_lock);
    if (m_receiver == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        m_receiver, [self = shared_from_this(), value] { self->m_show(value); }, Qt::QueuedConnection);
}
