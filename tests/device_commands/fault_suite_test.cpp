// Every command of the command set, on both interface kinds, with one link fault placed at
// each report of its exchange in turn. Whatever the fault and wherever it hits: the call
// returns within the transports' limits, a success carries exactly what a sound link gives
// (after a corrupted byte, which no framing can see, only that nothing crashes), the key holds the state from
// before the command or the one the command makes and never a third, and once the link is sound the next
// commands work. Waits are instant, so no case waits in real time.
#include "device/unix_clock.h"
#include "sim/state_file.h"
#include "sim_key_fixture.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

namespace {

constexpr std::int64_t kFixedTime = 1765800000;
// A full key, so that an add has to make room first.
constexpr int kAccounts = 50;
// The key sends a listing six records a part: thirteen accounts make a first part, a full
// middle one and a short last one, every kind of part a longer listing has, at a quarter of
// the reports to fault.
constexpr int kListedAccounts = 13;
// The longest any exchange may take, waiting for its user included.
constexpr auto kTransportLimit = std::chrono::seconds(60);

// What a command gave back, for comparing with a run over a sound link.
struct Outcome
{
    int result = -1;
    std::string shape; // counts and lengths
    std::string detail;
};

struct Command
{
    const char* name;
    // Run over a sound link before the command (a PIN to change, an account to delete).
    std::function<int(DeviceHandle)> prepare;
    std::function<Outcome(DeviceHandle)> run;
    int accounts = kAccounts;
};

Outcome resultOnly(int result)
{
    return Outcome{result, {}, {}};
}

std::string listingDetail(const TotpAccountList& list)
{
    std::string text;
    for (int i = 0; i < list.count; ++i) {
        text += std::string(list.accounts[i].issuer) + "/" + list.accounts[i].name + "=" +
                list.accounts[i].code + ";";
    }
    return text;
}

const std::uint8_t* bytesOf(const char* text)
{
    return reinterpret_cast<const std::uint8_t*>(text);
}

int setPin(DeviceHandle handle)
{
    return SetPin(handle, bytesOf("246810"), 6);
}

int addVictim(DeviceHandle handle)
{
    return AddTotpAccount(handle, "victim", "Shop", "JBSWY3DPEHPK3PXP", kOtpTypeTotp, 1, 30, 6, 0);
}

// A full key takes no new account: make room first.
int makeRoom(DeviceHandle handle)
{
    return DeleteTotpAccount(handle, "account49", "Issuer49");
}

const std::vector<Command>& commands()
{
    static const std::vector<Command> table{
        {"DeviceInfo",
         {},
         [](DeviceHandle handle) {
             DeviceInfo info{};
             const int result = GetDeviceInfo(handle, &info);
             return Outcome{result,
                            std::to_string(info.firmwareVersion) + "/" + std::to_string(info.modelId) + "/" +
                                std::to_string(info.pinSet) + "/" + std::to_string(info.totpSupported),
                            std::string(reinterpret_cast<const char*>(info.serialNumber),
                                        static_cast<std::size_t>(std::max(0, info.serialLength)))};
         }},
        {"ListAccounts",
         {},
         [](DeviceHandle handle) {
             static TotpAccountList list{};
             list = {};
             int count = -1;
             const int result = ListTotpAccounts(handle, &list, &count);
             return Outcome{result, std::to_string(count) + "/" + std::to_string(list.count),
                            listingDetail(list)};
         },
         kListedAccounts},
        {"CalculateCode",
         {},
         [](DeviceHandle handle) {
             char code[kAccountCodeSize] = {};
             const int result = CalculateTotp(handle, "account7", "Issuer7", 30, code, sizeof code);
             return Outcome{result, std::to_string(std::strlen(code)), code};
         }},
        {"AddAccount", makeRoom, [](DeviceHandle handle) { return resultOnly(addVictim(handle)); }},
        {"DeleteAccount",
         [](DeviceHandle handle) { return makeRoom(handle) == kResultOk ? addVictim(handle) : -1; },
         [](DeviceHandle handle) { return resultOnly(DeleteTotpAccount(handle, "victim", "Shop")); }},
        {"WriteHotp",
         {},
         [](DeviceHandle handle) {
             const char secret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
             return resultOnly(WriteHotpSecret(handle, secret, static_cast<int>(std::strlen(secret)), 6));
         }},
        {"DeleteHotp",
         [](DeviceHandle handle) {
             const char secret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
             return WriteHotpSecret(handle, secret, static_cast<int>(std::strlen(secret)), 8);
         },
         [](DeviceHandle handle) { return resultOnly(DeleteHotpSecret(handle)); }},
        {"NumericKeypad", {}, [](DeviceHandle handle) { return resultOnly(SetNumericKeypad(handle, 1)); }},
        {"SetPin", {}, [](DeviceHandle handle) { return resultOnly(setPin(handle)); }},
        {"ChangePin", setPin,
         [](DeviceHandle handle) {
             return resultOnly(ChangePin(handle, bytesOf("246810"), 6, bytesOf("13579135"), 8));
         }},
        {"PinToken", setPin,
         [](DeviceHandle handle) {
             std::uint8_t token[32] = {};
             const int result = GetPinToken(handle, "246810", token);
             return resultOnly(result);
         }},
        {"Challenge",
         {},
         [](DeviceHandle handle) {
             std::uint8_t challenge[32] = {}; // all a CTAPHID key gives
             return resultOnly(GetChallenge(handle, challenge, sizeof challenge));
         }},
        {"GenerateSeed",
         {},
         [](DeviceHandle handle) {
             char seed[128] = {};
             int length = sizeof seed;
             const int result = GenerateOtpSeed(handle, seed, &length);
             return Outcome{result, std::to_string(length), {}}; // the seed itself is random
         }},
    };
    return table;
}

const std::vector<std::pair<const char*, sim::FaultKind>> kFaults{
    {"drop", sim::FaultKind::Drop},   {"corrupt", sim::FaultKind::Corrupt},
    {"cut", sim::FaultKind::Cut},     {"channel", sim::FaultKind::Channel},
    {"error", sim::FaultKind::Error}, {"unplug", sim::FaultKind::Unplug},
};

class FaultSuite : public SimKeyFixture, public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    void TearDown() override { unplugKey(); }

