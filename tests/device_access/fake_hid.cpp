// The scripted backend's bookkeeping.
#include "fake_hid.h"

#include <algorithm>
#include <cstring>

namespace fakehid {

namespace {

// Plays the part of the HID backend: the test side queues answers and sets failures on a FakeKey,
// while the device layer reaches the same key through a FakeConnection that open hands out. Reads
// take queued answers from the front, and writes are recorded and then passed to an optional
// callback. Each key guards its state with one mutex, and one condition variable announces new
// input, host output and unplugging, so a test and a reader thread can work on it together.
// FakeBackend keeps the plugged keys in order under its own lock.
Report copy(const std::uint8_t* report)
{
    Report copy;
    std::memcpy(copy.data(), report, copy.size());
    return copy;
}

// Forwards each call to the key and shares ownership of it. A connection opened before an unplug
// therefore still has a live key to ask, which then reports that it is gone.
class FakeConnection : public hid::Connection
{
public:
    explicit FakeConnection(std::shared_ptr<FakeKey> key) : m_key(std::move(key)) {}

    int writeOutput(const std::uint8_t* report) override { return m_key->writeOutput(report); }
    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        return m_key->readInput(report, timeoutMs);
    }
    int sendFeature(const std::uint8_t* report) override { return m_key->sendFeature(report); }
    int getFeature(std::uint8_t* report) override { return m_key->getFeature(report); }

private:
    const std::shared_ptr<FakeKey> m_key;
};

} // namespace

void FakeKey::queueInput(const Report& report)
{
    std::lock_guard guard(m_lock);
    m_inputs.emplace_back(report);
    m_changed.notify_all();
}

void FakeKey::queueInputs(const std::vector<Report>& reports)
{
    // The lock is taken once per report, so a waiting reader may take the first before the last is
    // queued.
    for (const Report& report : reports) {
        queueInput(report);
    }
}

void FakeKey::queueInputTimeout()
{
    std::lock_guard guard(m_lock);
    // Takes a place in the queue like a report and uses up one read, so a script can put a timeout
    // between two reports.
    m_inputs.emplace_back(Timeout{});
    m_changed.notify_all();
}

void FakeKey::setWaitForInput(bool wait)
{
    std::lock_guard guard(m_lock);
    m_waitForInput = wait;
    m_changed.notify_all();
}

void FakeKey::queueFeature(const Report& report)
{
    std::lock_guard guard(m_lock);
    m_featureAnswers.emplace_back(report);
}

void FakeKey::queueFeatureError(int error)
{
    std::lock_guard guard(m_lock);
    m_featureAnswers.emplace_back(error);
}

void FakeKey::setFeatureWhenIdle(std::optional<Report> report, int times)
{
    std::lock_guard guard(m_lock);
    // An empty optional switches idle answers off, and feature reads with nothing queued then fail
    // with kErrTimeout.
    m_idleFeature = report;
    m_idleAnswersLeft = times;
}

void FakeKey::setOnOutput(std::function<void(FakeKey&, const Report&)> onOutput)
{
    std::lock_guard guard(m_lock);
    m_onOutput = std::move(onOutput);
}

void FakeKey::setOnFeature(std::function<void(FakeKey&, const Report&)> onFeature)
{
    std::lock_guard guard(m_lock);
    m_onFeature = std::move(onFeature);
}

std::vector<Report> FakeKey::outputs() const
{
    std::lock_guard guard(m_lock);
    return m_outputs;
}

std::vector<Report> FakeKey::featuresSent() const
{
    std::lock_guard guard(m_lock);
    return m_featuresSent;
}

int FakeKey::featureReads() const
{
    std::lock_guard guard(m_lock);
    return m_featureReads;
}

int FakeKey::inputReads() const
{
    std::lock_guard guard(m_lock);
    return m_inputReads;
}

bool FakeKey::waitForOutputs(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(m_lock);
    // writeOutput signals m_changed after recording each report. The result is false if the limit
    // passes with fewer than count reports.
    return m_changed.wait_for(guard, limit, [&] { return m_outputs.size() >= count; });
}

void FakeKey::setWriteError(int error)
{
    std::lock_guard guard(m_lock);
    m_writeError = error;
}

void FakeKey::setOpenError(int error)
{
    std::lock_guard guard(m_lock);
    m_openError = error;
}

int FakeKey::openError() const
{
    std::lock_guard guard(m_lock);
    return m_openError;
}

void FakeKey::unplug()
{
    std::lock_guard guard(m_lock);
    m_plugged = false;
    // Wakes a reader blocked in readInput, which then returns kReadGone instead of waiting out its
    // timeout.
    m_changed.notify_all();
}

bool FakeKey::plugged() const
{
    std::lock_guard guard(m_lock);
    return m_plugged;
}

int FakeKey::writeOutput(const std::uint8_t* report)
{
    std::function<void(FakeKey&, const Report&)> onOutput;
    {
        std::lock_guard guard(m_lock);
        if (!m_plugged) {
            return hid::kErrFileNotFound;
        }
        // An injected failure returns before the report is recorded, so outputs() holds only
        // writes that succeeded and the callback does not run.
        if (m_writeError != 0) {
            return m_writeError;
        }
        m_outputs.push_back(copy(report));
        // The callback is copied under the lock and called after it is released. A callback that
        // answers with queueInput takes the same mutex, which is not recursive, and would deadlock
        // if it were still held.
        onOutput = m_onOutput;
        m_changed.notify_all();
    }
    if (onOutput) {
        onOutput(*this, copy(report));
    }
    return 0;
}

