// The one path from the window to the key: every device-layer call made for the window runs on
// the service's own thread, one request after another in the order asked, and answers through
// a QFuture. Nothing waits on the GUI thread; callers continue with QFuture::then(context, ...)
// so that an answer for a widget that has gone is dropped with it. The service also watches for
// the key and tells its arrival and removal as signals.
#pragma once

#include "device/device_handle.h"
#include "keyservice/device_monitor.h"
#include "keyservice/request_queue.h"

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

    explicit KeyService(CurrentKey currentKey, QObject* parent = nullptr);
    ~KeyService() override;

    // Runs work with the current key's handle (kNoDevice when there is none) after every request
    // asked before it. The future ends cancelled, without work having run, when the caller
    // cancelled it before its turn, when its deadline passed before its turn, or when the
    // service stopped first.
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

    // Starts the monitor threads, which open the key into session and tell what they see through
    // the signals below. session and access must outlive StopWatching.
    void StartWatching(DeviceSession& session, MonitorDeviceAccess& access);
    // Stops and joins the monitor threads. Safe to call more than once.
    void StopWatching();

Q_SIGNALS:
    // The key was opened; the session holds it and its information.
    void keyArrived();
    // The key went away; the session holds neither it nor its information any more.
    void keyRemoved();
    // A listed key could not be opened (result, the device layer's code), or, with result 0,
    // no longer fails to.
    void openProblemChanged(int result, const QString& devicePath);

private:
    class MonitorEvents;

    std::unique_ptr<MonitorEvents> m_monitorEvents;
    std::unique_ptr<DeviceMonitor> m_monitor;
    CurrentKey m_currentKey;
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
        const bool late = deadline && Clock::now() > *deadline;
        if (stop.stop_requested() || promise->isCanceled() || late) {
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
