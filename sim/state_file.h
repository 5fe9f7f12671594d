// The daemon's state file: the key's configuration and everything it keeps (accounts with
// their secrets included), as JSON, written atomically with mode 0600.
#pragma once

#include "sim/key_config.h"
#include "sim/key_state.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sim {

struct StoredKey
{
    KeyConfig config;
    KeyState state;
};

nlohmann::json configToJson(const KeyConfig& config);
// Fields missing from the JSON keep the values of `base`; nothing when a field is malformed.
std::optional<KeyConfig> configFromJson(const nlohmann::json& json, KeyConfig base);

// What the state control shows: everything but secrets and the PIN.
nlohmann::json publicStateJson(const KeyState& state);

// Nothing when the file does not exist; an error text in `error` when it is unreadable.
std::optional<StoredKey> loadStateFile(const std::string& path, std::string& error);
// Writes a temporary file beside `path` (mode 0600), syncs it and renames it over `path`.
bool saveStateFile(const std::string& path, const StoredKey& key, std::string& error);

} // namespace sim
