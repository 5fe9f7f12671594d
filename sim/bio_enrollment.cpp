// CTAP2 biometric enrolment (prototype command 0x40) and the first-finger command 0xB0.
#include "sim/ctap_status.h"
#include "sim/key_model.h"

#include <algorithm>

namespace sim {

namespace {

// Enrols, lists, renames and removes fingerprints. A request first has its parameters checked,
// then must pass either the first-finger rule or PIN authentication, and only then is its
// subcommand run; cancelling and sensor information are answered before that gate. An enrolment
// spans several requests: m_enrollment holds its template id and the good samples still missing,
// and enrollSample waits for one finger per request. The fingerprint enters m_state only with the
// last good sample, so an abandoned enrolment leaves nothing stored.
constexpr std::int64_t kSubEnrollBegin = 1;
constexpr std::int64_t kSubEnrollNextSample = 2;
constexpr std::int64_t kSubCancelEnrollment = 3;
constexpr std::int64_t kSubEnumerate = 4;
constexpr std::int64_t kSubSetFriendlyName = 5;
constexpr std::int64_t kSubRemove = 6;
constexpr std::int64_t kSubSensorInfo = 7;

// Only good samples count, and the one taken by the begin request is the first. With 4, a
// faultless enrolment reports 3, 2, 1 and 0 remaining.
constexpr int kSamplesPerEnrollment = 4;
constexpr std::uint8_t kSampleGood = 0x00;
constexpr std::uint8_t kSamplePoorQuality = 0x07;
constexpr std::size_t kMaxFriendlyName = 64;

cbor::Value templateIdValue(std::uint16_t id)
{
    Bytes bytes;
    appendU16(bytes, id);
    return cbor::Value::bytes(std::move(bytes));
}

// Accepts one or two bytes, high byte first: 05 and 00 05 both give 5, and 01 02 gives 258. A
// missing map, a missing key 1, an empty string or a longer one gives nothing.
std::optional<std::uint16_t> templateIdOf(const cbor::Value* subParams)
{
    const cbor::Value* id = subParams != nullptr ? subParams->find(1) : nullptr;
    if (id == nullptr || !id->isBytes() || id->asBytes().empty() || id->asBytes().size() > 2) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (std::uint8_t byte : id->asBytes()) {
        value = static_cast<std::uint16_t>(value << 8 | byte);
    }
    return value;
}

} // namespace

std::uint16_t KeyModel::freeTemplateId() const
{
    // Picks the lowest id not in use, so with 1, 2 and 4 taken it returns 3, and the id of a
    // removed fingerprint can come back. The loop relies on the store holding far fewer
    // fingerprints than there are ids.
    for (std::uint16_t id = 1;; ++id) {
        const bool used = std::any_of(m_state.fingerprints.begin(), m_state.fingerprints.end(),
                                      [id](const Fingerprint& f) { return f.id == id; });
        if (!used) {
            return id;
        }
    }
}

Bytes KeyModel::bioEnrollment(const cbor::Value& params, bool firstFinger, Lock& lock, Operation& operation)
{
    const cbor::Value* modality = params.find(1);
    const cbor::Value* sub = params.find(2);
    const cbor::Value* subParams = params.find(3);
    if (sub == nullptr || !sub->isInteger()) {
        return ctap::statusOnly(ctap::kMissingParameter);
    }
    if (modality == nullptr || !modality->isInteger() || modality->asInteger() != 1) {
        return ctap::statusOnly(ctap::kInvalidParameter);
    }
    if (subParams != nullptr && !subParams->isMap()) {
        return ctap::statusOnly(ctap::kInvalidParameter);
    }
    const std::int64_t subCommand = sub->asInteger();
    // Cancelling succeeds whether or not an enrolment is active. Clearing m_enrollment is also how
    // an enrollSample that is still waiting learns that it was cancelled.
    if (subCommand == kSubCancelEnrollment) {
        m_enrollment = {};
        return ctap::statusOnly(ctap::kOk);
    }
    if (subCommand == kSubSensorInfo) {
        return ctap::reply(
            cbor::Value::map({{cbor::Value::integer(2), cbor::Value::integer(1)},
                              {cbor::Value::integer(3), cbor::Value::integer(kSamplesPerEnrollment)}}));
    }

    if (firstFinger) {
        // Without PIN authentication only the very first fingerprint may be enrolled.
        if (!m_state.pinHash.empty() || !m_state.fingerprints.empty() ||
            (subCommand != kSubEnrollBegin && subCommand != kSubEnrollNextSample)) {
            return ctap::statusOnly(ctap::kNotAllowed);
        }
    } else {
        const cbor::Value* protocol = params.find(4);
        const cbor::Value* pinAuth = params.find(5);
        if (protocol == nullptr || pinAuth == nullptr) {
            return ctap::statusOnly(ctap::kMissingParameter);
        }
        if (!protocol->isInteger() || protocol->asInteger() != 1) {
            return ctap::statusOnly(ctap::kInvalidParameter);
        }
        // The host authenticates the modality byte, the subcommand and the encoded parameters. The
        // parameters are encoded anew here rather than taken from the request as received, so the
        // host must have used the same canonical form for the check to match.
        Bytes authenticated{0x01, static_cast<std::uint8_t>(subCommand)};
        if (subParams != nullptr) {
            append(authenticated, cbor::encode(*subParams));
        }
        if (!pinAuthValid(authenticated, pinAuth)) {
            return ctap::statusOnly(ctap::kPinAuthInvalid);
        }
    }

    switch (subCommand) {
    case kSubEnrollBegin:
        // Checked before m_enrollment is replaced, so a full store leaves that state as it was.
        // Otherwise a begin request discards whatever enrolment was in progress.
        if (m_state.fingerprints.size() >= kMaxFingerprints) {
            return ctap::statusOnly(ctap::kFingerprintDatabaseFull);
        }
        m_enrollment = {true, freeTemplateId(), kSamplesPerEnrollment};
        return enrollSample(true, subParams, lock, operation);
    case kSubEnrollNextSample: {
        const std::optional<std::uint16_t> id = templateIdOf(subParams);
        if (!m_enrollment.active) {
            return ctap::statusOnly(ctap::kNotAllowed);
        }
        // Samples must name the template id returned by the begin request, so they cannot be
        // credited to a different enrolment.
        if (!id || *id != m_enrollment.templateId) {
            return ctap::statusOnly(ctap::kInvalidParameter);
        }
        return enrollSample(false, subParams, lock, operation);
    }
    case kSubEnumerate: {
        std::vector<cbor::Value> infos;
        for (const Fingerprint& fingerprint : m_state.fingerprints) {
            infos.push_back(
                cbor::Value::map({{cbor::Value::integer(1), templateIdValue(fingerprint.id)},
                                  {cbor::Value::integer(2), cbor::Value::text(fingerprint.name)}}));
        }
        return ctap::reply(
            cbor::Value::map({{cbor::Value::integer(7), cbor::Value::array(std::move(infos))}}));
    }
    case kSubSetFriendlyName:
    case kSubRemove: {
        const std::optional<std::uint16_t> id = templateIdOf(subParams);
        if (!id) {
            return ctap::statusOnly(ctap::kMissingParameter);
        }
        const auto found = std::find_if(m_state.fingerprints.begin(), m_state.fingerprints.end(),
                                        [&](const Fingerprint& f) { return f.id == *id; });
        if (found == m_state.fingerprints.end()) {
            return ctap::statusOnly(ctap::kInvalidOption);
        }
        if (subCommand == kSubRemove) {
            m_state.fingerprints.erase(found);
        } else {
            // subParams cannot be null here, because templateIdOf found an id in it.
            const cbor::Value* name = subParams->find(2);
            if (name == nullptr || !name->isText()) {
                return ctap::statusOnly(ctap::kMissingParameter);
            }
            // The limit counts the bytes of the text, not its characters.
            if (name->asText().size() > kMaxFriendlyName) {
                return ctap::statusOnly(ctap::kInvalidParameter);
            }
            found->name = name->asText();
        }
        m_changed = true;
        return ctap::statusOnly(ctap::kOk);
    }
    default:
        return ctap::statusOnly(ctap::kInvalidSubcommand);
    }
}

Bytes KeyModel::enrollSample(bool begin, const cbor::Value* subParams, Lock& lock, Operation& operation)
{
    int limit = m_config.userTimeoutMs;
    const cbor::Value* timeout = subParams != nullptr ? subParams->find(3) : nullptr;
    if (timeout != nullptr && timeout->isInteger() && timeout->asInteger() > 0) {
        // The host can shorten the wait but not lengthen it: with 30000 configured, a request for
        // 10000 gives 10000 and one for 60000 gives 30000. Taking the minimum in 64 bits first
        // keeps the cast within int. Zero, negative and non-integer values are ignored.
        limit = static_cast<int>(std::min<std::int64_t>(limit, timeout->asInteger()));
    }
    // Copied before the wait, so that the state found afterwards can be compared with the
    // enrolment this sample was meant for.
    const std::uint16_t templateId = m_enrollment.templateId;
    const UserAction action = waitForFinger(lock, operation, limit, kStatusUserNeeded);
    if (!m_enrollment.active || m_enrollment.templateId != templateId) {
        return ctap::statusOnly(ctap::kKeepaliveCancel); // cancelled meanwhile by cancelCurrentEnrollment
    }
    std::uint8_t sampleStatus = kSampleGood;
    switch (action) {
    case UserAction::Cancelled:
        m_enrollment = {};
        return ctap::statusOnly(ctap::kKeepaliveCancel);
    case UserAction::TimedOut:
        // A timeout or a cancel ends the whole enrolment, not just this sample; the host must
        // start over with a begin request.
        m_enrollment = {};
        return ctap::statusOnly(ctap::kUserActionTimeout);
    case UserAction::NotMatched:
        // A poor sample is still answered with an OK status. The remaining count stays as it was,
        // so the host simply asks for another sample.
        sampleStatus = kSamplePoorQuality;
        break;
    case UserAction::Acted:
        --m_enrollment.remaining;
        break;
    }
    // Kept in a local because the reply needs it after m_enrollment has been reset. The
    // fingerprint is stored with an empty name, to be set by a later request.
    const int remaining = m_enrollment.remaining;
    if (remaining == 0) {
        m_state.fingerprints.push_back({templateId, {}});
        m_enrollment = {};
        m_changed = true;
    }
    std::vector<cbor::MapEntry> entries;
    // The host learns the template id from the first reply and sends it back with each following
    // sample.
    if (begin) {
        entries.push_back({cbor::Value::integer(4), templateIdValue(templateId)});
    }
    entries.push_back({cbor::Value::integer(5), cbor::Value::integer(sampleStatus)});
    entries.push_back({cbor::Value::integer(6), cbor::Value::integer(remaining)});
    return ctap::reply(cbor::Value::map(std::move(entries)));
}

} // namespace sim
