// In-process HID backend for tests: wires the device layer (or any hid::Backend user)
// straight to simulated keys, with no socket and no daemon. Not selectable through
// KEYWARDEN_HID; a test creates it and hands it to the code under test.
//
//   sim::SimBackend backend;
//   std::shared_ptr<sim::SimKey> key = backend.plug();      // default key, both interfaces
//   key->model().setPin("1234");                             // settable state
//   key->user().setPolicy({false, 0});                       // the user never presses
//   ... run device-layer code against &backend ...
//   backend.unplug(key);                                     // handles answer "gone"
#pragma once

#include "hid/hid_backend.h"
#include "sim/sim_hub.h"
#include "sim/sim_key.h"

#include <memory>

namespace sim {

class SimBackend : public hid::Backend
{
public:
    SimBackend() = default;
    // Pulls every key: connections still open answer "gone" from then on.
    ~SimBackend() override;

    // Plugs in a new key and returns it; its interfaces are listed at once.
    std::shared_ptr<SimKey> plug(KeyConfig config = {}, KeyState state = {});
    // Pulls a key out: its handles fail from now on and it disappears from list().
    void unplug(const std::shared_ptr<SimKey>& key);
    // Plugs a pulled key in again (same paths); its volatile state starts over.
    void plugIn(const std::shared_ptr<SimKey>& key);
    // Power cycle: unplug and plug in again.
    void replug(const std::shared_ptr<SimKey>& key);

    // The interface paths one key lists, in interface order (also while it is unplugged).
    std::vector<std::string> pathsOf(const std::shared_ptr<SimKey>& key) const;

    SimHub& hub() { return *m_hub; }

    std::vector<hid::InterfaceInfo> list() override;
    bool exists(const std::string& path) override;
    // readWrite is not enforced, as with the other backends on Linux.
    int open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out) override;

private:
    int slotOf(const std::shared_ptr<SimKey>& key) const;

    // Shared with the open connections, which may outlive the backend.
    std::shared_ptr<SimHub> m_hub = std::make_shared<SimHub>();
};

} // namespace sim
