// Command-line options of r7m7-sim: where to serve, where to keep state, and every
// setting of the simulated key.
#pragma once

#include "sim/key_config.h"
#include "sim/key_state.h"
#include "sim/link_faults.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DaemonOptions
{
    std::string socketPath;
    std::string statePath;
    bool demo = false;
    std::optional<bool> autopress;
    // Configuration fields given on the command line, in the state file's JSON form.
    nlohmann::json configOverrides = nlohmann::json::object();
    std::string pinFile;
    std::optional<int> pinRetries;
    std::optional<int> interfaceBits;
    std::optional<bool> enterAfterHotp;
    std::optional<bool> numericKeypad;
    int featureBusyReplies = 0;
    // A faulty link (--fault-KIND options, in the order given).
    std::vector<FaultRule> faults;
    std::optional<std::uint32_t> faultSeed;
    bool help = false;
};

// Parses argv (without the program name). Nothing and an error text on bad options.
std::optional<DaemonOptions> parseDaemonOptions(const std::vector<std::string>& args, std::string& error);
std::string daemonUsage();

// Applies the state settings of the options (PIN from its file, retries, options).
bool applyStateOptions(const DaemonOptions& options, KeyState& state, std::string& error);

} // namespace sim
