// Keys, paths, handles and report queues of the simulation.
#include "sim/sim_hub.h"

#include <chrono>

namespace sim {

namespace {

// Carries reports between keys and open handles. Host requests look up the handle and go straight
// to the key; the key's input reports arrive in deliver, may be changed by a link fault, and are
// queued for each open handle of that interface until read takes them. m_mutex guards slots and
// handles, but is not held while a key handles a request or powers off, because the key's reports
// come back through deliver, which needs it. Unplugging marks handles gone for good, so a host
// must open the path again. Delayed departures and returns run on bus threads, which the
// destructor stops and joins.
constexpr std::size_t kMaxQueuedReports = 1024;

constexpr std::uint8_t kFeatureMarker = 0x21;
// Set in a chunk when more of the message follows; a chunk without it ends the request or reply.
constexpr std::uint8_t kFeatureMoreFlag = 0x20;
constexpr std::uint8_t kCtaphidInitFlag = 0x80;
constexpr std::uint8_t kCtaphidError = 0xBF;
constexpr std::uint8_t kCtaphidErrOther = 0x7F;

// Bytes 0 to 3 are the channel. Byte 4 has its top bit set in the first report of a message, and
// holds a sequence number in those that continue it.
bool isCtaphidInit(const Report& report)
{
    return (report[4] & kCtaphidInitFlag) != 0;
}

// The first payload byte changed: a status, a length or the data itself.
void corruptCtaphid(Report& report, std::uint32_t noise)
{
    // The payload starts at 7 in a first report, after channel, command and two length bytes, and
    // at 5 in a continuation. The mask runs from 1 to 255 and is never 0, so the byte really
    // changes: noise 254 gives 255, noise 255 gives 1.
    report[isCtaphidInit(report) ? 7 : 5] ^= static_cast<std::uint8_t>(1 + noise % 255);
}

// Only the channel is taken over, so this works for a first report and a continuation alike. The
// result is a complete message with one byte of payload.
Report ctaphidErrorLike(const Report& report)
{
    Report error{};
    std::copy(report.begin(), report.begin() + 4, error.begin()); // same channel
    error[4] = kCtaphidError;
    error[6] = 1;
    error[7] = kCtaphidErrOther;
    return error;
}

// A feature chunk that ends its reply halfway; a status report cut off says nothing.
void cutFeature(Report& report)
{
    const bool chunk = (report[1] & 0xC0) == 0;
    if (!chunk) {
        report = Report{};
        return;
    }
    // For a chunk of 41 bytes, 20 are kept: bytes 3 to 22 stay and the rest become zero.
    const std::size_t kept = report[2] / 2;
    // Without this flag the shortened chunk looks like the last one, so the host takes the reply
    // as finished.
    report[1] = static_cast<std::uint8_t>(report[1] & ~kFeatureMoreFlag);
    report[2] = static_cast<std::uint8_t>(kept);
    std::fill(report.begin() + 3 + static_cast<std::ptrdiff_t>(kept), report.end(), 0);
}

} // namespace

// The order matters: listeners go first so that no key starts a new re-enumeration, then the bus
// threads end, and only then are the keys detached and switched off.
SimHub::~SimHub()
{
    for (int slot : slots()) {
        key(slot)->setReenumerateListener({});
    }
    std::vector<BusThread> busThreads;
    {
        // Swapped out so that the joins below do not hold this mutex, which startBusThread needs.
        std::lock_guard lock(m_busThreadsMutex);
        busThreads.swap(m_busThreads);
    }
    busThreads.clear(); // each stops and is joined
    std::vector<std::shared_ptr<SimKey>> keys;
    {
        // The keys are copied out because powering off waits for a worker that may be in deliver,
        // waiting for this mutex.
        std::lock_guard lock(m_mutex);
        for (auto& [slot, entry] : m_slots) {
            keys.push_back(entry.key);
        }
    }
    for (const auto& key : keys) {
        // A key can outlive the hub through other owners, and its sink holds a pointer to this
        // hub.
        key->setInputSink({});
        key->powerOff();
    }
}

// Slot 1, interface 0 gives "sim/1/0", and "sim/1.2/0" after two re-enumerations. A negative
// interface number leaves the last part out.
std::string SimHub::pathOf(int slot, int interfaceNumber, int generation)
{
    std::string path = "sim/" + std::to_string(slot);
    if (generation > 0) {
        path += "." + std::to_string(generation);
    }
    if (interfaceNumber >= 0) {
        path += "/" + std::to_string(interfaceNumber);
    }
    return path;
}

int SimHub::add(std::shared_ptr<SimKey> key)
{
    int slot = 0;
    {
        std::lock_guard lock(m_mutex);
        slot = m_nextSlot++;
        // Entered before the sink is set, since deliver discards reports for a slot it does not
        // find.
        m_slots[slot] = Slot{key, true};
    }
    key->setInputSink(
        [this, slot](int interfaceNumber, const Report& report) { deliver(slot, interfaceNumber, report); });
    // The pauses and the power-off happen on a bus thread, so the listener returns to the key at
    // once.
    key->setReenumerateListener(
        [this, slot] { startBusThread([this, slot](std::stop_token stop) { reenumerate(slot, stop); }); });
    return slot;
}

// The key leaves after a delay, stays away for a gap and returns under the next generation, so its
// paths change and the old ones no longer open.
void SimHub::reenumerate(int slot, std::stop_token stop)
{
    const std::shared_ptr<SimKey> found = key(slot);
    if (!found) {
        return;
    }
    const KeyConfig config = found->model().config();
    std::mutex waitMutex;
    // True when the pause ran its full length, false when the hub is going away.
    const auto pause = [&](int ms) {
        std::unique_lock waitLock(waitMutex);
        // The predicate is never true and no other thread uses this mutex, so only the elapsed
        // time or a stop request ends the wait.
        m_stopWait.wait_for(waitLock, stop, std::chrono::milliseconds(ms), [] { return false; });
        return !stop.stop_requested();
    };
    // When the key has already been pulled during the delay, unplug fails and the key stays out
    // with its generation unchanged. A stop during the gap leaves it out as well.
    if (!pause(config.reenumerateDelayMs) || !unplug(slot) || !pause(config.reenumerateGapMs)) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Raised before the key is plugged in, so that it reappears with its new paths.
        ++m_slots[slot].generation;
    }
    plugIn(slot);
}

