// A simulated key plugged into the in-process backend, with hosts on its interfaces.
#pragma once

#include "test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace simtest {

// Gives a test a backend with a simulated key and opens host-side connections to that key's
// interfaces. The helpers reach the key through key(), which plugs a default one if there is none,
// so a test that wants its own configuration calls plug() first. The two wait helpers poll the
// key's user state and record a failure after five seconds.
inline sim::OtpAccount makeAccount(const std::string& issuer, const std::string& name,
                                   const std::string& secret)
{
    sim::OtpAccount account;
    account.issuer = issuer;
    account.name = name;
    account.secret = sim::SecretBytes(fromText(secret));
    return account;
}

class SimKeyTest : public ::testing::Test
{
protected:
    void plug(sim::KeyConfig config = {}) { m_key = m_backend.plug(std::move(config)); }

    sim::SimKey& key()
    {
        if (!m_key) {
            plug();
        }
        return *m_key;
    }

    // Looks the protocol up in interfaces() and opens the path at the same index, so pathsOf must
    // list the paths in that order. Without a match it records a failure and returns null.
    std::unique_ptr<hid::Connection> openInterface(sim::InterfaceProtocol protocol)
    {
        key();
        const std::vector<std::string> paths = m_backend.pathsOf(m_key);
        for (std::size_t i = 0; i < m_key->interfaces().size(); ++i) {
            if (m_key->interfaces()[i].protocol == protocol) {
                std::unique_ptr<hid::Connection> connection;
                EXPECT_EQ(m_backend.open(paths[i], true, connection), 0);
                return connection;
            }
        }
        ADD_FAILURE() << "no such interface";
        return nullptr;
    }

    CtaphidHost ctaphid() { return CtaphidHost(openInterface(sim::InterfaceProtocol::Ctaphid)); }
    FeatureHost feature() { return FeatureHost(openInterface(sim::InterfaceProtocol::FeatureReports)); }
    std::unique_ptr<ApduLink> link(Interface which)
    {
        key();
        return openLink(m_backend, m_key, which);
    }

    // The user acts only when told to.
    void userWaitsForInstructions() { key().user().setPolicy({false, 0}); }

    // Blocks until the key waits for the given kind of user action (or fails after 5 s).
    void awaitUserWait(sim::WaitKind kind)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (key().user().waiting() != kind) {
            // A failed ASSERT returns from this helper only; the calling test goes on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the key never waited for the user";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Blocks until the key has begun the wait after `waitsBefore` waits.
    void awaitNextWait(std::uint64_t waitsBefore)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The caller reads waitsBegun() before it triggers the action. If it read 3, this returns
        // once the count is 4, even when that wait is already over.
        while (key().user().waitsBegun() <= waitsBefore) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the key never waited again";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    sim::SimBackend m_backend;
    std::shared_ptr<sim::SimKey> m_key;
};

} // namespace simtest
