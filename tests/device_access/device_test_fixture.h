// A device layer wired to a fake backend, with pauses recorded instead of slept.
#pragma once

#include "device/device_access.h"
#include "device/device_path.h"
#include "fake_hid.h"
#include "key_frames.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// Gives each test its own fake backend and a sleep hook that records pauses, so retries cost no
// real time. SetUp installs both in the global device layer and TearDown removes both. Tests plug
// keys into m_backend, then enumerate and open them through the public calls.
class DeviceLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_backend = std::make_shared<fakehid::FakeBackend>();
        SetHidBackend(m_backend);
        SetDeviceSleep([this](int ms) {
            std::lock_guard guard(m_sleepLock);
            m_sleeps.push_back(ms);
        });
    }

    void TearDown() override
    {
        // The hook captures this fixture, so it has to be replaced before the fixture is
        // destroyed.
        SetDeviceSleep({});
        SetHidBackend(nullptr);
    }

    std::vector<int> recordedSleeps()
    {
        std::lock_guard guard(m_sleepLock);
        return m_sleeps;
    }

    // The list EnumerateDevices writes, split into paths.
    std::vector<std::string> enumerate()
    {
        char buffer[1300];
        unsigned length = sizeof buffer;
        EXPECT_EQ(EnumerateDevices(buffer, &length), kResultOk);
        std::vector<std::string> paths;
        // Stops at the closing NUL. For "ab", NUL, NUL the length is 4: at moves from 0 to 3, and
        // 3 + 1 < 4 fails. An empty list has length 1 and never enters the loop.
        for (unsigned at = 0; at + 1 < length;) {
            paths.emplace_back(buffer + at);
            at += static_cast<unsigned>(paths.back().size()) + 1;
        }
        return paths;
    }

    // Plugs a key, enumerates and opens it.
    DeviceHandle plugAndOpen(std::shared_ptr<fakehid::FakeKey>& key, std::uint16_t productId = 0x0022,
                             int interfaceNumber = 1, const std::string& backendPath = "/dev/hidraw0")
    {
        key = m_backend->plug(backendPath, 0x349E, productId, interfaceNumber);
        enumerate();
        DeviceHandle handle = kNoDevice;
        EXPECT_EQ(OpenDevice(pathOf(*key).c_str(), &handle), kResultOk);
        return handle;
    }

    static std::string pathOf(const fakehid::FakeKey& key) { return MakeDevicePath(key.info()); }

    std::shared_ptr<fakehid::FakeBackend> m_backend;
    std::mutex m_sleepLock;
    std::vector<int> m_sleeps;
};
