// Placeholder bodies so the header builds; replaced by the real backends.
#include "hid_backends.h"

namespace hid {
std::shared_ptr<Backend> CreateHidapiBackend()
{
    return nullptr;
}
std::shared_ptr<Backend> CreateSocketBackend(const std::string&)
{
    return nullptr;
}
std::shared_ptr<Backend> CreateBackendFromSelector(const std::string&)
{
    return nullptr;
}
std::shared_ptr<Backend> CreateBackendFromEnvironment()
{
    return nullptr;
}
} // namespace hid
