// fingerprints list|add|rename|delete|verify, in whichever family the key uses.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "cli/key_text.h"
#include "cli/pin_entry.h"
#include "device/fingerprint.h"
#include "device/fingerprint_list.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace {

// Lists, enrols, renames, deletes and verifies fingerprints on keys of two families, CTAP2 and the
// maker's own. Handlers open the key and make sure it has a sensor; the family then decides the
// name limit, whether a token is needed, and how an enrolled finger gets its name. Where one is
// needed, the token is obtained before the listing or change it authorises. Enrolment blocks while
// a second thread polls the key and prompts for each touch. Results go to out, prompts and errors
// to err.
constexpr int kMaxVendorSlot = 29;

// Decides the family for the handlers. It reads what the session learned about the key, so it is
// meaningful only after openSensorKey has succeeded; validName and nameRule depend on it too.
bool bio(const CommandContext& context)
{
    return context.key.info().bioMode != 0;
}

int openSensorKey(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    if (context.key.info().fingerprintSensor == 0) {
        return ReportError(context.io.err, "the key has no fingerprint sensor", kExitKeyFailed);
    }
    return kExitOk;
}

// The key's fingerprints. Only the CTAP2 family needs a token to list them.
int readFingerprints(CommandContext& context, const std::uint8_t* token, FingerprintList& list)
{
    // Cleared first, so entries from an earlier use of the caller's list cannot remain.
    list = FingerprintList{};
    const int result = EnumerateFingerprints(context.key.handle(), &list, token);
    return result == kResultOk ? kExitOk
                               : ReportKeyFailure(context.io.err, "could not list the fingerprints", result);
}

// Accepts plain decimal digits only. The limit of three characters keeps std::stoi from
// overflowing, and the last line applies the one-byte range: "007" gives 7 and "255" gives 255,
// while "256", "-1" and an empty text give nothing.
std::optional<int> parseId(const std::string& text)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int id = std::stoi(text);
    return id <= 0xFF ? std::optional<int>(id) : std::nullopt;
}

// The limit is in bytes and differs between the families, which is why callers can check a name
// only once the key is open.
bool validName(const CommandContext& context, const std::string& name)
{
    const std::size_t limit = bio(context) ? kMaxBioFingerprintName : kMaxVendorFingerprintName;
    return !name.empty() && name.size() <= limit;
}

std::string nameRule(const CommandContext& context)
{
    return "a fingerprint name has 1 to " +
           std::to_string(bio(context) ? kMaxBioFingerprintName : kMaxVendorFingerprintName) +
           " bytes on this key";
}

