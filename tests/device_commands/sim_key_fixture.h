// A simulated key plugged into the device layer in process and opened on the interface kind
// a test names, with every report recorded.
#pragma once

#include "device/device_access.h"
#include "device/device_commands.h"
#include "device/device_path.h"
#include "device/unix_clock.h"
#include "sim/sim_backend.h"
#include "wire_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The kind under test, and a name for test output.
inline std::string KindName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == kInterfaceFeature ? "FeatureReports" : "Ctaphid";
}

// A fingerprint family (CTAP2 biometric or the maker's) on an interface kind, its name for test
// output, and the four of them.
struct FamilyAndKind
{
    bool bio;
    int kind;
};

inline std::string FamilyAndKindName(const ::testing::TestParamInfo<FamilyAndKind>& info)
{
    return std::string(info.param.bio ? "Bio" : "Vendor") +
           (info.param.kind == kInterfaceFeature ? "FeatureReports" : "Ctaphid");
}

inline const auto kFamiliesAndKinds =
    ::testing::Values(FamilyAndKind{true, kInterfaceFeature}, FamilyAndKind{true, kInterfaceCtaphid},
                      FamilyAndKind{false, kInterfaceFeature}, FamilyAndKind{false, kInterfaceCtaphid});

// A key state with `count` time-based accounts "Issuer<i>"/"account<i>", each its own secret.
inline sim::KeyState NumberedAccounts(int count)
{
    sim::KeyState state;
    for (int i = 0; i < count; ++i) {
        sim::OtpAccount account;
        account.issuer = "Issuer" + std::to_string(i);
        account.name = "account" + std::to_string(i);
        account.secret = sim::SecretBytes(sim::Bytes(20, static_cast<std::uint8_t>(i + 1)));
        state.accounts.push_back(account);
    }
    return state;
}

class SimKeyFixture
{
protected:
    // Plugs a key with this configuration and state and opens its interface of the kind.
    void plugKey(int kind, sim::KeyConfig config = {}, sim::KeyState state = {})
    {
        m_sim = std::make_shared<sim::SimBackend>();
        m_wire = std::make_shared<wire::RecordingBackend>(m_sim);
        SetHidBackend(m_wire);
        // Keep the fixed pauses short: the simulated key answers within milliseconds.
        SetDeviceSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        m_key = m_sim->plug(config, state);
        m_kind = kind;
        m_handle = openInterface(kind);
        ASSERT_NE(m_handle, kNoDevice);
        DeviceInfo info{};
        ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
        recorder().clear();
    }

    // Power-cycles the key the way a user does: out (seen by an enumeration, which closes
    // the old handle), in again, opened afresh.
    void replugKey()
    {
        m_sim->unplug(m_key);
        enumerate();
        m_sim->plugIn(m_key);
        m_handle = openInterface(m_kind);
        ASSERT_NE(m_handle, kNoDevice);
    }

    // Enumerates and opens the key's interface of the kind under test again.
    DeviceHandle reopen() { return openInterface(m_kind); }

    // Plugs a further key beside the first and opens its interface of the same kind, its
    // information read as plugKey reads the first one's.
    std::shared_ptr<sim::SimKey> plugAnotherKey(DeviceHandle& handle, sim::KeyConfig config = {},
                                                sim::KeyState state = {})
    {
        std::shared_ptr<sim::SimKey> key = m_sim->plug(config, state);
        const std::vector<std::string> own = m_sim->pathsOf(key);
        handle = kNoDevice;
        for (const std::string& path : enumerate()) {
            const auto backendPath = BackendPathOf(path);
            if (GetInterfaceKind(path.c_str()) == m_kind && backendPath &&
                std::find(own.begin(), own.end(), *backendPath) != own.end()) {
                EXPECT_EQ(OpenDevice(path.c_str(), &handle), kResultOk);
            }
        }
        EXPECT_NE(handle, kNoDevice);
        EXPECT_NE(handle, m_handle);
        DeviceInfo info{};
        EXPECT_EQ(GetDeviceInfo(handle, &info), kResultOk);
        return key;
    }

    void unplugKey()
    {
        SetDeviceSleep({});
        SetHidBackend(nullptr);
        SetUnixClock({});
    }

    wire::Recorder& recorder() { return m_wire->recorder(); }

    // The person holding the simulated key.
    sim::SimUser& user() { return m_key->user(); }

    // Waits until the key waits for the user in this way, in a wait begun after `after`
    // earlier ones (SimUser::waitsBegun).
    bool waitForNextWait(sim::WaitKind kind, std::uint64_t after)
    {
        return waitForNextWait(user(), kind, after);
    }
    // The same for the person holding another key.
    static bool waitForNextWait(sim::SimUser& user, sim::WaitKind kind, std::uint64_t after)
    {
        for (int i = 0; i < 2000; ++i) {
            if (user.waitsBegun() > after && user.waiting() == kind) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::shared_ptr<sim::SimBackend> m_sim;
    std::shared_ptr<wire::RecordingBackend> m_wire;
    std::shared_ptr<sim::SimKey> m_key;
    DeviceHandle m_handle = kNoDevice;

    // The listed interface paths.
    std::vector<std::string> enumerate()
    {
        char list[1300];
        unsigned length = sizeof list;
        std::vector<std::string> paths;
        if (EnumerateDevices(list, &length) != kResultOk) {
            return paths;
        }
        for (unsigned at = 0; at + 1 < length;) {
            paths.emplace_back(list + at);
            at += static_cast<unsigned>(paths.back().size()) + 1;
        }
        return paths;
    }

private:
    DeviceHandle openInterface(int kind)
    {
        for (const std::string& path : enumerate()) {
            DeviceHandle opened = kNoDevice;
            if (GetInterfaceKind(path.c_str()) == kind && OpenDevice(path.c_str(), &opened) == kResultOk) {
                return opened;
            }
        }
        return kNoDevice;
    }

    int m_kind = 0;
};

// The usual shape: one test body run on both interface kinds against a default key.
class SimKeyTest : public SimKeyFixture, public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { plugKey(GetParam(), config(), state()); }
    void TearDown() override { unplugKey(); }

    // Overridden by suites that need another key.
    virtual sim::KeyConfig config() const { return {}; }
    virtual sim::KeyState state() const { return {}; }

    int kind() const { return GetParam(); }
};

#define KW_BOTH_KINDS(suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(BothKinds, suite, ::testing::Values(kInterfaceFeature, kInterfaceCtaphid),      \
                             KindName)
