// The maker's fingerprint APDUs (80 57 xx xx) of keys without CTAP2 biometric enrolment.
#include "sim/key_model.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {

// Answers the fingerprint commands by choosing on the two parameter bytes of the APDU, with
// enrolment and verification in methods of their own. Enrolment and deletion need a MAC over the
// current challenge once a PIN is set, and each attempt of valid length uses that challenge up.
// Both touch commands wait for the simulated user, and enrolment also shows timed status bytes
// through holdStatus(), which releases the lock. The commands share the fingerprint list, the
// retry counter and the verified flag, and set m_changed when they alter them.
constexpr std::size_t kNameField = 16;
constexpr std::size_t kMacSize = 16;
constexpr std::size_t kChallengeSize = 32;
constexpr int kTouchesPerEnrollment = 4;
const Bytes kFingerprintPrefix{0x00, 0x00, 0x01};

// Status bytes of an enrolment in the maker's family: waiting for the finger, a sample taken,
// lift the finger and touch again. None has low nibble 1, which would end the host's wait.
constexpr std::uint8_t kEnrollWaitingForFinger = 0xE0;
constexpr std::uint8_t kEnrollSampleTaken = 0x80;
constexpr std::uint8_t kEnrollTouchAgain = 0x04;
// How long the key shows each of the last two, long enough for a host polling every 100 ms.
constexpr int kEnrollStatusHoldMs = 300;
constexpr int kTickMs = 100;

// Shows status for holdMs, ticking the operation as a wait for the user does. False when the
// operation was cancelled meanwhile.
bool holdStatus(std::unique_lock<std::mutex>& lock, Operation& operation, std::uint8_t status, int holdMs)
{
    operation.setStatus(status);
    // The lock is released while sleeping and taken again before returning. Callers must hold it
    // on entry and must not keep iterators into the key's state across this call.
    lock.unlock();
    // With 300 ms and 100 ms ticks the loop runs at 0, 100 and 200, so three ticks. A cancellation
    // is noticed after the current sleep.
    for (int waited = 0; waited < holdMs && !operation.cancelled(); waited += kTickMs) {
        operation.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    lock.lock();
    return !operation.cancelled();
}

// Vouches for three bytes only; callers must check the length themselves before reading the slot
// in data[3].
bool startsWithPrefix(const Bytes& data)
{
    return data.size() >= kFingerprintPrefix.size() &&
           std::equal(kFingerprintPrefix.begin(), kFingerprintPrefix.end(), data.begin());
}

// The field must have 16 readable bytes unless a zero comes earlier. A name that fills all 16 has
// no terminator and is taken whole.
std::string nameFromField(const std::uint8_t* field)
{
    std::size_t length = 0;
    while (length < kNameField && field[length] != 0) {
        ++length;
    }
    return std::string(field, field + length);
}

} // namespace

bool KeyModel::vendorTokenValid(const Bytes& mac) const
{
    // A cleared challenge has size 0 and fails here, which is what limits a challenge to one
    // attempt.
    if (m_challenge.size() != kChallengeSize || mac.size() != kMacSize) {
        return false;
    }
    // HMAC-SHA256 gives 32 bytes, of which the first 16 are compared.
    Bytes expected = hmac(HashAlgorithm::Sha256, m_pinToken.bytes(), m_challenge);
    return equalSecret(expected.data(), mac.data(), kMacSize);
}

