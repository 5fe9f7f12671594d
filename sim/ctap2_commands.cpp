// CTAP2 dispatch, authenticatorGetInfo and authenticatorReset.
#include "sim/ctap_status.h"
#include "sim/key_model.h"

namespace sim {

namespace {

// Identifies the simulated model among authenticators; any fixed 16 bytes do.
constexpr std::uint8_t kAaguid[16] = {0x52, 0x37, 0x4D, 0x37, 0x2D, 0x53, 0x49, 0x4D,
                                      0x4B, 0x45, 0x59, 0x00, 0x00, 0x00, 0x00, 0x01};
// Reported by getInfo under key 5.
constexpr std::int64_t kMaxMessageSize = 2048;

} // namespace

// Splits a message into its command byte and the CBOR map after it, then calls the matching
// handler. Handlers that may wait for the user also get the lock and the running operation.
Bytes KeyModel::ctap2(const Bytes& message, Lock& lock, Operation& operation)
{
    if (message.empty()) {
        return ctap::statusOnly(ctap::kInvalidLength);
    }
    // A lone command byte is valid and leaves the map empty, so handlers can look up parameters
    // without a special case. Anything after that byte must decode as one map.
    cbor::Value params = cbor::Value::map({});
    if (message.size() > 1) {
        std::optional<cbor::Value> decoded = cbor::decode(message.data() + 1, message.size() - 1);
        if (!decoded || !decoded->isMap()) {
            return ctap::statusOnly(ctap::kInvalidCbor);
        }
        params = std::move(*decoded);
    }
    const bool bioKey = m_config.fingerprintSensor && m_config.bioMode;
    switch (message[0]) {
    case ctap::kCmdGetInfo:
        return getInfo();
    case ctap::kCmdClientPin:
        return clientPin(params, lock, operation);
    case ctap::kCmdReset:
        return reset(lock, operation);
    case ctap::kCmdBioEnrollmentPreview:
    case ctap::kCmdFirstFingerEnrollment:
        // Outside fingerprint mode both enrollment commands look unknown. Otherwise they share one
        // handler, and the flag tells it which of the two was sent.
        if (!bioKey) {
            return ctap::statusOnly(ctap::kInvalidCommand);
        }
        return bioEnrollment(params, message[0] == ctap::kCmdFirstFingerEnrollment, lock, operation);
    default:
        return ctap::statusOnly(ctap::kInvalidCommand);
    }
}

// Builds its answer from the current state, so the options change as a PIN is set or fingerprints
// are enrolled.
Bytes KeyModel::getInfo() const
{
    std::vector<cbor::MapEntry> options = {
        {cbor::Value::text("rk"), cbor::Value::boolean(true)},
        {cbor::Value::text("up"), cbor::Value::boolean(true)},
        {cbor::Value::text("plat"), cbor::Value::boolean(false)},
        {cbor::Value::text("clientPin"), cbor::Value::boolean(!m_state.pinHash.empty())},
    };
    // The fingerprint options are left out entirely without that mode; with it, false means
    // supported but nothing enrolled yet.
    if (m_config.fingerprintSensor && m_config.bioMode) {
        const bool enrolled = !m_state.fingerprints.empty();
        options.push_back({cbor::Value::text("uv"), cbor::Value::boolean(enrolled)});
        options.push_back({cbor::Value::text("userVerificationMgmtPreview"), cbor::Value::boolean(enrolled)});
    }
    // Key 6 lists PIN protocol 1, the only one clientPin accepts, so the two have to change
    // together.
    const cbor::Value info = cbor::Value::map({
        {cbor::Value::integer(1),
         cbor::Value::array({cbor::Value::text("FIDO_2_0"), cbor::Value::text("FIDO_2_1_PRE")})},
        {cbor::Value::integer(3), cbor::Value::bytes(Bytes(std::begin(kAaguid), std::end(kAaguid)))},
        {cbor::Value::integer(4), cbor::Value::map(std::move(options))},
        {cbor::Value::integer(5), cbor::Value::integer(kMaxMessageSize)},
        {cbor::Value::integer(6), cbor::Value::array({cbor::Value::integer(1)})},
    });
    return ctap::reply(info);
}

// Works only within the configured window after power-up and after a press of the button. The
// window is checked first and once, so a press may come after it has closed.
Bytes KeyModel::reset(Lock& lock, Operation& operation)
{
    const auto sincePowerUp = std::chrono::steady_clock::now() - m_powerUp;
    if (sincePowerUp > std::chrono::milliseconds(m_config.resetWindowMs)) {
        return ctap::statusOnly(ctap::kNotAllowed);
    }
    switch (waitForButton(lock, operation)) {
    case UserAction::Cancelled:
        return ctap::statusOnly(ctap::kKeepaliveCancel);
    case UserAction::TimedOut:
    case UserAction::NotMatched:
        return ctap::statusOnly(ctap::kUserActionTimeout);
    case UserAction::Acted:
        break;
    }
    // The FIDO side starts over; the account store and the HOTP slot are not FIDO data.
    m_state.pinHash.wipe();
    m_state.pinRetries = kMaxPinRetries;
    m_state.uvRetries = kMaxUvRetries;
    m_state.fingerprints.clear();
    // Fresh values cut off platforms from before the reset: HMACs made with the old token fail in
    // pinAuthValid, and secrets agreed with the old key no longer match.
    m_pinToken = SecretBytes(randomBytes(m_pinToken.size()));
    m_agreementKey = EcKeyPair::generate();
    m_pinFailureStreak = 0;
    // Drops an enrollment that was still under way, as the fingerprints it belonged with are gone.
    m_enrollment = {};
    m_changed = true;
    return ctap::statusOnly(ctap::kOk);
}

} // namespace sim