int runList(CommandContext& context)
{
    if (const int status = openSensorKey(context); status != kExitOk) {
        return status;
    }
    Token token;
    // A key of the maker's family is listed without asking for a PIN, and nullptr is passed in
    // place of the token.
    if (bio(context)) {
        if (const int status = ObtainToken(context, token); status != kExitOk) {
            return status;
        }
    }
    FingerprintList list;
    if (const int status = readFingerprints(context, bio(context) ? token.data() : nullptr, list);
        status != kExitOk) {
        return status;
    }
    if (context.args.has("--json")) {
        nlohmann::json json = nlohmann::json::array();
        for (int i = 0; i < list.count; ++i) {
            json.push_back({{"id", list.entries[i].id}, {"name", KeyText(list.entries[i].friendlyName)}});
        }
        context.io.out << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    for (int i = 0; i < list.count; ++i) {
        // The conversion to int makes the id print as a number; a one-byte integer would be
        // streamed as a character.
        context.io.out << int{list.entries[i].id} << "  " << KeyText(list.entries[i].friendlyName) << "\n";
    }
    return kExitOk;
}

// Reports each touch the enrolment takes while it runs.
class ProgressReporter
{
public:
    // The thread starts at once and keeps using the handle and the stream, so both must outlive
    // this object.
    ProgressReporter(DeviceHandle handle, std::ostream& err)
        : m_thread([this, handle, &err] { run(handle, err); })
    {}
    // Raises the flag and waits for the thread, which can take the rest of one polling pause.
    // After that nothing more is polled or printed, so callers put the object in a block that ends
    // before their next key command.
    ~ProgressReporter()
    {
        m_done.store(true);
        m_thread.join();
    }

private:
    // In biometric mode the progress counts the touches taken; in the maker's family it is the
    // key's status byte, whose high nibble 8 shows while a sample is being taken.
    void run(DeviceHandle handle, std::ostream& err)
    {
        const bool bio = GetBioMode(handle) == 1;
        // Starts at -1, so that zero touches already counts as a change and the first prompt
        // appears.
        int shown = -1;
        int samplesTaken = 0;
        bool inSample = false;
        while (!m_done.load()) {
            std::uint8_t progress = 0;
            GetEnrollProgress(handle, &progress);
            int touches = progress;
            if (!bio) {
                const bool sample = (progress >> 4) == 0x8;
                // Counts only the step into a sample, not every poll that sees one. The status
                // bytes 0x80, 0x81, 0x00, 0x80 add up to two samples: the second belongs to the
                // first touch, and the 0x00 between them ends it.
                samplesTaken += sample && !inSample ? 1 : 0;
                inSample = sample;
                touches = samplesTaken;
            }
            // Prints only when the count changes, not on each poll. With four samples, one touch
            // taken gives "2 of 4"; after the fourth nothing is printed, as no touch is left to
            // ask for.
            if (touches != shown && touches < kSamplesPerEnrollment) {
                err << "Touch the sensor (" << touches + 1 << " of " << kSamplesPerEnrollment << ")...\n"
                    << std::flush;
                shown = touches;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Must stay declared before m_thread: members are initialised in that order, and the new
    // thread reads this flag immediately.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The first fingerprint of a key in the CTAP2 family that has neither PIN nor fingerprint:
// enrolled without a token, then named with the token the new finger gives.
int addFirstBioFingerprint(CommandContext& context, const std::string& name)
{
    {
        const ProgressReporter progress(context.key.handle(), context.io.err);
        if (const int result = EnrollFirstFingerprint(context.key.handle()); result != kResultOk) {
            return ReportKeyFailure(context.io.err, "the fingerprint was not enrolled", result);
        }
    }
    context.io.err << "Touch the sensor once more to name the fingerprint...\n" << std::flush;
    Token token;
    int retries = 0;
    // The key has no PIN to get a token from, so recognising the finger just enrolled supplies it.
    // From here on a failure leaves the fingerprint on the key, only without the requested name,
    // and the messages say so.
    if (const int result = VerifyFingerprint(context.key.handle(), token.data(), &retries);
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "the fingerprint is enrolled but was not named", result);
    }
    FingerprintList list;
    if (const int status = readFingerprints(context, token.data(), list); status != kExitOk) {
        return status;
    }
    if (list.count == 0) {
        return ReportKeyFailure(context.io.err, "the new fingerprint is not listed", kResultProtocolError);
    }
    // The key reported no fingerprints before this enrolment, so the last entry is taken to be the
    // new one without comparing lists.
    const int id = list.entries[list.count - 1].id;
    if (const int result = RenameFingerprint(context.key.handle(), id, name.c_str(), token.data());
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "the fingerprint is enrolled but was not named", result);
    }
    context.io.out << "Enrolled fingerprint " << id << " \"" << name << "\"\n";
    return kExitOk;
}

// Enrols into the lowest free slot. The maker's family takes the name along with the enrolment;
// for CTAP2 the new template is found by comparing the listings before and after, and is then
// renamed.
int runAdd(CommandContext& context)
{
    const std::string name = context.args.positionals[0];
    if (const int status = openSensorKey(context); status != kExitOk) {
        return status;
    }
    // Comes after opening the key because the limit depends on the family, but before any PIN or
    // touch is asked for.
    if (!validName(context, name)) {
        return ReportError(context.io.err, nameRule(context), kExitUsage);
    }
    const DeviceInfo& info = context.key.info();
    // With neither a PIN nor an enrolled finger there is nothing to obtain a token with, so this
    // case takes its own path. If either exists, ObtainToken below can be used.
    if (bio(context) && info.pinSet == 0 && info.fingerprintsEnrolled == 0) {
        return addFirstBioFingerprint(context, name);
    }
    // The CTAP2 family always needs a token; the maker's only once a PIN is set.
    Token token;
    const bool withToken = bio(context) || info.pinSet != 0;
    if (withToken) {
        if (const int status = ObtainToken(context, token); status != kExitOk) {
            return status;
        }
    }
    FingerprintList before;
    if (const int status = readFingerprints(context, bio(context) ? token.data() : nullptr, before);
        status != kExitOk) {
        return status;
    }
    // Used twice: to choose a free slot now, and to recognise the new CTAP2 template afterwards.
    std::set<int> used;
    for (int i = 0; i < before.count; ++i) {
        used.insert(before.entries[i].id);
    }
    int slot = 0;
    // Fills gaps left by deletions: with ids 0, 1 and 3 in use the slot is 2.
    while (used.count(slot) != 0) {
        ++slot;
    }
    // Slots of the maker's family run from 0 to 29. With all 30 in use the search stops at 30, and
    // the command ends before the user touches the sensor for nothing. The limit is not applied to
    // CTAP2 keys.
    if (!bio(context) && slot > kMaxVendorSlot) {
        return ReportKeyFailure(context.io.err, "the key holds no more fingerprints",
                                kResultEnrollSlotRefused);
    }
    {
        // The block ends the polling thread before the listing and the rename below use the key.
        const ProgressReporter progress(context.key.handle(), context.io.err);
        const int result = EnrollFingerprint(context.key.handle(), static_cast<std::uint8_t>(slot),
                                             name.c_str(), withToken ? token.data() : nullptr);
        if (result != kResultOk) {
            return ReportKeyFailure(context.io.err, "the fingerprint was not enrolled", result);
        }
    }
    if (!bio(context)) {
        context.io.out << "Enrolled fingerprint " << slot << " \"" << name << "\"\n";
        return kExitOk;
    }
    // CTAP2 enrolment carries no name: find the new template and name it.
    FingerprintList after;
    if (const int status = readFingerprints(context, token.data(), after); status != kExitOk) {
        return status;
    }
    for (int i = 0; i < after.count; ++i) {
        // The new template is the one whose id was not there before: with 1 and 2 before and 1, 2
        // and 3 after, 3 is renamed. The id comes from the key's listing and not from the slot
        // passed to the enrolment.
        if (used.count(after.entries[i].id) == 0) {
            const int id = after.entries[i].id;
            if (const int result = RenameFingerprint(context.key.handle(), id, name.c_str(), token.data());
                result != kResultOk) {
                return ReportKeyFailure(context.io.err, "the fingerprint is enrolled but was not named",
                                        result);
            }
            context.io.out << "Enrolled fingerprint " << id << " \"" << name << "\"\n";
            return kExitOk;
        }
    }
    return ReportKeyFailure(context.io.err, "the new fingerprint is not listed", kResultProtocolError);
}

// Checks the id before opening the key, since its range is the same for both families, and the
// name afterwards, since its limit is not. Only a CTAP2 key is asked for a token.
int runRename(CommandContext& context)
{
    const std::optional<int> id = parseId(context.args.positionals[0]);
    const std::string name = context.args.positionals[1];
    if (!id) {
        return ReportError(context.io.err, "a fingerprint ID is a number from 0 to 255", kExitUsage);
    }
    if (const int status = openSensorKey(context); status != kExitOk) {
        return status;
    }
    if (!validName(context, name)) {
        return ReportError(context.io.err, nameRule(context), kExitUsage);
    }
    Token token;
    if (bio(context)) {
        if (const int status = ObtainToken(context, token); status != kExitOk) {
            return status;
        }
    }
    if (const int result = RenameFingerprint(context.key.handle(), *id, name.c_str(), token.data());
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not rename the fingerprint", result);
    }
    context.io.out << "Renamed fingerprint " << *id << " to \"" << name << "\"\n";
    return kExitOk;
}

int runDelete(CommandContext& context)
{
    const std::optional<int> id = parseId(context.args.positionals[0]);
    if (!id) {
        return ReportError(context.io.err, "a fingerprint ID is a number from 0 to 255", kExitUsage);
    }
    if (const int status = openSensorKey(context); status != kExitOk) {
        return status;
    }
    Token token;
    // Follows the same rule as runAdd: CTAP2 always needs a token, the maker's family only when a
    // PIN is set. Without one, nullptr is passed and no PIN is asked for.
    const bool withToken = bio(context) || context.key.info().pinSet != 0;
    if (withToken) {
        if (const int status = ObtainToken(context, token); status != kExitOk) {
            return status;
        }
    }
    if (const int result = DeleteFingerprint(context.key.handle(), *id, withToken ? token.data() : nullptr);
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not delete the fingerprint", result);
    }
    context.io.out << "Deleted fingerprint " << *id << "\n";
    return kExitOk;
}

// Needs no PIN, as the touch itself is the test. The call also fills in a token, which this
// command does not use.
int runVerify(CommandContext& context)
{
    if (const int status = openSensorKey(context); status != kExitOk) {
        return status;
    }
    context.io.err << "Touch the sensor...\n" << std::flush;
    Token token;
    int retries = 0;
    const int result = VerifyFingerprint(context.key.handle(), token.data(), &retries);
    // Kept apart from other failures because only here does the message include the attempts left;
    // a communication error, for example, takes the general wording below.
    if (result == kResultFingerNotRecognised) {
        return ReportKeyFailure(context.io.err,
                                "not recognised, " + std::to_string(retries) + " attempts left", result);
    }
    if (result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not verify a finger", result);
    }
    context.io.out << "Fingerprint recognised\n";
    return kExitOk;
}

} // namespace

// The operand counts matter to the handlers: runAdd, runRename and runDelete index positionals
// without checking its size, relying on exactly that many words having been given.
std::vector<Command> FingerprintCommands()
{
    // Shared help text for the four commands that may ask for authorisation; verify leaves it out.
    const char* const authorisation =
        "Changes are authorised with the PIN (read like any PIN), or with an enrolled finger on a key\n"
        "without PIN that manages fingerprints through CTAP2.\n";
    return {
        {{"fingerprints", "list"},
         "",
         0,
         {{"--json", false}},
         "list the enrolled fingerprints",
         std::string("  --json    print a JSON array of {id, name}\n") + authorisation,
         runList},
        {{"fingerprints", "add"},
         "NAME",
         1,
         {},
         "enrol a finger under NAME (four touches of the sensor)",
         authorisation,
         runAdd},
        {{"fingerprints", "rename"}, "ID NAME", 2, {}, "rename fingerprint ID", authorisation, runRename},
        {{"fingerprints", "delete"}, "ID", 1, {}, "delete fingerprint ID", authorisation, runDelete},
        {{"fingerprints", "verify"}, "", 0, {}, "check a finger against the enrolled ones", "", runVerify},
    };
}