Bytes KeyModel::vendorFingerprint(const Apdu& apdu, Lock& lock, Operation& operation)
{
    if (!m_config.fingerprintSensor || m_config.bioMode) {
        return statusWord(sw::kInsNotSupported);
    }
    const Bytes& data = apdu.data;
    auto findFingerprint = [this](std::uint8_t id) {
        return std::find_if(m_state.fingerprints.begin(), m_state.fingerprints.end(),
                            [id](const Fingerprint& f) { return f.id == id; });
    };
    // Joins P1 and P2 into one number: 0x0B and 0x01 select case 0x0B01.
    switch (apdu.p1 << 8 | apdu.p2) {
    case 0x0080: { // enumerate
        if (m_state.fingerprints.empty()) {
            return statusWord(sw::kNothingStored);
        }
        Bytes list;
        for (const Fingerprint& fingerprint : m_state.fingerprints) {
            const std::size_t nameLength = std::min(fingerprint.name.size(), kNameField);
            // The length byte counts the id and the name: "left" gives 5, then the id and four
            // characters. Names are cut to 16 bytes, so it never exceeds 17.
            list.push_back(static_cast<std::uint8_t>(1 + nameLength));
            list.push_back(static_cast<std::uint8_t>(fingerprint.id));
            list.insert(list.end(), fingerprint.name.begin(),
                        fingerprint.name.begin() + static_cast<std::ptrdiff_t>(nameLength));
        }
        return withStatus(std::move(list), sw::kOk);
    }
    case 0x0100: { // status
        Bytes status;
        appendU16(status, static_cast<std::uint16_t>(m_state.fingerprints.size()));
        appendU16(status, static_cast<std::uint16_t>(m_state.uvRetries));
        status.push_back(m_fingerVerified ? 1 : 0);
        return withStatus(std::move(status), sw::kOk);
    }
    case 0x0200:
        return vendorEnroll(apdu, lock, operation);
    case 0x0300:
        if (!startsWithPrefix(data) || data.size() != 3) {
            return statusWord(sw::kWrongLength);
        }
        return vendorVerify(lock, operation);
    case 0x0401: { // delete
        if (!startsWithPrefix(data) || (data.size() != 4 && data.size() != 4 + kMacSize)) {
            return statusWord(sw::kWrongLength);
        }
        const bool macGiven = data.size() == 4 + kMacSize;
        const bool macValid = macGiven && vendorTokenValid(Bytes(data.begin() + 4, data.end()));
        // Cleared after the MAC check but before the verdict, so a refused attempt uses up the
        // challenge as well. A wrong length returns earlier and keeps it.
        m_challenge.clear();
        // A MAC may be left out only while no PIN is set; one that is given must be valid even
        // then.
        if ((macGiven && !macValid) || (!macGiven && !m_state.pinHash.empty())) {
            return statusWord(sw::kSecurityNotSatisfied);
        }
        const auto found = findFingerprint(data[3]);
        if (found == m_state.fingerprints.end()) {
            return statusWord(sw::kNotFound);
        }
        m_state.fingerprints.erase(found);
        m_changed = true;
        return statusWord(sw::kOk);
    }
    case 0x0500: // cancel, with nothing running
        return statusWord(sw::kOk);
    case 0x0B01: { // rename
        // The exact length of 20 bytes guarantees the full name field that nameFromField() may
        // read.
        if (!startsWithPrefix(data) || data.size() != 4 + kNameField) {
            return statusWord(sw::kWrongLength);
        }
        const auto found = findFingerprint(data[3]);
        if (found == m_state.fingerprints.end()) {
            return statusWord(sw::kNotFound);
        }
        found->name = nameFromField(data.data() + 4);
        m_changed = true;
        return statusWord(sw::kOk);
    }
    default:
        return statusWord(sw::kWrongParameters);
    }
}