int FakeKey::readInput(std::uint8_t* report, int timeoutMs)
{
    std::unique_lock guard(m_lock);
    // Counted before any waiting, so reads that time out or find the key gone are included.
    ++m_inputReads;
    if (m_waitForInput) {
        // A queued Timeout also makes this true, so it ends the wait at once. A negative timeoutMs
        // waits with no limit until input arrives or the key is unplugged.
        const auto ready = [&] { return !m_plugged || !m_inputs.empty(); };
        if (timeoutMs < 0) {
            m_changed.wait(guard, ready);
        } else {
            m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
        }
    }
    // Checked before the queue, so reports still waiting are not delivered once the key is
    // unplugged.
    if (!m_plugged) {
        return hid::kReadGone;
    }
    if (m_inputs.empty()) {
        return 0;
    }
    // Copied, because pop_front destroys the element at the front.
    const Input next = m_inputs.front();
    m_inputs.pop_front();
    if (std::holds_alternative<Timeout>(next)) {
        return 0;
    }
    std::memcpy(report, std::get<Report>(next).data(), hid::kReportSize);
    return static_cast<int>(hid::kReportSize);
}

int FakeKey::sendFeature(const std::uint8_t* report)
{
    std::function<void(FakeKey&, const Report&)> onFeature;
    {
        std::lock_guard guard(m_lock);
        if (!m_plugged) {
            return hid::kErrFileNotFound;
        }
        // The error set by setWriteError covers feature reports as well as output reports.
        if (m_writeError != 0) {
            return m_writeError;
        }
        m_featuresSent.push_back(copy(report));
        onFeature = m_onFeature;
    }
    if (onFeature) {
        onFeature(*this, copy(report));
    }
    return 0;
}

int FakeKey::getFeature(std::uint8_t* report)
{
    std::lock_guard guard(m_lock);
    ++m_featureReads;
    if (!m_plugged) {
        return hid::kErrFileNotFound;
    }
    if (m_featureAnswers.empty()) {
        // Idle answers are used only when the queue is empty, and each one lowers the count. With
        // times set to 2, two reads succeed and the third gives kErrTimeout.
        if (!m_idleFeature || m_idleAnswersLeft == 0) {
            return hid::kErrTimeout;
        }
        --m_idleAnswersLeft;
        std::memcpy(report, m_idleFeature->data(), hid::kReportSize);
        return 0;
    }
    const FeatureAnswer next = m_featureAnswers.front();
    m_featureAnswers.pop_front();
    // An int in the queue is an error code and is returned as it is, leaving the caller's buffer
    // untouched.
    if (std::holds_alternative<int>(next)) {
        return std::get<int>(next);
    }
    std::memcpy(report, std::get<Report>(next).data(), hid::kReportSize);
    return 0;
}

std::shared_ptr<FakeKey> FakeBackend::plug(const std::string& path, std::uint16_t vendorId,
                                           std::uint16_t productId, int interfaceNumber)
{
    auto key = std::make_shared<FakeKey>(hid::InterfaceInfo{path, vendorId, productId, interfaceNumber});
    std::lock_guard guard(m_lock);
    m_keys.push_back(key);
    return key;
}

void FakeBackend::unplug(const std::string& path)
{
    std::lock_guard guard(m_lock);
    const auto key =
        std::find_if(m_keys.begin(), m_keys.end(), [&](const auto& k) { return k->info().path == path; });
    // Unplugging an unknown path does nothing.
    if (key == m_keys.end()) {
        return;
    }
    (*key)->unplug();
    // Comes after the key is marked unplugged, because erasing makes the iterator unusable.
    // Connections that are still open learn of the unplug through the key itself.
    m_keys.erase(key);
}

std::vector<hid::InterfaceInfo> FakeBackend::list()
{
    std::lock_guard guard(m_lock);
    ++m_listCalls;
    std::vector<hid::InterfaceInfo> interfaces;
    for (const auto& key : m_keys) {
        interfaces.push_back(key->info());
    }
    return interfaces;
}

bool FakeBackend::exists(const std::string& path)
{
    std::lock_guard guard(m_lock);
    return std::any_of(m_keys.begin(), m_keys.end(),
                       [&](const auto& key) { return key->info().path == path; });
}

int FakeBackend::open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out)
{
    std::lock_guard guard(m_lock);
    // Recorded before the lookup, so failed attempts appear in opens() too.
    m_opens.emplace_back(path, readWrite);
    const auto key =
        std::find_if(m_keys.begin(), m_keys.end(), [&](const auto& k) { return k->info().path == path; });
    if (key == m_keys.end()) {
        return hid::kErrFileNotFound;
    }
    // A failure returns before out is assigned, so the caller's pointer keeps its value.
    if (const int error = (*key)->openError(); error != 0) {
        return error;
    }
    out = std::make_unique<FakeConnection>(*key);
    return 0;
}

std::vector<std::pair<std::string, bool>> FakeBackend::opens() const
{
    std::lock_guard guard(m_lock);
    return m_opens;
}

int FakeBackend::listCalls() const
{
    std::lock_guard guard(m_lock);
    return m_listCalls;
}

} // namespace fakehid