    const Command& command() const
    {
        return commands().at(static_cast<std::size_t>(std::get<0>(GetParam())));
    }
    int kind() const { return std::get<1>(GetParam()); }

    // A fresh key, prepared over a sound link, with instant waits from here on.
    void freshKey()
    {
        plugKey(kind(), {}, NumberedAccounts(command().accounts));
        SetUnixClock([] { return kFixedTime; });
        if (command().prepare) {
            ASSERT_EQ(command().prepare(m_handle), kResultOk) << "preparing " << command().name;
        }
        m_sim->hub().setInstantWaits(true);
        SetDeviceSleep([](int) {});
    }

    std::string keyState() const { return sim::publicStateJson(m_key->model().state()).dump(); }

    sim::LinkFaults& faults() { return m_sim->hub().faults(); }

    // The key on the bus again (it may have left by the fault) and the handle a monitor would
    // then have: the same one, or a new one after an enumeration.
    void healLink()
    {
        faults().off();
        if (!m_sim->hub().plugged(m_sim->hub().slots().front())) {
            m_sim->plugIn(m_key);
        }
        DeviceInfo info{};
        if (GetDeviceInfo(m_handle, &info) == kResultDeviceGone || !m_sim->exists(info.path)) {
            enumerate();
            m_handle = reopen();
        }
    }
};

TEST_P(FaultSuite, EveryFaultAtEveryReport)
{
    freshKey();
    const std::string before = keyState();
    const std::uint64_t first = faults().reportsSeen();
    const Outcome sound = command().run(m_handle);
    ASSERT_EQ(sound.result, kResultOk) << "over a sound link";
    const int reports = static_cast<int>(faults().reportsSeen() - first);
    const std::string after = keyState();
    ASSERT_GT(reports, 0);
    unplugKey();

    for (const auto& [faultName, faultKind] : kFaults) {
        if (faultKind == sim::FaultKind::Channel && kind() != kInterfaceCtaphid) {
            continue; // feature reports have no channels
        }
        for (int at = 0; at < reports; ++at) {
            SCOPED_TRACE(std::string(faultName) + " at report " + std::to_string(at + 1) + " of " +
                         std::to_string(reports));
            freshKey();
            faults().add({faultKind, 0, at, 1, -1});
            const auto started = std::chrono::steady_clock::now();
            const Outcome faulted = command().run(m_handle);
            EXPECT_LT(std::chrono::steady_clock::now() - started, kTransportLimit);
            // No framing sees a changed data byte: a corrupted record may read as another one.
            if (faulted.result == kResultOk && faultKind != sim::FaultKind::Corrupt) {
                EXPECT_EQ(faulted.shape, sound.shape) << "a success shows what the key holds";
                EXPECT_EQ(faulted.detail, sound.detail);
            }
            const std::string state = keyState();
            EXPECT_TRUE(state == before || state == after) << "the key's state is a third one: " << state;

            healLink();
            DeviceInfo info{};
            EXPECT_EQ(GetDeviceInfo(m_handle, &info), kResultOk) << "the next command after the fault";
            int count = -1;
            EXPECT_EQ(ListTotpAccounts(m_handle, nullptr, &count), kResultOk);
            unplugKey();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info)
{
    return std::string(commands().at(static_cast<std::size_t>(std::get<0>(info.param))).name) + "_" +
           (std::get<1>(info.param) == kInterfaceFeature ? "FeatureReports" : "Ctaphid");
}

INSTANTIATE_TEST_SUITE_P(CommandSet, FaultSuite,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(commands().size())),
                                            ::testing::Values(kInterfaceFeature, kInterfaceCtaphid)),
                         caseName);

} // namespace
