// The concrete backends and the choice between them by name ("hidapi", "unix:PATH").
#pragma once

#include "hid_backend.h"

#include <memory>
#include <string>

namespace hid {

// Real keys through hidapi's hidraw backend.
std::shared_ptr<Backend> CreateHidapiBackend();

// Keys served over the virtual HID socket protocol on the Unix socket at socketPath.
std::shared_ptr<Backend> CreateSocketBackend(const std::string& socketPath);

// The backend a selector names: empty or "hidapi" for hidapi, "unix:PATH" for the socket.
// Returns null for any other text.
std::shared_ptr<Backend> CreateBackendFromSelector(const std::string& selector);

// The backend the environment variable KEYWARDEN_HID names (unset behaves as empty).
// Returns null when the variable holds an unknown selector.
std::shared_ptr<Backend> CreateBackendFromEnvironment();

} // namespace hid
