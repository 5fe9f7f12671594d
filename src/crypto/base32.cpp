// Stub bodies until the codec implementation lands.
#include "base32.h"

void Base32Encode(const std::uint8_t*, std::size_t, char* out)
{
    out[0] = '\0';
}

void Base32Decode(const char*, std::size_t, std::uint8_t* out, std::size_t* outLength)
{
    *outLength = 0;
    out[0] = 0;
}

std::size_t HexPairsToBytes(const char*, std::size_t, std::uint8_t*, std::size_t)
{
    return 0;
}

void SwapWords32(void*, std::size_t) {}