Bytes KeyModel::vendorEnroll(const Apdu& apdu, Lock& lock, Operation& operation)
{
    const Bytes& data = apdu.data;
    // 00 00 01, slot, name, three 16-bit constants; then an optional MAC.
    constexpr std::size_t kPlainSize = 4 + kNameField + 6;
    // The plain form has 4 + 16 + 6 = 26 bytes, the form with a MAC 42.
    if (!startsWithPrefix(data) || (data.size() != kPlainSize && data.size() != kPlainSize + kMacSize)) {
        return statusWord(sw::kWrongLength);
    }
    const bool macGiven = data.size() == kPlainSize + kMacSize;
    const bool macValid = macGiven && vendorTokenValid(Bytes(data.begin() + kPlainSize, data.end()));
    m_challenge.clear();
    if ((macGiven && !macValid) || (!macGiven && !m_state.pinHash.empty())) {
        return statusWord(sw::kSecurityNotSatisfied);
    }
    const std::uint8_t slot = data[3];
    if (slot >= kMaxFingerprints) {
        return statusWord(sw::kWrongData);
    }
    const std::string name = nameFromField(data.data() + 4);

    // The key collects its touches itself and reports each step in its status byte; between
    // two steps it keeps showing the wait, never the "processing" whose low nibble is 1.
    for (int touches = 0; touches < kTouchesPerEnrollment;) {
        switch (waitForFinger(lock, operation, m_config.userTimeoutMs, kEnrollWaitingForFinger,
                              kEnrollWaitingForFinger)) {
        case UserAction::Cancelled:
            return statusWord(sw::kCancelled);
        case UserAction::TimedOut:
            return statusWord(sw::kUserTimeout);
        case UserAction::NotMatched: // a poor sample: touch again
            break;
        case UserAction::Acted:
            ++touches;
            // After touches one to three both statuses are shown, after the fourth only the first,
            // so a full enrolment holds them for 7 × 300 = 2100 ms.
            if (!holdStatus(lock, operation, kEnrollSampleTaken, kEnrollStatusHoldMs) ||
                (touches < kTouchesPerEnrollment &&
                 !holdStatus(lock, operation, kEnrollTouchAgain, kEnrollStatusHoldMs))) {
                return statusWord(sw::kCancelled);
            }
            break;
        }
    }
    // Looked up only now, because the lock was released during the touches and the list may have
    // changed.
    const auto existing = std::find_if(m_state.fingerprints.begin(), m_state.fingerprints.end(),
                                       [slot](const Fingerprint& f) { return f.id == slot; });
    // A slot already in use takes the new name instead of a second entry, so enrolling over it
    // works even when the list is full.
    if (existing != m_state.fingerprints.end()) {
        existing->name = name;
    } else if (m_state.fingerprints.size() >= kMaxFingerprints) {
        return statusWord(sw::kNoSpace);
    } else {
        m_state.fingerprints.push_back({slot, name});
    }
    m_changed = true;
    return statusWord(sw::kOk);
}

Bytes KeyModel::vendorVerify(Lock& lock, Operation& operation)
{
    if (m_state.fingerprints.empty()) {
        return statusWord(sw::kNothingStored);
    }
    // Tested before waiting, so a key without retries left does not ask for a touch.
    if (m_state.uvRetries <= 0) {
        return statusWord(sw::kAuthenticationBlocked);
    }
    switch (waitForFinger(lock, operation, m_config.userTimeoutMs, kStatusUserNeeded)) {
    case UserAction::Cancelled:
        return statusWord(sw::kCancelled);
    case UserAction::TimedOut:
        return statusWord(sw::kUserTimeout);
    case UserAction::NotMatched:
        --m_state.uvRetries;
        m_fingerVerified = false;
        m_changed = true;
        // A mismatch is still answered with kOk; the first data byte, 1, tells it apart. With 3
        // retries before, the data is 01 00 02.
        return withStatus(Bytes{1, 0, static_cast<std::uint8_t>(m_state.uvRetries)}, sw::kOk);
    case UserAction::Acted:
        break;
    }
    m_state.uvRetries = kMaxUvRetries;
    m_fingerVerified = true;
    m_changed = true;
    // A simulated touch says only whether it matches, not which finger it was, so the first one in
    // the list is reported.
    const std::uint8_t matchedId =
        m_state.fingerprints.empty() ? 0 : static_cast<std::uint8_t>(m_state.fingerprints.front().id);
    return withStatus(Bytes{0, matchedId, static_cast<std::uint8_t>(m_state.uvRetries)}, sw::kOk);
}

} // namespace sim
