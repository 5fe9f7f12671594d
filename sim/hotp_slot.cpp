// The encrypted write of the HOTP slot: digits, secret length, secret.
#include "sim/key_model.h"

namespace sim {

namespace {
constexpr std::size_t kMaxSlotSecret = 64;
} // namespace

Bytes KeyModel::writeHotpSlot(const Apdu& apdu)
{
    // The decrypted record is one digits byte, one length byte and the secret. A 6-digit slot with
    // a 20-byte secret is 06 14 and 20 bytes, 22 in all.
    const std::optional<SecretBytes> record = decryptWrite(apdu.data, Bytes(16, 0));
    if (!record) {
        // Without an agreement key the host has to fetch one first; with a key, the body itself is
        // at fault.
        return statusWord(m_writeKey ? sw::kWrongData : sw::kConditionsNotSatisfied);
    }
    const Bytes& plain = record->bytes();
    // The size test comes first because plain[1] exists only from 2 bytes on.
    if (plain.size() < 2 || plain.size() != std::size_t{2} + plain[1] || plain[1] > kMaxSlotSecret) {
        return statusWord(sw::kWrongData);
    }
    const std::uint8_t digits = plain[0];
    const std::size_t secretLength = plain[1];
    // Two zeros clear the slot. A zero in only one of them is refused below.
    if (digits == 0 && secretLength == 0) {
        m_state.hotp = {};
    } else if (digits >= 6 && digits <= 8 && secretLength > 0) {
        m_state.hotp.secret = SecretBytes(plain.data() + 2, secretLength);
        m_state.hotp.digits = digits;
        // A new secret starts its own sequence of codes, so the old counter must not carry over.
        m_state.hotp.counter = 0;
    } else {
        return statusWord(sw::kWrongData);
    }
    m_changed = true;
    return statusWord(sw::kOk);
}

} // namespace sim
