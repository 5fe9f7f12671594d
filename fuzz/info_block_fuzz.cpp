// The information block and identifier replies as a key may send them.
#include "device/info_block.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DeviceInfo info{};
    if (size >= kInfoBlockSize) {
        DecodeInfoBlock(data, info);
    }
    ReadSerialByLength(data, size, info);
    ReadSerialToEnd(data, size, info);
    return 0;
}
