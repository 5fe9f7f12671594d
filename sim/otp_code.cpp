// HOTP dynamic truncation, shared by time- and event-based accounts and the HOTP slot.
#include "sim/otp_code.h"

namespace sim {

std::string otpCode(HashAlgorithm algorithm, const Bytes& secret, std::uint64_t counter, int digits)
{
    Bytes message;
    appendU32(message, static_cast<std::uint32_t>(counter >> 32));
    appendU32(message, static_cast<std::uint32_t>(counter));
    Bytes mac = hmac(algorithm, secret, message);
    const std::size_t offset = mac.back() & 0x0F;
    const std::uint32_t binary = readU32(mac.data() + offset) & 0x7FFFFFFF;
    wipe(mac);

    // 10 digits take the whole 31-bit value; fewer take its remainder.
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i) {
        modulus *= 10;
    }
    std::string code = std::to_string(binary % modulus);
    if (code.size() < static_cast<std::size_t>(digits)) {
        code.insert(0, static_cast<std::size_t>(digits) - code.size(), '0');
    }
    return code;
}

} // namespace sim