std::vector<std::string> SimHub::pathsOf(int slot) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_slots.find(slot);
    std::vector<std::string> paths;
    if (found != m_slots.end()) {
        for (const KeyInterface& iface : found->second.key->listedInterfaces()) {
            paths.push_back(pathOf(slot, iface.number, found->second.generation));
        }
    }
    return paths;
}

std::shared_ptr<SimKey> SimHub::key(int slot) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_slots.find(slot);
    return found == m_slots.end() ? nullptr : found->second.key;
}

std::vector<int> SimHub::slots() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> result;
    for (const auto& [slot, entry] : m_slots) {
        result.push_back(slot);
    }
    return result;
}

bool SimHub::plugged(int slot) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_slots.find(slot);
    return found != m_slots.end() && found->second.plugged;
}

// The part of unplugging that does not wait for the key's worker, so it can also run on that
// worker. Null means the slot is unknown or already out; of two simultaneous calls only one gets
// the key and goes on to switch it off.
std::shared_ptr<SimKey> SimHub::markUnplugged(int slot)
{
    std::shared_ptr<SimKey> key;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_slots.find(slot);
        if (found == m_slots.end() || !found->second.plugged) {
            return nullptr;
        }
        found->second.plugged = false;
        // A message cut short before the departure must not swallow reports after the return.
        found->second.cutting = false;
        key = found->second.key;
        for (auto& [id, handle] : m_handles) {
            if (handle.slot == slot) {
                handle.gone = true;
                // Reports not yet read, held ones included, are lost with the key.
                handle.queue.clear();
                handle.heldFeature.reset();
            }
        }
    }
    // Wakes blocked readers, which then return Gone.
    m_arrived.notify_all();
    return key;
}

