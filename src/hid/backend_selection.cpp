// Choosing a backend by the text KEYWARDEN_HID (or a --hid option) holds.
#include "hid/hid_backends.h"

#include <cstdlib>

namespace hid {

std::shared_ptr<Backend> CreateBackendFromSelector(const std::string& selector)
{
    static const std::string kSocketPrefix = "unix:";
    if (selector.empty() || selector == "hidapi") {
        return CreateHidapiBackend();
    }
    // Searching backwards from position 0 matches only at the start. "unix:/tmp/hid" gives the
    // path "/tmp/hid"; a bare "unix:" names no socket and falls through to null, like unknown
    // text.
    if (selector.rfind(kSocketPrefix, 0) == 0 && selector.size() > kSocketPrefix.size()) {
        return CreateSocketBackend(selector.substr(kSocketPrefix.size()));
    }
    return nullptr;
}

std::shared_ptr<Backend> CreateBackendFromEnvironment()
{
    // An unset variable counts as empty and so selects hidapi.
    const char* selector = std::getenv("KEYWARDEN_HID");
    return CreateBackendFromSelector(selector == nullptr ? std::string() : std::string(selector));
}

} // namespace hid
