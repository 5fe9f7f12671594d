// The concrete backends and the choice between them by name ("hidapi", "unix:PATH").
#pragma once

#include "hid/hid_backend.h"

#include <memory>
#include <string>

namespace hid {

// Checks whether this process may open a hidraw node for reading and writing: 0, or the
// errno value that says why not.
using NodeAccessCheck = int (*)(const char* path);
int SystemNodeAccessCheck(const char* path);

// Real keys through hidapi's hidraw backend. Opening first asks checkAccess, so that a
// refusal keeps its reason (hidapi itself only reports failure).
std::shared_ptr<Backend> CreateHidapiBackend(NodeAccessCheck checkAccess = SystemNodeAccessCheck);

// Keys served over the virtual HID socket protocol on the Unix socket at socketPath.
std::shared_ptr<Backend> CreateSocketBackend(const std::string& socketPath);

// The backend a selector names: empty or "hidapi" for hidapi, "unix:PATH" for the socket.
// Returns null for any other text.
std::shared_ptr<Backend> CreateBackendFromSelector(const std::string& selector);

// The backend the environment variable KEYWARDEN_HID names (unset behaves as empty).
// Returns null when the variable holds an unknown selector.
std::shared_ptr<Backend> CreateBackendFromEnvironment();

} // namespace hid