bool SimHub::unplug(int slot)
{
    const std::shared_ptr<SimKey> key = markUnplugged(slot);
    if (!key) {
        return false;
    }
    key->powerOff();
    return true;
}

// Unplugging for a fault: the handles are gone on return, while the power-off follows on a bus
// thread. A negative backMs leaves the key out.
void SimHub::leaveBus(int slot, int backMs)
{
    const std::shared_ptr<SimKey> key = markUnplugged(slot);
    if (!key) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Counted before the thread starts, so that a plugIn in between waits; otherwise the late
        // power-off would hit a key that is already back on.
        ++m_slots[slot].poweringOff;
    }
    // Powering off waits for the key's worker, which may be the thread sending this report.
    startBusThread([this, slot, key, backMs](std::stop_token stop) {
        key->powerOff();
        {
            std::lock_guard hubLock(m_mutex);
            --m_slots[slot].poweringOff;
        }
        // Lets a plugIn that waits for the power-off go on.
        m_arrived.notify_all();
        if (backMs < 0) {
            return;
        }
        std::mutex waitMutex;
        std::unique_lock waitLock(waitMutex);
        m_stopWait.wait_for(waitLock, stop, std::chrono::milliseconds(backMs), [] { return false; });
        if (!stop.stop_requested()) {
            plugIn(slot);
        }
    });
}

void SimHub::startBusThread(std::function<void(std::stop_token)> body)
{
    std::lock_guard lock(m_busThreadsMutex);
    // Erasing an entry joins its thread, which is quick because setting the flag is the thread's
    // last step. A bus thread that calls this never joins itself, as its own flag is not set yet.
    std::erase_if(m_busThreads, [](const BusThread& busThread) { return busThread.ended->load(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_busThreads.push_back({ended, std::jthread([ended, body = std::move(body)](std::stop_token stop) {
                                body(stop);
                                ended->store(true);
                            })});
}

// The caller must hold m_mutex; read calls this while holding it.
bool SimHub::keyActive(int slot) const
{
    const auto found = m_slots.find(slot);
    return found != m_slots.end() && found->second.key->active();
}

bool SimHub::plugIn(int slot)
{
    std::shared_ptr<SimKey> key;
    {
        std::unique_lock lock(m_mutex);
        // A key that left the bus by a fault is off before it comes back.
        m_arrived.wait(lock, [&] {
            const auto found = m_slots.find(slot);
            return found == m_slots.end() || found->second.poweringOff == 0;
        });
        const auto found = m_slots.find(slot);
        if (found == m_slots.end() || found->second.plugged) {
            return false;
        }
        key = found->second.key;
    }
    // Switched on outside the lock and before it counts as plugged, so hosts cannot list or open a
    // key that is not ready.
    key->powerOn();
    std::lock_guard lock(m_mutex);
    m_slots[slot].plugged = true;
    return true;
}

bool SimHub::replug(int slot)
{
    return unplug(slot) && plugIn(slot);
}

std::vector<hid::InterfaceInfo> SimHub::list() const
{
    std::lock_guard lock(m_mutex);
    std::vector<hid::InterfaceInfo> result;
    for (const auto& [slot, entry] : m_slots) {
        if (!entry.plugged) {
            continue;
        }
        const KeyConfig config = entry.key->model().config();
        for (const KeyInterface& iface : entry.key->listedInterfaces()) {
            result.push_back({pathOf(slot, iface.number, entry.generation), config.vendorId, config.productId,
                              iface.number});
        }
    }
    return result;
}

bool SimHub::exists(const std::string& path) const
{
    // Goes by the list, so the paths of an unplugged key do not exist.
    for (const hid::InterfaceInfo& info : list()) {
        if (info.path == path) {
            return true;
        }
    }
    return false;
}

HubStatus SimHub::open(const std::string& path, std::uint32_t& handle)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [slot, entry] : m_slots) {
        if (!entry.plugged) {
            continue;
        }
        for (const KeyInterface& iface : entry.key->listedInterfaces()) {
            // Paths are built anew with the current generation, so one from before a
            // re-enumeration matches nothing and ends as Gone.
            if (pathOf(slot, iface.number, entry.generation) == path) {
                handle = m_nextHandle++;
                // Each open gets a queue of its own: two handles on the same interface both
                // receive every report.
                m_handles[handle] = Handle{slot, iface.number, false, {}, std::nullopt};
                return HubStatus::Ok;
            }
        }
    }
    return HubStatus::Gone;
}

HubStatus SimHub::close(std::uint32_t handle)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        return HubStatus::BadHandle;
    }
    // A gone handle is removed as well and reported as Gone once; closing it again gives
    // BadHandle.
    const bool gone = found->second.gone;
    m_handles.erase(found);
    // Wakes a read blocked on this handle, which then finds it missing and returns BadHandle.
    m_arrived.notify_all();
    return gone ? HubStatus::Gone : HubStatus::Ok;
}

