// Dispatch of the key's requests, its power cycle and its settable state.
#include "sim/key_model.h"

#include "sim/ctap_status.h"
#include "sim/otp_code.h"

namespace sim {

namespace {

// Answers whole requests against the state of one key, guarded by m_mutex. handleApdu chooses a
// handler by class, instruction and parameters, and its tunnel case ends in the same ctap2() that
// handleCtap2 calls directly. Handlers that need the user are given the lock, and the two wait
// helpers release it meanwhile, so other calls can get in. Changes to persistent state raise a
// flag that takeChanged() collects, while startPowerCycle() renews what lasts for one power cycle
// only.
constexpr std::uint8_t kClaIso = 0x00;
constexpr std::uint8_t kClaVendor = 0x80;
constexpr std::uint8_t kInsGetChallenge = 0x84;
constexpr std::uint8_t kInsIdentifier = 0x33;
constexpr std::uint8_t kInsKeyCommand = 0xC5;
constexpr std::uint8_t kInsFingerprint = 0x57;
constexpr std::size_t kPinTokenSize = 16;

} // namespace

KeyModel::KeyModel(KeyConfig config, KeyState state, SimUser& user)
    : m_user(user), m_config(std::move(config)), m_state(std::move(state))
{
    startPowerCycle();
}

KeyModel::~KeyModel() = default;

// Expects the caller to hold m_mutex, which is not recursive; the constructor may go without
// because no other thread can know the object yet. A new PIN token and agreement key make those
// handed out before useless. Persistent state, retry counters included, stays as it is.
void KeyModel::startPowerCycle()
{
    m_powerUp = std::chrono::steady_clock::now();
    m_pinToken = SecretBytes(randomBytes(kPinTokenSize));
    m_agreementKey = EcKeyPair::generate();
    m_writeKey.reset();
    m_pinFailureStreak = 0;
    m_challenge.clear();
    m_nextListStart.reset();
    m_enrollment = {};
    m_fingerVerified = false;
}

void KeyModel::powerCycle()
{
    std::lock_guard lock(m_mutex);
    startPowerCycle();
}

void KeyModel::setMillisSincePowerUp(std::int64_t ms)
{
    std::lock_guard lock(m_mutex);
    // Only the clock moves: with ms = 11000 the key looks as if it got power 11 seconds ago, while
    // the token, keys and failure streak stay.
    m_powerUp = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
}

KeyConfig KeyModel::config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

void KeyModel::setConfig(const KeyConfig& config)
{
    std::lock_guard lock(m_mutex);
    // Leaves m_changed alone, since that flag stands for KeyState and not for the configuration.
    m_config = config;
}

KeyState KeyModel::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void KeyModel::setState(KeyState state)
{
    std::lock_guard lock(m_mutex);
    m_state = std::move(state);
    m_changed = true;
}

void KeyModel::setPin(std::string_view pin)
{
    // Hashing needs no shared state, so it is done before the lock is taken.
    SecretBytes hash = pinHash(reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size());
    std::lock_guard lock(m_mutex);
    m_state.pinHash = std::move(hash);
    // A new PIN gets its full number of tries again. The failure streak belongs to the power cycle
    // and is not touched here.
    m_state.pinRetries = kMaxPinRetries;
    m_changed = true;
}

bool KeyModel::putAccount(OtpAccount account)
{
    std::lock_guard lock(m_mutex);
    // Looking for a match first lets an account be replaced even when the store is full; only a
    // new name and issuer pair is refused once there are 50.
    if (OtpAccount* existing = findAccount(account.name, account.issuer)) {
        *existing = std::move(account);
    } else if (m_state.accounts.size() < kMaxAccounts) {
        m_state.accounts.push_back(std::move(account));
    } else {
        return false;
    }
    m_changed = true;
    return true;
}

void KeyModel::setFingerprints(std::vector<Fingerprint> fingerprints)
{
    std::lock_guard lock(m_mutex);
    m_state.fingerprints = std::move(fingerprints);
    m_changed = true;
}

std::optional<std::string> KeyModel::typeHotpCode()
{
    std::lock_guard lock(m_mutex);
    HotpSlot& slot = m_state.hotp;
    if (!slot.configured()) {
        return std::nullopt;
    }
    // The code uses the counter's old value and the slot keeps the next one: at counter 7 the code
    // is for 7 and 8 is stored. Raising m_changed gets the new counter saved, without which a
    // restart could repeat a code.
    std::string code = otpCode(HashAlgorithm::Sha1, slot.secret.bytes(), slot.counter++, slot.digits);
    m_changed = true;
    return code;
}

bool KeyModel::pinAuthBlocked() const
{
    std::lock_guard lock(m_mutex);
    return m_pinFailureStreak >= 3;
}

bool KeyModel::takeChanged()
{
    std::lock_guard lock(m_mutex);
    // Reading and clearing under one lock means that a change made by another thread just
    // afterwards raises the flag again and is not lost.
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

bool KeyModel::takeReenumerate()
{
    std::lock_guard lock(m_mutex);
    const bool reenumerate = m_reenumerate;
    m_reenumerate = false;
    return reenumerate;
}

// The pointer leads into m_state.accounts, so it holds only while the lock is kept and no account
// is added or removed.
OtpAccount* KeyModel::findAccount(const std::string& name, const std::string& issuer)
{
    for (OtpAccount& account : m_state.accounts) {
        if (account.name == name && account.issuer == issuer) {
            return &account;
        }
    }
    return nullptr;
}

UserAction KeyModel::waitForButton(Lock& lock, Operation& operation)
{
    // Read before unlocking, because m_config is guarded by the same mutex.
    const int limit = m_config.userTimeoutMs;
    lock.unlock();
    const UserAction action = m_user.waitForButton(operation, limit);
    // The state may have changed during the wait, so callers must look up again whatever they had
    // found in it.
    lock.lock();
    return action;
}

UserAction KeyModel::waitForFinger(Lock& lock, Operation& operation, int limitMs, std::uint8_t status,
                                   std::uint8_t statusAfter)
{
    lock.unlock();
    const UserAction action = m_user.waitForFinger(operation, limitMs, status, statusAfter);
    lock.lock();
    return action;
}

// Works from the request bytes alone and takes no lock, so it can be called while another request
// is running.
std::optional<Bytes> KeyModel::cancellingApduReply(const Bytes& request)
{
    const std::optional<Apdu> apdu = parseApdu(request);
    if (!apdu || apdu->cla != kClaVendor) {
        return std::nullopt;
    }
    if (apdu->ins == kInsFingerprint && apdu->p1 == 0x05 && apdu->p2 == 0x00) {
        return statusWord(sw::kCancelled);
    }
    // cancelCurrentEnrollment (subCommand 3) through the CTAP2 tunnel.
    if (apdu->ins == kInsKeyCommand && apdu->p1 == 0x03 && apdu->p2 == 0x00 && !apdu->data.empty() &&
        apdu->data[0] == ctap::kCmdBioEnrollmentPreview) {
        // The byte after the command starts the CBOR map, whose key 2 holds the subcommand. The
        // emptiness check above keeps the size from wrapping below zero.
        const std::optional<cbor::Value> params = cbor::decode(apdu->data.data() + 1, apdu->data.size() - 1);
        const cbor::Value* sub = params ? params->find(2) : nullptr;
        if (sub != nullptr && sub->isInteger() && sub->asInteger() == 3) {
            return withStatus(Bytes{ctap::kKeepaliveCancel}, sw::kOk);
        }
    }
    return std::nullopt;
}

Bytes KeyModel::handleApdu(const Bytes& request, ApduRoute route, Operation& operation)
{
    const std::optional<Apdu> parsed = parseApdu(request);
    if (!parsed) {
        return statusWord(sw::kWrongLength);
    }
    const Apdu& apdu = *parsed;
    Lock lock(m_mutex);
    if (apdu.cla == kClaIso) {
        if (apdu.ins == kInsGetChallenge && apdu.p1 == 0 && apdu.p2 == 0) {
            return getChallenge(apdu);
        }
        return statusWord(sw::kInsNotSupported);
    }
    if (apdu.cla != kClaVendor) {
        return statusWord(sw::kClaNotSupported);
    }
    if (apdu.ins == kInsIdentifier && apdu.p1 == 0 && apdu.p2 == 0) {
        return readIdentifier(route);
    }
    if (apdu.ins == kInsFingerprint) {
        return vendorFingerprint(apdu, lock, operation);
    }
    if (apdu.ins != kInsKeyCommand) {
        return statusWord(sw::kInsNotSupported);
    }
    // Both parameters form one number, P1 in the high byte: P1 = 0x02 with P2 = 0x06 selects case
    // 0x0206.
    switch (apdu.p1 << 8 | apdu.p2) {
    case 0x0000:
        return writeHotpSlot(apdu);
    case 0x0100:
        return fetchWriteKey();
    case 0x0200:
        return readInfoBlock();
    case 0x0201:
        return setInterfaces(apdu);
    case 0x0202:
    case 0x0206:
        return setConfigItem(apdu);
    case 0x0300:
        if (apdu.data.empty()) {
            return statusWord(sw::kWrongLength);
        }
        {
            Bytes reply = ctap2(apdu.data, lock, operation);
            // A CTAP2 reply starts with its status byte, and anything but 0 is an error. That byte
            // always stays in the reply; the configuration only decides whether the status word
            // reports the failure as well.
            const bool failed = !reply.empty() && reply[0] != 0;
            return withStatus(std::move(reply),
                              failed && m_config.tunnelErrorsWith6F00 ? sw::kNoPreciseDiagnosis : sw::kOk);
        }
    case 0x0500:
    case 0x0501:
    case 0x0502:
        return accountCommand(apdu, lock, operation);
    default:
        return statusWord(sw::kWrongParameters);
    }
}

Bytes KeyModel::handleCtap2(const Bytes& message, Operation& operation)
{
    Lock lock(m_mutex);
    return ctap2(message, lock, operation);
}

} // namespace sim
