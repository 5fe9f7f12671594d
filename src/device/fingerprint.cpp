// Enrolling, renaming, deleting and verifying fingerprints: checks the arguments and hands
// each call to the family bioMode selects.
#include "device/fingerprint.h"

#include "device/apdu_exchange.h"
#include "device/bio_message.h"
#include "device/device_registry.h"
#include "device/feature_drain.h"
#include "device/fingerprint_families.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"

#include <cstring>

namespace {

// Public entry points that check their arguments and pass the work to the biometric or the maker's
// functions. Apart from GetEnrollProgress, each asks InterfaceKindOf first and returns its failure
// unchanged, so an unusable handle never reaches a family function. Enrolling holds its caller
// until the last sample, so progress and cancellation are meant to be called from elsewhere
// meanwhile; they meet the running call through state kept for the handle.
constexpr std::uint8_t kCancelAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kAbandonedReplyLimitMs = 2000;

// Each key is driven in the family its own information read reported.
bool usesBioCommands(DeviceHandle handle)
{
    // Any value other than 1 falls to the maker's family.
    return GetBioMode(handle) == 1;
}

// Valid names are 1 to maxLength bytes.
bool isValidName(const char* name, std::size_t maxLength, std::size_t& length)
{
    if (name == nullptr) {
        return false;
    }
    // Counts bytes, not characters: eight two-byte UTF-8 letters already fill a limit of 16.
    // length is also written for a name that is then refused, but not for a null one.
    length = std::strlen(name);
    return length >= 1 && length <= maxLength;
}

bool isTemplateId(int id)
{
    // Must be checked before the callers narrow the id to one byte: 256 would turn into 0 and
    // address a different fingerprint.
    return id >= 0 && id <= 0xFF;
}

} // namespace

int EnrollFingerprint(DeviceHandle handle, std::uint8_t slot, const char* name, const std::uint8_t* token)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    if (!usesBioCommands(handle)) {
        return VendorEnroll(handle, slot, name, token);
    }
    // Checked only here, since the maker's branch above may run without a token.
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    return BioEnroll(handle, kind, kBioEnrollment, token);
}

int EnrollFirstFingerprint(DeviceHandle handle)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    // Goes to the biometric family whatever bioMode says; the null token is what makes this
    // enrolment unauthenticated.
    return BioEnroll(handle, kind, kBioFirstFinger, nullptr);
}

int GetEnrollProgress(DeviceHandle handle, std::uint8_t* progress)
{
    // The handle is not checked, so a non-null progress always gives 0. In biometric mode the
    // value is 4 minus the samples still needed: 3 remaining reads as 1.
    if (progress == nullptr) {
        return kResultInvalidArgument;
    }
    *progress = usesBioCommands(handle) ? BioEnrollProgress(handle) : GetLastDeviceStatus(handle);
    return kResultOk;
}

int CancelFingerprintOperation(DeviceHandle handle, int mode)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    // Only this key's exchanges: another key's work goes on.
    RequestCancel(handle, kCancelAll);
    if (kind == kInterfaceCtaphid) {
        // The running exchange sends a CTAPHID CANCEL; an enrolment then cancels itself.
        if (usesBioCommands(handle) && mode == kCancelEnrollment) {
            // The only place where mode matters. BioEnroll picks this request up after its current
            // exchange returns and sends the cancel message on its own channel.
            RequestEnrollmentCancel(handle);
        }
        return kResultOk;
    }
    // The result is kept rather than returned at once, so the leftover replies are drained even
    // when the cancel command fails.
    const int result = usesBioCommands(handle) ? BioCancelOverTunnel(handle) : VendorCancel(handle);
    // The cancelled exchange stopped polling; its answer must not become the next reply.
    DiscardAbandonedFeatureReplies(handle, kAbandonedReplyLimitMs);
    return result;
}

int RenameFingerprint(DeviceHandle handle, int id, const char* name, const std::uint8_t* token)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    const bool bio = usesBioCommands(handle);
    std::size_t nameLength = 0;
    // The id is tested first, so nameLength is filled only when both checks run. A 20-byte name
    // passes in biometric mode and is refused in the maker's family.
    if (!isTemplateId(id) ||
        !isValidName(name, bio ? kMaxBioFingerprintName : kMaxVendorFingerprintName, nameLength)) {
        return kResultInvalidArgument;
    }
    const auto templateByte = static_cast<std::uint8_t>(id);
    return bio ? BioRename(handle, kind, templateByte, name, nameLength, token)
               : VendorRename(handle, templateByte, name, nameLength);
}

int DeleteFingerprint(DeviceHandle handle, int id, const std::uint8_t* token)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    if (!isTemplateId(id)) {
        return kResultInvalidArgument;
    }
    const auto templateByte = static_cast<std::uint8_t>(id);
    // A null token is let through here; BioDelete refuses it itself.
    return usesBioCommands(handle) ? BioDelete(handle, kind, templateByte, token)
                                   : VendorDelete(handle, templateByte, token);
}

int GetFingerprintStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    return usesBioCommands(handle) ? BioUvRetries(handle, kind, retries)
                                   : VendorStatus(handle, firstValue, retries, verified);
}

int VerifyFingerprint(DeviceHandle handle, std::uint8_t* token, int* retries)
{
    // Both pointers are required in either family, although VendorVerify receives no token buffer.
    if (token == nullptr || retries == nullptr) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    return usesBioCommands(handle) ? BioVerify(handle, kind, token, retries) : VendorVerify(handle, retries);
}