HubStatus SimHub::lookup(std::uint32_t handle, std::shared_ptr<SimKey>& key, int& interfaceNumber) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        return HubStatus::BadHandle;
    }
    if (found->second.gone) {
        return HubStatus::Gone;
    }
    // Slots are never erased, so the slot of a known handle is always found.
    key = m_slots.at(found->second.slot).key;
    interfaceNumber = found->second.interfaceNumber;
    return HubStatus::Ok;
}

// Runs use after lookup has released the mutex, because the key may send reports during the call.
// If the key is pulled in between, the shared pointer still keeps it alive.
template <typename Use>
HubStatus SimHub::withKey(std::uint32_t handle, Use use) const
{
    std::shared_ptr<SimKey> key;
    int interfaceNumber = -1;
    const HubStatus status = lookup(handle, key, interfaceNumber);
    if (status == HubStatus::Ok) {
        use(*key, interfaceNumber);
    }
    return status;
}

HubStatus SimHub::write(std::uint32_t handle, const Report& report)
{
    return withKey(handle,
                   [&](SimKey& key, int interfaceNumber) { key.writeOutput(interfaceNumber, report); });
}

HubStatus SimHub::setFeature(std::uint32_t handle, const Report& report)
{
    // A request's last chunk is where a key says busy: it then drops the request.
    const bool endsRequest =
        report[0] == kFeatureMarker && (report[1] & 0xC0) == 0 && (report[1] & kFeatureMoreFlag) == 0;
    // Chunks with more to follow do not roll, so a rule placed after N reports counts a long
    // request once.
    const std::optional<Fault> fault = endsRequest ? m_faults.rollRequestEnd() : std::nullopt;
    if (fault && fault->kind == FaultKind::Unplug) {
        std::shared_ptr<SimKey> key;
        int interfaceNumber = -1;
        // Checked first, so that a stale handle is answered as such and pulls no key.
        const HubStatus status = lookup(handle, key, interfaceNumber);
        if (status != HubStatus::Ok) {
            return status;
        }
        int slot = -1;
        {
            std::lock_guard lock(m_mutex);
            slot = m_handles.at(handle).slot;
        }
        leaveBus(slot, fault->ms);
        return HubStatus::Gone;
    }
    return withKey(handle, [&](SimKey& key, int interfaceNumber) {
        // Armed for one reply just before the last chunk goes in, so that this very request is the
        // one answered busy.
        if (fault && fault->kind == FaultKind::Error) {
            key.setFeatureBusyReplies(1);
        }
        key.setFeature(interfaceNumber, report);
    });
}

