// The daemon's CONTROL commands for its key: plug, unplug, replug, press, finger good|bad,
// autopress on|off, state, and a few test helpers.
#pragma once

#include "sim/sim_hub.h"
#include "sim/request_handler.h"

#include <string>
#include <vector>

namespace sim {

inline constexpr int kAutopressDelayMs = 300;

class KeyControl
{
public:
    KeyControl(SimHub& hub, int slot);

    ControlResult run(const std::string& command);
    // The JSON dump of the `state` command: configuration and state without secrets or PIN.
    std::string stateJson() const;

private:
    ControlResult faultCommand(const std::vector<std::string>& words);

    SimHub& m_hub;
    int m_slot;
};

} // namespace sim
