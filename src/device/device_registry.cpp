// The device list (five slots of accepted paths) and the registry of opened keys.
#include "device/device_registry.h"

#include "device/device_context.h"
#include "device/device_path.h"
#include "device/result_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace {

using RecordList = std::list<std::shared_ptr<DeviceRecord>>;

// Keeps two linked views of the keys: slots with the paths found by enumeration, and records of
// the interfaces opened from them. EnumerateDevices lists through the backend, then clears
// vanished slots along with their records and stores new paths; OpenDevice adds a record, while
// CloseDevice and ForgetGoneDevice unlink one. All of them share a single Registry. Where both
// locks are needed, enumerationLock is taken before lock. Functions ending in Locked expect the
// caller to hold lock already.
struct Registry
{
    std::mutex lock;                                 // guards everything below
    std::array<std::string, kDeviceListSlots> slots; // empty string = free slot
    RecordList records;                              // newest first
    bool ready = false;
    DeviceHandle nextHandle = 1;
    // Paths whose record a transport dropped because the key had gone (possibly re-plugged
    // under the same path): not present until opened again, so that the monitor reopens them.
    std::set<std::string> droppedPaths;

    // Whole enumerations run one at a time; their backend calls run outside `lock`.
    std::mutex enumerationLock;
};

Registry& theRegistry()
{
    // Built on the first call, which C++ makes safe even when several threads arrive together.
    static Registry registry;
    return registry;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // Comparing the sizes first spares the two lowered copies for most mismatches.
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

RecordList::iterator findByPathLocked(Registry& registry, const std::string& path)
{
    return std::find_if(registry.records.begin(), registry.records.end(),
                        [&](const auto& record) { return equalsIgnoringCase(record->path, path); });
}

RecordList::iterator findByHandleLocked(Registry& registry, DeviceHandle handle)
{
    return std::find_if(registry.records.begin(), registry.records.end(),
                        [&](const auto& record) { return record->handle == handle; });
}

// Takes a record out of the registry; the caller lets go of it after unlocking, so that
// the connection closes outside the lock (or later, when a running exchange lets go).
std::shared_ptr<DeviceRecord> unlinkLocked(Registry& registry, RecordList::iterator at)
{
    // The pointer is moved out before erase destroys the list node; otherwise the record could die
    // here, under the lock.
    std::shared_ptr<DeviceRecord> record = std::move(*at);
    registry.records.erase(at);
    record->closed.store(true);
    return record;
}

bool inList(const Registry& registry, const std::string& path)
{
    // Slots are compared exactly, unlike record paths, which are compared ignoring case.
    return std::find(registry.slots.begin(), registry.slots.end(), path) != registry.slots.end();
}

// Paths that are already present are not stored twice; a sixth path finds no free slot.
void storeLocked(Registry& registry, const std::string& path)
{
    const auto freeSlot = std::find(registry.slots.begin(), registry.slots.end(), std::string());
    if (freeSlot == registry.slots.end() || inList(registry, path)) {
        return;
    }
    *freeSlot = path;
}

std::vector<std::string> acceptedPaths(const std::vector<hid::InterfaceInfo>& interfaces)
{
    std::vector<std::string> paths;
    for (const hid::InterfaceInfo& info : interfaces) {
        std::string path = MakeDevicePath(info);
        // An overlong path is skipped, not cut short, since OpenDevice refuses anything above the
        // same limit.
        if (path.size() <= static_cast<std::size_t>(kMaxDevicePathLength) &&
            IsAcceptedDevice(info.vendorId, info.productId)) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

// Slot paths whose interface is not among those listed.
std::vector<std::string> vanishedPaths(const std::vector<hid::InterfaceInfo>& interfaces,
                                       const std::array<std::string, kDeviceListSlots>& slots)
{
    std::vector<std::string> vanished;
    for (const std::string& path : slots) {
        if (path.empty()) {
            continue;
        }
        // Only the backend part is compared with the listing; a slot from which none can be cut
        // counts as vanished.
        const auto backendPath = BackendPathOf(path);
        const bool listed = backendPath && std::any_of(interfaces.begin(), interfaces.end(),
                                                       [&](const hid::InterfaceInfo& info) {
                                                           return info.path == *backendPath;
                                                       });
        if (!listed) {
            vanished.push_back(path);
        }
    }
    return vanished;
}

bool slotHolds(const Registry& registry, const char* path)
{
    // Checked before the slots, because an enumeration may have stored a dropped path again while
    // it still awaits reopening.
    if (registry.droppedPaths.count(path) != 0) {
        return false;
    }
    return std::any_of(registry.slots.begin(), registry.slots.end(),
                       [&](const std::string& slot) { return !slot.empty() && slot == path; });
}

} // namespace

int EnumerateDevices(char* pathList, unsigned* length)
{
    if (pathList == nullptr || length == nullptr) {
        return kResultInvalidArgument;
    }
    Registry& registry = theRegistry();
    // Held to the end, so a slower enumeration cannot apply an older listing over a newer one.
    std::lock_guard enumerating(registry.enumerationLock);

    std::array<std::string, kDeviceListSlots> slots;
    {
        std::lock_guard guard(registry.lock);
        registry.ready = true;
        // A copy lets the listing and the comparison run without the registry lock.
        slots = registry.slots;
    }

    // One listing per enumeration. A backend that could not list leaves the list as it was:
    // a slot goes only when its interface is known to be gone.
    const std::shared_ptr<hid::Backend> backend = CurrentBackend();
    // No backend counts as a successful empty listing, which clears every slot; only a failed
    // tryList gives nothing and keeps them.
    const std::optional<std::vector<hid::InterfaceInfo>> listed =
        backend ? backend->tryList() : std::vector<hid::InterfaceInfo>();
    const std::vector<std::string> vanished =
        listed ? vanishedPaths(*listed, slots) : std::vector<std::string>();
    const std::vector<std::string> present = listed ? acceptedPaths(*listed) : std::vector<std::string>();

    // Declared before the lock guard, so closed records are let go of after unlocking.
    std::vector<std::shared_ptr<DeviceRecord>> closedRecords;
    std::lock_guard guard(registry.lock);
    // Vanished paths go first so that their slots are free for new ones: with five slots taken and
    // one key swapped for another, the newcomer fits. A path dropped by ForgetGoneDevice in the
    // meantime finds neither record nor slot here, which does no harm.
    for (const std::string& path : vanished) {
        const auto record = findByPathLocked(registry, path);
        if (record != registry.records.end()) {
            closedRecords.push_back(unlinkLocked(registry, record));
        }
        std::replace(registry.slots.begin(), registry.slots.end(), path, std::string());
    }
    for (const std::string& path : present) {
        storeLocked(registry, path);
    }

    // The 1 is the closing NUL. Paths of 30 and 40 characters need 31 + 41 + 1 = 73 bytes.
    std::size_t needed = 1;
    for (const std::string& path : registry.slots) {
        needed += path.empty() ? 0 : path.size() + 1;
    }
    // The refreshed list stays in place even when the buffer is too small; only the output is
    // withheld, so the caller can retry with more room.
    if (needed > *length) {
        return kResultBufferTooSmall;
    }
    char* out = pathList;
    for (const std::string& path : registry.slots) {
        if (path.empty()) {
            continue;
        }
        std::memcpy(out, path.c_str(), path.size() + 1);
        out += path.size() + 1;
    }
    *out = '\0';
    *length = static_cast<unsigned>(needed);
    return kResultOk;
}

int IsDevicePresent(const char* path, int* present)
{
    if (present == nullptr || path == nullptr) {
        return kResultInvalidArgument;
    }
    *present = 0;
    if (*path == '\0') {
        return kResultOk;
    }
    Registry& registry = theRegistry();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            // The pause comes before the lock is taken, so an enumeration can store the path while
            // this call waits.
            DeviceSleep(100);
        }
        std::lock_guard guard(registry.lock);
        if (slotHolds(registry, path)) {
            *present = 1;
            return kResultOk;
        }
    }
    return kResultOk;
}