HubStatus SimHub::getFeature(std::uint32_t handle, Report& report)
{
    {
        // A held report, and everything behind it, waits for its time; meanwhile the key seems
        // to have nothing to say.
        std::lock_guard lock(m_mutex);
        const auto found = m_handles.find(handle);
        if (found != m_handles.end() && !found->second.gone && found->second.heldFeature) {
            // With instant waits the due time is ignored and the next call gets the report.
            if (!m_instantWaits && Clock::now() < found->second.heldFeature->due) {
                report = Report{};
                return HubStatus::Ok;
            }
            // Handed out without another roll, so one report is not hit by two faults.
            report = found->second.heldFeature->report;
            found->second.heldFeature.reset();
            return HubStatus::Ok;
        }
    }
    HubStatus status =
        withKey(handle, [&](SimKey& key, int interfaceNumber) { report = key.getFeature(interfaceNumber); });
    // Reports without the marker pass unchanged and use up no roll, so polling an idle key does
    // not shift the position of a counted fault.
    if (status != HubStatus::Ok || report[0] != kFeatureMarker) {
        return status;
    }
    if (!passFeatureReport(handle, report, status)) {
        // A blank report looks to the host like a key with nothing to say yet.
        report = Report{};
    }
    return status;
}

// True passes the report on, possibly changed; false makes the caller blank it. The status changes
// only when the key leaves the bus.
bool SimHub::passFeatureReport(std::uint32_t handle, Report& report, HubStatus& status)
{
    const std::optional<Fault> fault = m_faults.roll();
    if (!fault) {
        return true;
    }
    switch (fault->kind) {
    case FaultKind::Drop:
        return false;
    case FaultKind::Hold: {
        std::lock_guard lock(m_mutex);
        const auto found = m_handles.find(handle);
        if (found != m_handles.end()) {
            // While this is set, getFeature does not ask the key, so the chunks behind it stay in
            // the key and keep their order.
            found->second.heldFeature = Queued{report, Clock::now() + std::chrono::milliseconds(fault->ms)};
        }
        return false;
    }
    case FaultKind::Corrupt:
        // Byte 3 is the first payload byte, after marker, flags and length; the mask is never 0,
        // so it always changes.
        report[3] ^= static_cast<std::uint8_t>(1 + fault->noise % 255);
        return true;
    case FaultKind::Cut:
        cutFeature(report);
        return true;
    case FaultKind::Channel:
        return true; // feature reports have no channels
    case FaultKind::Error:
        return true; // a key says busy to a request, never halfway through its reply
    case FaultKind::Unplug: {
        int slot = -1;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_handles.find(handle);
            // If the handle was closed meanwhile, the slot is -1 and leaveBus does nothing.
            slot = found != m_handles.end() ? found->second.slot : -1;
        }
        leaveBus(slot, fault->ms);
        status = HubStatus::Gone;
        return false;
    }
    }
    return true;
}

