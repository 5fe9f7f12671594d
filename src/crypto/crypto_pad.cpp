// Block padding schemes by code.
#include "crypto/crypto_facade.h"

#include <cstring>

namespace {

// 00 01|02 filler 00 data: the standard form keeps at least eight filler bytes.
constexpr std::size_t kPkcs1MinFiller = 8;
constexpr std::size_t kPkcs1Overhead = 3 + kPkcs1MinFiller;
// A pad length of 256 would not fit its own byte value, so the block stays below it.
constexpr std::size_t kPkcs7MaxBlock = 255;

// Padded length under a scheme, or 0 when the scheme, block size or input length is not allowed.
std::size_t paddedLength(std::uint32_t scheme, std::size_t inLength, std::size_t blockSize)
{
    switch (scheme) {
    case kPadPkcs7:
        if (blockSize > kPkcs7MaxBlock) {
            return 0;
        }
        return inLength + (blockSize - inLength % blockSize);
    case kPadBit:
        if (inLength == 0) {
            return blockSize;
        }
        return inLength + (blockSize - inLength % blockSize) % blockSize;
    case kPadZeroLeft:
        return inLength <= blockSize ? blockSize : 0;
    case kPadPkcs1Type1:
    case kPadPkcs1Type1Alias:
    case kPadPkcs1Type2:
        return blockSize >= kPkcs1Overhead && inLength <= blockSize - kPkcs1Overhead ? blockSize : 0;
    default:
        return 0;
    }
}

int fillNonZeroRandom(std::uint8_t* out, std::size_t length)
{
    if (CryptoRandom(out, length) != kCryptoOk) {
        return kCryptoErrPrimitive;
    }
    for (std::size_t i = 0; i < length; ++i) {
        while (out[i] == 0) {
            if (CryptoRandom(&out[i], 1) != kCryptoOk) {
                return kCryptoErrPrimitive;
            }
        }
    }
    return kCryptoOk;
}

// Schemes that append to the data.
void padAfter(const std::uint8_t* in, std::size_t inLength, std::uint32_t scheme, std::size_t padded,
              std::uint8_t* out)
{
    const std::size_t fill = padded - inLength;
    if (inLength > 0) {
        std::memmove(out, in, inLength);
    }
    if (scheme == kPadPkcs7) {
        std::memset(out + inLength, static_cast<int>(fill), fill);
    } else if (fill > 0) {
        out[inLength] = 0x80;
        std::memset(out + inLength + 1, 0, fill - 1);
    }
}

// Schemes that right-align the data in one block. The data moves first, since out may be in.
int padBefore(const std::uint8_t* in, std::size_t inLength, std::uint32_t scheme, std::size_t padded,
              std::uint8_t* out)
{
    const std::size_t fill = padded - inLength;
    if (inLength > 0) {
        std::memmove(out + fill, in, inLength);
    }
    std::memset(out, 0, fill);
    if (scheme == kPadZeroLeft) {
        return kCryptoOk;
    }
    out[1] = scheme == kPadPkcs1Type2 ? 0x02 : 0x01;
    std::uint8_t* filler = out + 2;
    const std::size_t fillerLength = fill - 3;
    if (scheme == kPadPkcs1Type2) {
        return fillNonZeroRandom(filler, fillerLength);
    }
    std::memset(filler, 0xFF, fillerLength);
    return kCryptoOk;
}

} // namespace

int CryptoPad(const std::uint8_t* in, std::size_t inLength, std::uint32_t scheme, std::size_t blockSize,
              std::uint8_t* out, std::size_t* outLength)
{
    if (outLength == nullptr || (in == nullptr && inLength > 0) || blockSize == 0) {
        return kCryptoErrInvalidArg;
    }
    const std::size_t padded = paddedLength(scheme, inLength, blockSize);
    if (padded == 0) {
        return kCryptoErrInvalidArg;
    }
    if (out == nullptr) {
        *outLength = padded;
        return kCryptoOk;
    }
    if (*outLength < padded) {
        *outLength = padded;
        return kCryptoErrBufferTooSmall;
    }

    if (scheme == kPadPkcs7 || scheme == kPadBit) {
        padAfter(in, inLength, scheme, padded, out);
    } else if (const int result = padBefore(in, inLength, scheme, padded, out); result != kCryptoOk) {
        return result;
    }
    *outLength = padded;
    return kCryptoOk;
}
