// Real keys through hidapi's hidraw backend.
#include "crypto/wiped_buffers.h"
#include "hid/hid_backends.h"
#include "hid/hidraw_watch.h"

#include <hidapi/hidapi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace hid {

namespace {

// hidapi's report images carry the report identifier (0) in front of the 64 bytes.
constexpr std::size_t kImageSize = kReportSize + 1;

// hidapi's set-up, enumeration, opening and closing share state (its error string, the udev
// context) and are not safe to run at the same time: they run one at a time, process-wide.
// Per-device calls stay outside it, under the device layer's per-key lock, so that no lock
// is held across a read.
std::mutex& libraryLock()
{
    static std::mutex lock;
    return lock;
}

int openError(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return kErrFileNotFound;
    case EACCES:
    case EPERM:
        return kErrAccessDenied;
    case EBUSY:
        return kErrSharingViolation;
    default:
        return kErrGeneralFailure;
    }
}

// What names a device node: a key re-plugged under the same path gets a new node.
struct NodeIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const NodeIdentity&) const = default;
};

std::optional<NodeIdentity> nodeIdentity(const std::string& path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return NodeIdentity{status.st_rdev, status.st_ino};
}

class HidapiConnection : public Connection
{
public:
    HidapiConnection(hid_device* device, std::string path)
        : m_device(device), m_path(std::move(path)), m_node(nodeIdentity(m_path))
    {}
    ~HidapiConnection() override
    {
        std::lock_guard guard(libraryLock());
        hid_close(m_device);
    }

    int writeOutput(const std::uint8_t* report) override
    {
        WipedArray<kImageSize> image;
        std::memcpy(image.data() + 1, report, kReportSize);
        return hid_write(m_device, image.data(), kImageSize) < 0 ? failure() : 0;
    }

    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        // Input reports of a device without numbered reports arrive without the identifier.
        const int read = hid_read_timeout(m_device, report, kReportSize, timeoutMs < 0 ? -1 : timeoutMs);
        if (read == 0) {
            return 0;
        }
        if (read < 0) {
            return failure() == kErrFileNotFound ? kReadGone : -1;
        }
        return read == static_cast<int>(kReportSize) ? read : -1;
    }

    int sendFeature(const std::uint8_t* report) override
    {
        WipedArray<kImageSize> image;
        std::memcpy(image.data() + 1, report, kReportSize);
        return hid_send_feature_report(m_device, image.data(), kImageSize) < 0 ? failure() : 0;
    }

    int getFeature(std::uint8_t* report) override
    {
        WipedArray<kImageSize> image;
        if (hid_get_feature_report(m_device, image.data(), kImageSize) < 0) {
            return failure();
        }
        std::memcpy(report, image.data() + 1, kReportSize);
        return 0;
    }

private:
    // A failed call on a key that left, or left and came back as a new node under the same
    // path, is reported as gone, so that the device layer drops this connection and opens
    // the key afresh. hidapi's own errors do not tell: a read sees only a poll error.
    int failure() const
    {
        const int error = errno;
        if (error == ENODEV || !m_node || nodeIdentity(m_path) != m_node) {
            return kErrFileNotFound;
        }
        return kErrGeneralFailure;
    }

    hid_device* const m_device;
    const std::string m_path;
    const std::optional<NodeIdentity> m_node; // when it was opened
};

class HidapiBackend : public Backend
{
public:
    explicit HidapiBackend(NodeAccessCheck checkAccess) : m_checkAccess(checkAccess)
    {
        std::lock_guard guard(libraryLock());
        hid_init();
    }

    std::vector<InterfaceInfo> list() override
    {
        std::lock_guard guard(m_lock);
        // A full udev scan only when a hidraw device came or went; between those, the last
        // scan less the nodes that have disappeared.
        if (m_watch.changed()) {
            rescan();
        }
        std::vector<InterfaceInfo> present;
        std::copy_if(m_interfaces.begin(), m_interfaces.end(), std::back_inserter(present),
                     [this](const InterfaceInfo& info) { return exists(info.path); });
        return present;
    }

    bool exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }

    int open(const std::string& path, bool /*readWrite*/, std::unique_ptr<Connection>& out) override
    {
        // hidraw opens every node for reading and writing, feature reports included; the
        // access check first gives a precise error, which hidapi does not keep.
        if (const int refused = m_checkAccess(path.c_str()); refused != 0) {
            return openError(refused);
        }
        hid_device* device = nullptr;
        int openErrno = 0;
        {
            std::lock_guard guard(libraryLock());
            errno = 0;
            device = hid_open_path(path.c_str());
            openErrno = errno;
        }
        if (device == nullptr) {
            return openErrno != 0 ? openError(openErrno) : kErrGeneralFailure;
        }
        out = std::make_unique<HidapiConnection>(device, path);
        return 0;
    }

private:
    void rescan()
    {
        m_interfaces.clear();
        std::lock_guard guard(libraryLock());
        hid_device_info* all = hid_enumerate(0, 0);
        for (const hid_device_info* info = all; info != nullptr; info = info->next) {
            if (info->path == nullptr) {
                continue;
            }
            m_interfaces.push_back({info->path, info->vendor_id, info->product_id, info->interface_number});
        }
        hid_free_enumeration(all);
    }

    const NodeAccessCheck m_checkAccess;
    std::mutex m_lock;
    HidrawWatch m_watch;
    std::vector<InterfaceInfo> m_interfaces;
};

} // namespace

int SystemNodeAccessCheck(const char* path)
{
    return ::access(path, R_OK | W_OK) == 0 ? 0 : errno;
}

std::shared_ptr<Backend> CreateHidapiBackend(NodeAccessCheck checkAccess)
{
    return std::make_shared<HidapiBackend>(checkAccess);
}

} // namespace hid
