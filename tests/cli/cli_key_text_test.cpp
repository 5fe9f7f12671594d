// The tool prints whatever bytes a key sends without ending in an exception: text that is not
// UTF-8 comes out with U+FFFD in place of each bad byte, in the JSON and in the plain output.
#include "cli/command.h"
#include "cli/key_text.h"
#include "sim/sim_backend.h"
#include "sim/socket_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

namespace {

// Tests text cleaning at two levels: KeyText alone on fixed byte strings, then whole commands run
// against a simulated key whose text fields hold random bytes. In the second part, serve puts a
// new backend behind a socket server on its own thread, and run calls RunCli in the same process
// with that socket's path. A test has to call serve before run, because nothing listens on the
// path until then. The path stays the same for the whole test, so serve stops the previous server
// before it starts the next.
TEST(KeyTextTest, BadSequencesBecomeReplacementCharacters)
{
    // U+FFFD encoded as UTF-8, three bytes long.
    const std::string r = "\xEF\xBF\xBD";
    struct Case
    {
        const char* what;
        std::string in;
        std::string out;
    };
    // The count of marks matters: each rejected byte gets its own, not each broken sequence. The
    // cut sequence E2 82 gives two marks, and the surrogate ED A0 80 gives three, since its lead
    // byte is refused and the two continuation bytes then stand alone.
    const Case cases[] = {
        {"plain", "Bank", "Bank"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91"},
        {"a lone continuation byte", "a\x80z", "a" + r + "z"},
        {"a cut sequence at the end", "ab\xE2\x82", "ab" + r + r},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"an overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"bytes F5 to FF", "\xF5\xFF", r + r},
        {"a NUL-free mix", "x\xFFy\xC3\xA9", "x" + r + "y\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyText(c.in), c.out) << c.what;
    }
}

// A simulated key served in process, its text fields filled with random bytes.
class RandomTextKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/kw-cli-text-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_socket = m_dir + "/sim.sock";
    }

    void TearDown() override
    {
        // The order matters: the server ends before its socket file is removed, and rmdir succeeds
        // only once the directory is empty.
        stopServing();
        std::remove(m_socket.c_str());
        rmdir(m_dir.c_str());
    }

    void serve(sim::KeyConfig config, sim::KeyState state)
    {
        stopServing();
        m_backend = std::make_shared<sim::SimBackend>();
        m_backend->plug(std::move(config), std::move(state));
        m_server = std::make_unique<sim::SocketServer>(m_backend->hub(), nullptr);
        std::string error;
        ASSERT_TRUE(m_server->listen(m_socket, error)) << error;
        m_thread = std::thread([this] { m_server->run(); });
    }

    void stopServing()
    {
        if (m_server) {
            // The thread runs a method of m_server, so the server may be destroyed only after the
            // join. The null check above lets serve and TearDown both call this, whether or not a
            // server is running.
            m_server->stop();
            m_thread.join();
            m_server.reset();
        }
    }

    struct Output
    {
        int status;
        std::string out;
        std::string err;
    };

    Output run(std::vector<std::string> args)
    {
        // The option goes in front of the command: list --json becomes --hid unix:<socket> list
        // --json.
        args.insert(args.begin(), {"--hid", "unix:" + m_socket});
        std::ostringstream out;
        std::ostringstream err;
        // -1 is no valid descriptor, so the command has no input to take a secret from.
        SecretReader secrets(-1);
        CliIo io{out, err, secrets};
        const int status = RunCli(args, io);
        return {status, out.str(), err.str()};
    }

    std::string m_dir;
    std::string m_socket;
    std::shared_ptr<sim::SimBackend> m_backend;
    std::unique_ptr<sim::SocketServer> m_server;
    std::thread m_thread;
};

TEST_F(RandomTextKeyTest, EveryTextFieldMayHoldAnyBytes)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20261215);
    auto bytes = [&random](std::size_t maxLength, bool nonEmpty) {
        std::uniform_int_distribution<std::size_t> length(nonEmpty ? 1 : 0, maxLength);
        std::uniform_int_distribution<int> byte(1, 255); // a NUL would end the C text early
        std::string text(length(random), ' ');
        for (char& c : text) {
            c = static_cast<char>(byte(random));
        }
        return text;
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        sim::KeyConfig config;
        config.serialNumber = bytes(32, true);
        config.fingerprintSensor = true;
        sim::KeyState state;
        for (int i = 0; i < 6; ++i) {
            sim::OtpAccount account;
            // The digit comes last, so two names differ even if their random parts are equal.
            account.name = bytes(64, true) + std::to_string(i); // names stay distinct
            account.issuer = bytes(64, false);
            account.secret = sim::SecretBytes(sim::Bytes(20, static_cast<std::uint8_t>(i + 1)));
            state.accounts.push_back(account);
        }
        state.fingerprints.push_back({1, bytes(16, true)});
        serve(config, state);

        // Only the first element spells out its type; that is enough for the list's element type
        // to be deduced.
        for (const std::vector<std::string>& command : {std::vector<std::string>{"list", "--json"},
                                                        {"info", "--json"},
                                                        {"fingerprints", "list", "--json"}}) {
            const Output json = run(command);
            ASSERT_EQ(json.status, 0) << command[0] << ": " << json.err;
            // With false as the last argument, bad JSON yields a discarded value instead of an
            // exception, which the next line checks.
            const nlohmann::json parsed = nlohmann::json::parse(json.out, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << command[0];
            // By default dump throws on a string that is not valid UTF-8.
            EXPECT_NO_THROW((void)parsed.dump()) << "strict UTF-8 only";
        }
        const nlohmann::json accounts = nlohmann::json::parse(run({"list", "--json"}).out, nullptr, false);
        // All six accounts must be listed, so none is dropped or merged because of its bytes.
        EXPECT_EQ(accounts.size(), 6u);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"list"}, {"info"}, {"fingerprints", "list"}}) {
            const Output text = run(command);
            ASSERT_EQ(text.status, 0) << command[0] << ": " << text.err;
            // KeyText leaves valid UTF-8 as it is, U+FFFD included, so output that it does not
            // change was already valid.
            EXPECT_EQ(KeyText(text.out), text.out) << command[0] << " printed bytes that are not UTF-8";
        }
    }
}

} // namespace
