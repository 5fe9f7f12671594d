// hid::Backend and hid::Connection over the simulation hub.
#include "sim/sim_backend.h"

#include <algorithm>

namespace sim {

namespace {

// Puts the HID backend interface directly over a hub: SimBackend turns keys into slots and paths
// into connections, and a connection forwards its report calls with one hub handle. Hub statuses
// become the interface's error numbers here, except in readInput, whose result is also a byte
// count. Connections share ownership of the hub, so they stay usable after the backend is gone and
// then find their handles gone too.
int errorOf(HubStatus status)
{
    switch (status) {
    case HubStatus::Ok:
        return 0;
    case HubStatus::Gone:
        return hid::kErrFileNotFound;
    default:
        return hid::kErrGeneralFailure;
    }
}

// Owns one hub handle: it is closed with the connection, also when the key has already left.
class SimConnection : public hid::Connection
{
public:
    SimConnection(std::shared_ptr<SimHub> hub, std::uint32_t handle) : m_hub(std::move(hub)), m_handle(handle)
    {}
    ~SimConnection() override { m_hub->close(m_handle); }

    int writeOutput(const std::uint8_t* report) override
    {
        return errorOf(m_hub->write(m_handle, toReport(report)));
    }

    // Returns 64 for a report, 0 for a timeout and a negative number for a failure. The buffer
    // must hold a whole report and is written only on success; a negative timeout waits without
    // limit.
    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        Report input{};
        switch (m_hub->read(m_handle, input, timeoutMs)) {
        case HubStatus::Ok:
            std::copy(input.begin(), input.end(), report);
            return static_cast<int>(kReportBytes);
        case HubStatus::Timeout:
            return 0;
        case HubStatus::Gone:
            return hid::kReadGone;
        default:
            return -1;
        }
    }

    int sendFeature(const std::uint8_t* report) override
    {
        return errorOf(m_hub->setFeature(m_handle, toReport(report)));
    }

    int getFeature(std::uint8_t* report) override
    {
        Report feature{};
        const HubStatus status = m_hub->getFeature(m_handle, feature);
        // On failure the caller's buffer stays as it was.
        if (status == HubStatus::Ok) {
            std::copy(feature.begin(), feature.end(), report);
        }
        return errorOf(status);
    }

private:
    // Reads exactly 64 bytes, so the caller's buffer must be at least that long.
    static Report toReport(const std::uint8_t* bytes)
    {
        Report report{};
        std::copy(bytes, bytes + kReportBytes, report.begin());
        return report;
    }

    std::shared_ptr<SimHub> m_hub;
    std::uint32_t m_handle;
};

} // namespace

SimBackend::~SimBackend()
{
    // Done here and not left to the hub's destructor, which runs only when the last open
    // connection lets go of the hub.
    for (int slot : m_hub->slots()) {
        m_hub->unplug(slot);
    }
}

std::shared_ptr<SimKey> SimBackend::plug(KeyConfig config, KeyState state)
{
    auto key = std::make_shared<SimKey>(std::move(config), std::move(state));
    m_hub->add(key);
    return key;
}

// Finds a key by identity, so two keys with equal settings are not confused. A key never plugged
// in here gives -1, which the hub treats like any unknown slot: nothing happens, or the list is
// empty.
int SimBackend::slotOf(const std::shared_ptr<SimKey>& key) const
{
    for (int slot : m_hub->slots()) {
        if (m_hub->key(slot) == key) {
            return slot;
        }
    }
    return -1;
}

void SimBackend::unplug(const std::shared_ptr<SimKey>& key)
{
    m_hub->unplug(slotOf(key));
}

void SimBackend::plugIn(const std::shared_ptr<SimKey>& key)
{
    m_hub->plugIn(slotOf(key));
}

void SimBackend::replug(const std::shared_ptr<SimKey>& key)
{
    m_hub->replug(slotOf(key));
}

std::vector<std::string> SimBackend::pathsOf(const std::shared_ptr<SimKey>& key) const
{
    return m_hub->pathsOf(slotOf(key));
}

std::vector<hid::InterfaceInfo> SimBackend::list()
{
    return m_hub->list();
}

bool SimBackend::exists(const std::string& path)
{
    return m_hub->exists(path);
}

int SimBackend::open(const std::string& path, bool /*readWrite*/, std::unique_ptr<hid::Connection>& out)
{
    std::uint32_t handle = 0;
    const HubStatus status = m_hub->open(path, handle);
    // A pulled key and an unknown path both come back as file not found, and out is left
    // untouched.
    if (status != HubStatus::Ok) {
        return errorOf(status);
    }
    out = std::make_unique<SimConnection>(m_hub, handle);
    return 0;
}

} // namespace sim