int OpenDevice(const char* path, DeviceHandle* handle)
{
    if (path == nullptr || handle == nullptr) {
        return kResultInvalidArgument;
    }
    const std::string devicePath(path);
    if (devicePath.empty() || devicePath.size() > static_cast<std::size_t>(kMaxDevicePathLength)) {
        return kResultInvalidArgument;
    }
    // A key that is already open keeps its one handle, and the backend is not asked again.
    if (const auto existing = FindRecordByPath(path)) {
        *handle = existing->handle;
        return kResultOk;
    }

    const auto backendPath = BackendPathOf(devicePath);
    const std::shared_ptr<hid::Backend> backend = CurrentBackend();
    if (!backendPath || !backend) {
        return kResultFileNotFound;
    }
    const bool readWrite = !OpensWithoutReadWrite(static_cast<std::uint16_t>(ParseVidPid(path) & 0xFFFF));
    std::unique_ptr<hid::Connection> connection;
    // Opening runs without the registry lock, so other callers are not held up by it. That is why
    // the path has to be looked up a second time below.
    const int opened = backend->open(*backendPath, readWrite, connection);
    if (opened != 0) {
        return opened;
    }
    if (!connection) {
        return kResultTransportError;
    }

    Registry& registry = theRegistry();
    std::lock_guard guard(registry.lock);
    // Another thread may have opened the same path meanwhile; one record per path.
    const auto raced = findByPathLocked(registry, devicePath);
    // The thread that lost the race returns the winner's handle. Its own connection was declared
    // before the guard, so it closes after the lock is released.
    if (raced != registry.records.end()) {
        *handle = (*raced)->handle;
        return kResultOk;
    }
    // Handles count upwards and ResetRegistry does not restart them, so a reopened key gets a new
    // handle and a stale one does not reach it.
    auto record = std::make_shared<DeviceRecord>(registry.nextHandle++, devicePath,
                                                 GetInterfaceKind(devicePath.c_str()), std::move(connection));
    registry.records.push_front(record);
    // From here on, IsDevicePresent may report the path again if a slot holds it.
    registry.droppedPaths.erase(devicePath);
    *handle = record->handle;
    return kResultOk;
}

