// The one path from the window to the key: every device-layer call made for the window runs on
// the service's own thread, one request after another in the order asked, and answers through
// a QFuture. Nothing waits on the GUI thread; callers continue with QFuture::then(context, ...)
// so that an answer for a widget that has gone is dropped with it.
#pragma once

#include "device/device_handle.h"
#include "keyservice/request_queue.h"
#include "session/device_busy.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

class KeyService : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // A request whose turn comes after its deadline is not run ("now or not at all").
    using Deadline = std::optional<Clock::time_point>;
    // Which key a request is for: read on the service's thread when the request's turn comes.
    using CurrentKey = std::function<DeviceHandle()>;

    // While the pages still make device calls of their own under `busy`, a request holds it too
    // while it runs, so the two never overlap.
    KeyService(CurrentKey currentKey, DeviceBusy& busy, QObject* parent = nullptr);
    ~KeyService() override;

    // Runs work with the current key's handle (kNoDevice when there is none) after every request
    // asked before it. The future ends cancelled, without work having run, when the caller
    // cancelled it before its turn, when its deadline passed before its turn (or before the
    // device was free), or when the service stopped first.
    template <typename Result>
    QFuture<Result> Ask(std::function<Result(DeviceHandle)> work, Deadline deadline = {});
    // The same for work that waits for its user: stop is set once the service stops, so that
    // what the work started beside itself (a watch on its progress) ends with it.
    template <typename Result>
    QFuture<Result> Ask(std::function<Result(DeviceHandle, std::stop_token)> work, Deadline deadline = {});

    // Runs work with the current key's handle at once, on a thread of its own, beside the request
    // that is running: only for what must reach the key while a request waits for its user (the
    // cancel of a wait for a finger or a touch). Interrupts run one after another.
    void Interrupt(std::function<void(DeviceHandle)> work);

private:
    CurrentKey m_currentKey;
    DeviceBusy& m_busy;
    RequestQueue m_interrupts; // outlives m_queue, so a request that stops can still be cancelled
    RequestQueue m_queue;      // last: its thread stops before the members above go
};

template <typename Result>
QFuture<Result> KeyService::Ask(std::function<Result(DeviceHandle)> work, Deadline deadline)
{
    return Ask<Result>(std::function<Result(DeviceHandle, std::stop_token)>(
                           [work = std::move(work)](DeviceHandle key, std::stop_token) { return work(key); }),
                       deadline);
}

template <typename Result>
QFuture<Result> KeyService::Ask(std::function<Result(DeviceHandle, std::stop_token)> work, Deadline deadline)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    m_queue.Post([this, promise, work = std::move(work), deadline](std::stop_token stop) {
        DeviceBusy::Hold hold;
        const bool late = deadline && Clock::now() > *deadline;
        if (!stop.stop_requested() && !promise->isCanceled() && !late) {
            hold = m_busy.HoldBefore(deadline.value_or(Clock::time_point::max()), stop);
        }
        if (!hold) {
            promise->future().cancel();
        } else if constexpr (std::is_void_v<Result>) {
            work(m_currentKey(), stop);
        } else {
            promise->addResult(work(m_currentKey(), stop));
        }
        promise->finish();
    });
    return future;
}
