// The interface the application talks to when a key lists several.
#include "device/select_device_path.h"

#include <string_view>

namespace {

// Interface 1 alone is only the fallback: interface 0 (or a path without an interface
// number) is preferred. The markers are matched in exactly these two spellings.
bool isBareInterfaceOne(std::string_view path)
{
    const bool interfaceZero =
        path.find("mi_00") != std::string_view::npos || path.find("MI_00") != std::string_view::npos;
    const bool interfaceOne =
        path.find("mi_01") != std::string_view::npos || path.find("MI_01") != std::string_view::npos;
    return interfaceOne && !interfaceZero;
}

} // namespace

std::string SelectDevicePath(const char* pathList, std::size_t listLength)
{
    if (pathList == nullptr) {
        return {};
    }
    std::string_view rest(pathList, listLength);
    std::string_view lastExamined;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        if (entry.empty()) {
            break; // the list's closing NUL
        }
        if (!isBareInterfaceOne(entry)) {
            return std::string(entry);
        }
        lastExamined = entry;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return std::string(lastExamined);
}
