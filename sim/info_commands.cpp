// Random bytes, identifier, information block, interface and option settings, and the
// agreement key of the encrypted writes.
#include "sim/key_model.h"

namespace sim {

namespace {
constexpr std::uint8_t kIdentifierTag = 0xD1;
constexpr std::size_t kPublicKeySize = 64;
constexpr std::size_t kBlockSize = 16;
} // namespace

// The reply has exactly as many random bytes as Le asks for. A copy stays in m_challenge, and each
// further call replaces it.
Bytes KeyModel::getChallenge(const Apdu& apdu)
{
    if (!apdu.le || !apdu.data.empty()) {
        return statusWord(sw::kWrongLength);
    }
    m_challenge = randomBytes(*apdu.le);
    return withStatus(m_challenge, sw::kOk);
}

// Replies with the tag, the serial number's length in one byte and the serial number. With
// identifierOnSecondCommand set, the VendorCommand route is refused and the other routes still
// answer.
Bytes KeyModel::readIdentifier(ApduRoute route) const
{
    if (m_config.identifierOnSecondCommand && route == ApduRoute::VendorCommand) {
        return statusWord(sw::kInsNotSupported);
    }
    Bytes reply{kIdentifierTag, static_cast<std::uint8_t>(m_config.serialNumber.size())};
    reply.insert(reply.end(), m_config.serialNumber.begin(), m_config.serialNumber.end());
    return withStatus(std::move(reply), sw::kOk);
}

// Builds a block of 10 bytes before the status word: interface bits, capabilities, four bytes of
// model, three of firmware and the state bits. With the default configuration, no PIN and an empty
// HOTP slot, the capabilities are 0x04 | 0x10 = 0x14.
Bytes KeyModel::readInfoBlock() const
{
    std::uint8_t capabilities = 0;
    capabilities |= m_state.pinHash.empty() ? 0 : 0x02;
    capabilities |= m_config.otpCapable ? 0x04 : 0;
    capabilities |= m_config.fingerprintSensor ? 0x08 : 0;
    capabilities |= m_config.nfc ? 0x10 : 0;
    // Set only when a PIN exists and its retries are used up; a key without a PIN never shows it.
    capabilities |= !m_state.pinHash.empty() && m_state.pinRetries == 0 ? 0x40 : 0;
    capabilities |= m_state.hotp.configured() ? 0x80 : 0;

    std::uint8_t stateBits = 0;
    stateBits |= m_config.totpSupported ? 0x01 : 0;
    stateBits |= m_config.bioMode ? 0x02 : 0;
    stateBits |= m_state.fingerprints.empty() ? 0 : 0x04;
    stateBits |= m_state.numericKeypad ? 0x08 : 0;

    Bytes block{m_state.interfaceBits, capabilities};
    appendU32(block, m_config.modelId);
    block.push_back(m_config.firmware.major);
    block.push_back(m_config.firmware.minor);
    block.push_back(m_config.firmware.patch);
    block.push_back(stateBits);
    return withStatus(std::move(block), sw::kOk);
}

Bytes KeyModel::setInterfaces(const Apdu& apdu)
{
    if (apdu.data.size() != 1) {
        return statusWord(sw::kWrongLength);
    }
    // Both interfaces off would leave no way to switch them on again.
    if (apdu.data[0] > 0x02) {
        return statusWord(sw::kWrongData);
    }
    m_state.interfaceBits = apdu.data[0];
    m_changed = true;
    // Only a request to restart is noted here, since the reply to this command still has to reach
    // the host over the current interface.
    m_reenumerate = m_config.reenumerateAfterSwitch;
    return statusWord(sw::kOk);
}

// P2 selects the item: 0x02 is the Enter setting, and any other value that gets here is the
// numeric keypad. The two store opposite senses, as 1 turns Enter off but the keypad on.
Bytes KeyModel::setConfigItem(const Apdu& apdu)
{
    if (apdu.data.size() != 1) {
        return statusWord(sw::kWrongLength);
    }
    const std::uint8_t value = apdu.data[0];
    if (value > 1) {
        return statusWord(sw::kWrongData);
    }
    if (apdu.p2 == 0x02) {
        m_state.enterAfterHotp = value == 0; // the item says "no Enter"
    } else {
        if (!m_config.numericKeypadSupported) {
            return statusWord(sw::kInsNotSupported);
        }
        m_state.numericKeypad = value == 1;
    }
    m_changed = true;
    return statusWord(sw::kOk);
}

// Each call makes a new key pair and replaces the last one, so data encrypted for an earlier
// public key can no longer be decrypted. The reply is X followed by Y.
Bytes KeyModel::fetchWriteKey()
{
    m_writeKey = EcKeyPair::generate();
    Bytes reply = m_writeKey->x();
    append(reply, m_writeKey->y());
    return withStatus(std::move(reply), sw::kOk);
}

// The body is the host's public key, 64 bytes, followed by the AES-CBC ciphertext. The AES key is
// the SHA-256 of the shared X coordinate. A 22-byte record is padded to 32, which makes a body of
// 96 bytes. Every failure gives nothing, and the caller picks the status word.
std::optional<SecretBytes> KeyModel::decryptWrite(const Bytes& body, const Bytes& iv) const
{
    // PKCS#7 adds at least one byte, so even an empty record fills a block and the shortest valid
    // body is 80 bytes. The first test must stay first, as the subtraction would wrap around on a
    // shorter body.
    if (!m_writeKey || body.size() < kPublicKeySize + kBlockSize ||
        (body.size() - kPublicKeySize) % kBlockSize) {
        return std::nullopt;
    }
    const Bytes peerX(body.begin(), body.begin() + 32);
    const Bytes peerY(body.begin() + 32, body.begin() + 64);
    const std::optional<SecretBytes> shared = m_writeKey->sharedX(peerX, peerY);
    if (!shared) {
        return std::nullopt;
    }
    const SecretBytes aesKey(sha256(shared->bytes()));
    const Bytes cipher(body.begin() + kPublicKeySize, body.end());
    std::optional<Bytes> padded = aesCbcDecrypt(aesKey.bytes(), iv, cipher);
    if (!padded) {
        return std::nullopt;
    }
    std::optional<Bytes> plain = pkcs7Unpad(*padded);
    // Comes before the result is checked, so the padded plaintext is wiped on failure too.
    wipe(*padded);
    if (!plain) {
        return std::nullopt;
    }
    return SecretBytes(std::move(*plain));
}

} // namespace sim
