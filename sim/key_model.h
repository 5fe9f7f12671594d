// The key's side of every request: APDUs (information, configuration, HOTP slot, account
// store, the maker's fingerprint commands, the CTAP2 tunnel) and CTAP2 messages (getInfo,
// clientPIN, reset, biometric enrolment). Transports hand it whole requests.
#pragma once

#include "sim/apdu.h"
#include "sim/cbor.h"
#include "sim/key_config.h"
#include "sim/key_state.h"
#include "sim/operation.h"
#include "sim/sim_user.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The fixed initialisation vector of the account store's encrypted writes.
inline constexpr std::uint8_t kAccountStoreIv[16] = {0x5A, 0x1F, 0x3C, 0x88, 0x07, 0xE2, 0x94, 0x6B,
                                                     0xD1, 0x20, 0x4E, 0x73, 0xB9, 0x0C, 0x65, 0xAF};

// How an APDU reached the key: the identifier read depends on it.
enum class ApduRoute
{
    FeatureReport,
    VendorCommand,       // CTAPHID 0xC1
    SecondVendorCommand, // CTAPHID 0x89
};

class KeyModel
{
public:
    KeyModel(KeyConfig config, KeyState state, SimUser& user);
    ~KeyModel();
    KeyModel(const KeyModel&) = delete;
    KeyModel& operator=(const KeyModel&) = delete;

    // APDU in, reply data and status word out.
    Bytes handleApdu(const Bytes& request, ApduRoute route, Operation& operation);
    // CTAP2 command byte and CBOR map in, status byte and CBOR map out.
    Bytes handleCtap2(const Bytes& message, Operation& operation);

    // The APDU reply of a request that cancels the request that is running (the maker's
    // fingerprint cancel, or cancelCurrentEnrollment through the tunnel); nothing for
    // any other request. The cancelled request ends with the same reply.
    static std::optional<Bytes> cancellingApduReply(const Bytes& request);

    // Power cycle: volatile state (PIN token, agreement keys, failure streak, enrolment)
    // starts over and the reset window opens again.
    void powerCycle();
    // Moves the power-up instant, e.g. to test the reset window without waiting.
    void setMillisSincePowerUp(std::int64_t ms);

    KeyConfig config() const;
    void setConfig(const KeyConfig& config);
    // A full copy, secrets included: for the state file only.
    KeyState state() const;
    void setState(KeyState state);

    // Fixture helpers.
    void setPin(std::string_view pin);
    // Adds an account or replaces the one with the same name and issuer.
    bool putAccount(OtpAccount account);
    void setFingerprints(std::vector<Fingerprint> fingerprints);

    // The code the key types when its button is touched outside any request (HOTP slot);
    // nothing when the slot is empty.
    std::optional<std::string> typeHotpCode();

    bool pinAuthBlocked() const;
    // True once after each change of the persistent state.
    bool takeChanged();
    // True once after an accepted interface switch of a key that re-enumerates after one.
    bool takeReenumerate();

private:
    using Lock = std::unique_lock<std::mutex>;

    struct Enrollment
    {
        bool active = false;
        std::uint16_t templateId = 0;
        int remaining = 0;
    };

    // Information and configuration.
    Bytes getChallenge(const Apdu& apdu);
    Bytes readIdentifier(ApduRoute route) const;
    Bytes readInfoBlock() const;
    Bytes setInterfaces(const Apdu& apdu);
    Bytes setConfigItem(const Apdu& apdu);
    Bytes fetchWriteKey();
    // Decrypts the "public key ‖ cipher" body of an encrypted write.
    std::optional<SecretBytes> decryptWrite(const Bytes& body, const Bytes& iv) const;

    // HOTP slot.
    Bytes writeHotpSlot(const Apdu& apdu);

    // Account store.
    Bytes accountCommand(const Apdu& apdu, Lock& lock, Operation& operation);
    Bytes listPart(std::uint64_t unixTime, std::size_t start);
    Bytes nextListPart(const Apdu& apdu);
    Bytes calculate(const Bytes& data, bool afterTouch, Lock& lock, Operation& operation);
    Bytes writeAccount(const Apdu& apdu);
    OtpAccount* findAccount(const std::string& name, const std::string& issuer);

    // The maker's fingerprint APDUs.
    Bytes vendorFingerprint(const Apdu& apdu, Lock& lock, Operation& operation);
    Bytes vendorEnroll(const Apdu& apdu, Lock& lock, Operation& operation);
    Bytes vendorVerify(Lock& lock, Operation& operation);
    bool vendorTokenValid(const Bytes& mac) const;

    // CTAP2.
    Bytes ctap2(const Bytes& message, Lock& lock, Operation& operation);
    Bytes getInfo() const;
    Bytes reset(Lock& lock, Operation& operation);
    Bytes clientPin(const cbor::Value& params, Lock& lock, Operation& operation);
    Bytes setNewPin(const cbor::Value& params);
    Bytes changePin(const cbor::Value& params);
    Bytes getPinToken(const cbor::Value& params);
    Bytes getTokenUsingUv(const cbor::Value& params, Lock& lock, Operation& operation);
    std::optional<SecretBytes> pinSharedSecret(const cbor::Value& params) const;
    // Checks an encrypted PIN hash, counting retries as an authenticator does; 0 when it matches.
    std::uint8_t verifyPinHash(const SecretBytes& shared, const cbor::Value* pinHashEnc);
    // Takes the new PIN out of newPinEnc and keeps its hash; false when it is not a valid PIN.
    bool storeNewPin(const SecretBytes& shared, const Bytes& newPinEnc);
    Bytes bioEnrollment(const cbor::Value& params, bool firstFinger, Lock& lock, Operation& operation);
    Bytes enrollSample(bool begin, const cbor::Value* subParams, Lock& lock, Operation& operation);
    bool pinAuthValid(const Bytes& message, const cbor::Value* pinAuth) const;
    std::uint16_t freeTemplateId() const;

    // Waits for the user without holding the state lock.
    UserAction waitForButton(Lock& lock, Operation& operation);
    UserAction waitForFinger(Lock& lock, Operation& operation, int limitMs, std::uint8_t status,
                             std::uint8_t statusAfter = kStatusProcessing);

    void startPowerCycle();

    mutable std::mutex m_mutex;
    SimUser& m_user;
    KeyConfig m_config;
    KeyState m_state;
    bool m_changed = false;
    bool m_reenumerate = false;

    // Volatile state of one power cycle.
    std::chrono::steady_clock::time_point m_powerUp;
    SecretBytes m_pinToken;
    std::unique_ptr<EcKeyPair> m_agreementKey; // CTAP2 clientPIN
    std::unique_ptr<EcKeyPair> m_writeKey;     // encrypted slot and account writes
    int m_pinFailureStreak = 0;
    Bytes m_challenge;
    std::optional<std::size_t> m_nextListStart;
    Enrollment m_enrollment;
    bool m_fingerVerified = false;
};

} // namespace sim