int CloseDevice(DeviceHandle handle)
{
    Registry& registry = theRegistry();
    // Declared before the guard and so destroyed after it: if this is the last reference, the
    // connection closes outside the lock.
    std::shared_ptr<DeviceRecord> closed;
    std::lock_guard guard(registry.lock);
    if (!registry.ready) {
        return kResultTransportError;
    }
    const auto record = findByHandleLocked(registry, handle);
    if (record == registry.records.end()) {
        return kResultInvalidArgument;
    }
    closed = unlinkLocked(registry, record);
    return kResultOk;
}

std::shared_ptr<DeviceRecord> FindRecordByHandle(DeviceHandle handle)
{
    Registry& registry = theRegistry();
    std::lock_guard guard(registry.lock);
    const auto record = findByHandleLocked(registry, handle);
    // The pointer is copied under the lock, so the record outlives a CloseDevice that follows at
    // once.
    return record == registry.records.end() ? nullptr : *record;
}

std::shared_ptr<DeviceRecord> FindRecordByPath(const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    Registry& registry = theRegistry();
    std::lock_guard guard(registry.lock);
    const auto record = findByPathLocked(registry, path);
    return record == registry.records.end() ? nullptr : *record;
}

void ForgetGoneDevice(DeviceRecord& gone)
{
    Registry& registry = theRegistry();
    std::shared_ptr<DeviceRecord> dropped;
    std::lock_guard guard(registry.lock);
    // Looked up by handle, not by path: if the key was reopened meanwhile, the newer record under
    // the same path must stay.
    const auto record = findByHandleLocked(registry, gone.handle);
    if (record == registry.records.end()) {
        return; // already closed, or dropped by another exchange
    }
    // Holding the record here also defers the closing of its connection until the lock is
    // released.
    dropped = unlinkLocked(registry, record);
    // Clearing the slot alone would not be enough, as the next enumeration could store the path
    // again. The entry in droppedPaths keeps it reported as absent until OpenDevice succeeds.
    std::replace(registry.slots.begin(), registry.slots.end(), gone.path, std::string());
    registry.droppedPaths.insert(gone.path);
}

bool IsRegistryReady()
{
    Registry& registry = theRegistry();
    std::lock_guard guard(registry.lock);
    return registry.ready;
}

void ResetRegistry()
{
    Registry& registry = theRegistry();
    // Waits for a running enumeration to finish; otherwise it could store its old listing into the
    // list just emptied.
    std::lock_guard enumerating(registry.enumerationLock);
    std::vector<std::shared_ptr<DeviceRecord>> closedRecords;
    std::lock_guard guard(registry.lock);
    while (!registry.records.empty()) {
        // Unlinking sets each record's closed flag, so exchanges still holding one give up.
        closedRecords.push_back(unlinkLocked(registry, registry.records.begin()));
    }
    registry.slots.fill(std::string());
    registry.droppedPaths.clear();
    // CloseDevice answers kResultTransportError again until the next enumeration.
    registry.ready = false;
}
