// Pass-through mode, the last status byte and the cancel requests.
#include "device/bio_state.h"
#include "device/device_context.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"
#include "hid/big_endian.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

// The mode belongs to the sequence that set it, which runs on one thread: a normal exchange
// another thread makes meanwhile keeps its own framing.
thread_local std::uint8_t passThrough = 0;
std::atomic<std::uint8_t> lastDeviceStatus{0};
std::atomic<std::uint8_t> bioMode{0};
std::atomic<std::uint8_t> remainingSamples{0};
std::atomic<bool> enrollmentCancel{false};

// The exchanges running now, each with whether a cancel was requested while it ran. A cancel
// binds to the exchanges running when it is requested and never to a later one.
struct CancelBook
{
    std::mutex lock;
    std::map<std::uint64_t, bool> running;
    std::uint64_t nextId = 1;
};

CancelBook& cancelBook()
{
    static CancelBook book;
    return book;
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
    const std::uint32_t word = hid::readBe32(value);
    if (word == 0) {
        return kResultOk;
    }
    CancelBook& book = cancelBook();
    std::lock_guard guard(book.lock);
    for (auto& [id, cancelled] : book.running) {
        cancelled = true;
    }
    return kResultOk;
}

std::uint8_t GetLastDeviceStatus()
{
    return lastDeviceStatus.load();
}

bool IsPassThrough()
{
    return (passThrough & 1) != 0;
}

void SetLastDeviceStatus(std::uint8_t status)
{
    lastDeviceStatus.store(status);
}

std::uint8_t GetBioMode()
{
    return bioMode.load();
}

void SetBioMode(std::uint8_t mode)
{
    bioMode.store(mode);
}

std::uint8_t GetRemainingSamples()
{
    return remainingSamples.load();
}

void SetRemainingSamples(std::uint8_t remaining)
{
    remainingSamples.store(remaining);
}

void SetEnrollmentCancel(bool requested)
{
    enrollmentCancel.store(requested);
}

bool IsEnrollmentCancelRequested()
{
    return enrollmentCancel.load();
}

bool TakeEnrollmentCancel()
{
    return enrollmentCancel.exchange(false);
}

RunningExchange::RunningExchange()
{
    CancelBook& book = cancelBook();
    std::lock_guard guard(book.lock);
    m_id = book.nextId++;
    book.running.emplace(m_id, false);
}

RunningExchange::~RunningExchange()
{
    // A cancel still pending here is dropped with the exchange it was meant for.
    CancelBook& book = cancelBook();
    std::lock_guard guard(book.lock);
    book.running.erase(m_id);
}

bool RunningExchange::takeCancel()
{
    CancelBook& book = cancelBook();
    std::lock_guard guard(book.lock);
    const auto entry = book.running.find(m_id);
    if (entry == book.running.end() || !entry->second) {
        return false;
    }
    entry->second = false;
    return true;
}

void ResetTransportState()
{
    passThrough = 0;
    lastDeviceStatus.store(0);
    bioMode.store(0);
    remainingSamples.store(0);
    enrollmentCancel.store(false);
    CancelBook& book = cancelBook();
    std::lock_guard guard(book.lock);
    for (auto& [id, cancelled] : book.running) {
        cancelled = false;
    }
}