// A negative timeout waits until a report comes or the handle ends; 0 takes only what is already
// due.
HubStatus SimHub::read(std::uint32_t handle, Report& report, int timeoutMs)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Looked up again on each pass, because waiting releases the lock and close may erase the
        // handle in the meantime.
        const auto found = m_handles.find(handle);
        if (found == m_handles.end()) {
            return HubStatus::BadHandle;
        }
        if (found->second.gone) {
            return HubStatus::Gone;
        }
        std::deque<Queued>& queue = found->second.queue;
        const Clock::time_point now = Clock::now();
        // With instant waits and an idle key, time would bring nothing new: held reports are given
        // out early and a limited wait ends at once.
        const bool nothingMoreComing = m_instantWaits && !keyActive(found->second.slot);
        if (!queue.empty() && (queue.front().due <= now || nothingMoreComing)) {
            report = queue.front().report;
            queue.pop_front();
            return HubStatus::Ok;
        }
        if (nothingMoreComing && timeoutMs >= 0) {
            return HubStatus::Timeout;
        }
        // Wake for a held report's time too.
        Clock::time_point until = timeoutMs < 0 ? Clock::time_point::max() : deadline;
        if (!queue.empty()) {
            // With 500 ms left and a front report due in 200, the wait ends at 200. That is before
            // the deadline, so the loop goes round and takes the report.
            until = std::min(until, queue.front().due);
        }
        if (until == Clock::time_point::max()) {
            m_arrived.wait(lock);
        } else if (m_arrived.wait_until(lock, until) == std::cv_status::timeout && timeoutMs >= 0 &&
                   Clock::now() >= deadline) {
            // One last look: a report may have come in right at the deadline.
            const auto again = m_handles.find(handle);
            if (again != m_handles.end() && !again->second.gone && !again->second.queue.empty() &&
                again->second.queue.front().due <= Clock::now()) {
                continue;
            }
            return HubStatus::Timeout;
        }
    }
}

// Applies at most one fault to an input report. False means it is not sent; a hold only moves due
// and leaves the waiting to the queue.
bool SimHub::passCtaphidReport(int slot, Report& report, Clock::time_point& due)
{
    // Rolled before the cut is looked at, so reports swallowed by a cut count as well and
    // positions follow what the key sends.
    const std::optional<Fault> fault = m_faults.roll();
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_slots.find(slot);
        if (found == m_slots.end()) {
            return false;
        }
        // The rest of a cut message is discarded until a first report starts the next message.
        if (found->second.cutting) {
            if (!isCtaphidInit(report)) {
                return false;
            }
            found->second.cutting = false;
        }
        if (fault && fault->kind == FaultKind::Cut) {
            found->second.cutting = true;
            return false;
        }
    }
    if (!fault) {
        return true;
    }
    switch (fault->kind) {
    case FaultKind::Drop:
    case FaultKind::Cut:
        return false;
    case FaultKind::Hold:
        due += std::chrono::milliseconds(fault->ms);
        return true;
    case FaultKind::Corrupt:
        corruptCtaphid(report, fault->noise);
        return true;
    case FaultKind::Channel:
        // Flips the lowest bit of the channel's last byte: channel 01 02 03 04 becomes 01 02 03
        // 05.
        report[3] ^= 0x01;
        return true;
    case FaultKind::Error:
        report = ctaphidErrorLike(report);
        return true;
    case FaultKind::Unplug:
        // Called after the lock above is released, since leaveBus takes it itself.
        leaveBus(slot, fault->ms);
        return false;
    }
    return true;
}

void SimHub::deliver(int slot, int interfaceNumber, const Report& report)
{
    Report sent = report;
    Clock::time_point due = Clock::now();
    // Rolled once per report and not per handle, so all open handles see the same result.
    if (!passCtaphidReport(slot, sent, due)) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_slots.find(slot);
        // Checked after the fault, as the key may have been pulled by then.
        if (found == m_slots.end() || !found->second.plugged) {
            return;
        }
        // With no handle open the report is lost. Due times never decrease along a queue, so read
        // needs to look only at the front: behind a report due at 250 ms, one sent at 10 ms is due
        // at 250 too.
        for (auto& [id, handle] : m_handles) {
            if (handle.slot == slot && handle.interfaceNumber == interfaceNumber && !handle.gone) {
                if (handle.queue.size() >= kMaxQueuedReports) {
                    handle.queue.pop_front(); // a reader that never reads loses the oldest, as with hidraw
                }
                // A held report holds back the ones behind it.
                handle.queue.push_back(
                    {sent, handle.queue.empty() ? due : std::max(due, handle.queue.back().due)});
            }
        }
    }
    m_arrived.notify_all();
}

} // namespace sim
