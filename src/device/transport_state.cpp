// Pass-through mode, the status bytes, the cancel requests and each key's fingerprint state.
#include "device/bio_state.h"
#include "device/device_context.h"
#include "device/device_registry.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"
#include "hid/big_endian.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace {

// The mode belongs to the sequence that set it, which runs on one thread: a normal exchange
// another thread makes meanwhile keeps its own framing.
thread_local std::uint8_t passThrough = 0;
std::atomic<std::uint8_t> lastDeviceStatus{0};

// Operations running now, each with its key and whether a cancel was requested while it ran.
// A cancel binds to the operations running when it is requested and never to a later one.
class CancelBook
{
public:
    std::uint64_t add(DeviceHandle handle)
    {
        std::lock_guard guard(m_lock);
        const std::uint64_t id = m_nextId++;
        m_running.emplace(id, Entry{handle, false});
        return id;
    }

    // A cancel still pending is dropped with the operation it was meant for.
    void remove(std::uint64_t id)
    {
        std::lock_guard guard(m_lock);
        m_running.erase(id);
    }

    // Marks the operations running now: all of them, or those on one key.
    void mark(std::optional<DeviceHandle> handle)
    {
        std::lock_guard guard(m_lock);
        for (auto& [id, entry] : m_running) {
            if (!handle || entry.handle == *handle) {
                entry.cancelled = true;
            }
        }
    }

    bool take(std::uint64_t id)
    {
        std::lock_guard guard(m_lock);
        const auto entry = m_running.find(id);
        if (entry == m_running.end() || !entry->second.cancelled) {
            return false;
        }
        entry->second.cancelled = false;
        return true;
    }

    bool pending(DeviceHandle handle)
    {
        std::lock_guard guard(m_lock);
        for (const auto& [id, entry] : m_running) {
            if (entry.handle == handle && entry.cancelled) {
                return true;
            }
        }
        return false;
    }

    void clear()
    {
        std::lock_guard guard(m_lock);
        for (auto& [id, entry] : m_running) {
            entry.cancelled = false;
        }
    }

private:
    struct Entry
    {
        DeviceHandle handle;
        bool cancelled;
    };

    std::mutex m_lock;
    std::map<std::uint64_t, Entry> m_running;
    std::uint64_t m_nextId = 1;
};

CancelBook& exchangeBook()
{
    static CancelBook book;
    return book;
}

CancelBook& enrollmentBook()
{
    static CancelBook book;
    return book;
}

// Four big-endian bytes; zero asks nothing.
bool asksCancel(const std::uint8_t* value)
{
    return hid::readBe32(value) != 0;
}

} // namespace

int SetPassThrough(DeviceHandle /*handle*/, const std::uint8_t* flag)
{
    if (flag == nullptr) {
        return kResultInvalidArgument;
    }
    passThrough = *flag;
    return kResultOk;
}

int RequestCancel(const std::uint8_t* value)
{
    if (value == nullptr) {
        return kResultInvalidArgument;
    }
    if (asksCancel(value)) {
        exchangeBook().mark(std::nullopt);
    }
    return kResultOk;
}

int RequestCancel(DeviceHandle handle, const std::uint8_t* value)
{
    if (value == nullptr) {
        return kResultInvalidArgument;
    }
    if (asksCancel(value)) {
        exchangeBook().mark(handle);
    }
    return kResultOk;
}

std::uint8_t GetLastDeviceStatus()
{
    return lastDeviceStatus.load();
}

std::uint8_t GetLastDeviceStatus(DeviceHandle handle)
{
    const auto record = FindRecordByHandle(handle);
    return record ? record->lastStatus.load() : 0;
}

bool IsPassThrough()
{
    return (passThrough & 1) != 0;
}

void SetLastDeviceStatus(DeviceRecord& record, std::uint8_t status)
{
    record.lastStatus.store(status);
    lastDeviceStatus.store(status);
}

std::uint8_t GetBioMode(DeviceHandle handle)
{
    const auto record = FindRecordByHandle(handle);
    return record ? record->bioMode.load() : 0;
}

int SetBioMode(DeviceHandle handle, std::uint8_t mode)
{
    const auto record = FindRecordByHandle(handle);
    if (!record) {
        return kResultInvalidArgument;
    }
    record->bioMode.store(mode);
    return kResultOk;
}

std::uint8_t GetRemainingSamples(DeviceHandle handle)
{
    const auto record = FindRecordByHandle(handle);
    return record ? record->remainingSamples.load() : 0;
}

void RequestEnrollmentCancel(DeviceHandle handle)
{
    enrollmentBook().mark(handle);
}

bool IsEnrollmentCancelRequested(DeviceHandle handle)
{
    return enrollmentBook().pending(handle);
}

RunningEnrollment::RunningEnrollment(DeviceHandle handle, std::uint8_t samples)
    : m_handle(handle), m_id(enrollmentBook().add(handle))
{
    setRemainingSamples(samples);
}

RunningEnrollment::~RunningEnrollment()
{
    enrollmentBook().remove(m_id);
}

bool RunningEnrollment::takeCancel()
{
    return enrollmentBook().take(m_id);
}

void RunningEnrollment::setRemainingSamples(std::uint8_t remaining)
{
    m_remaining = remaining;
    // The key's copy is what a progress poll reads, during the enrolment and after it.
    if (const auto record = FindRecordByHandle(m_handle)) {
        record->remainingSamples.store(remaining);
    }
}

RunningExchange::RunningExchange(DeviceHandle handle) : m_id(exchangeBook().add(handle)) {}

RunningExchange::~RunningExchange()
{
    exchangeBook().remove(m_id);
}

bool RunningExchange::takeCancel()
{
    return exchangeBook().take(m_id);
}

void ResetTransportState()
{
    passThrough = 0;
    lastDeviceStatus.store(0);
    exchangeBook().clear();
    enrollmentBook().clear();
}
