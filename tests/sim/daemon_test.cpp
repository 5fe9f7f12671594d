// r7m7-sim as a process: the virtual HID socket protocol spoken by the test itself and
// through the project's socket backend, CONTROL commands, the ctl client, and the state
// file across a restart.
#include "hid/hid_backends.h"
#include "test_host.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

// Starts the simulator as a child process for each test and talks to it over a Unix socket in a
// fresh temporary directory. ProtocolClient frames requests by hand and the helpers after it build
// arguments and take replies apart, so a test compares plain bytes. The fixture owns the process,
// the directory and the state file; start waits for the socket to appear and stop ends the process
// and collects its exit code. Handles come from opening a path found in the device list, so a test
// lists, opens, and then reads or writes.
extern char** environ;

namespace simtest {
namespace {

// A client of the socket protocol, written here from the protocol text alone.
class ProtocolClient
{
public:
    // Uses EXPECT because ASSERT cannot return from a constructor. A path too long for sun_path is
    // cut, and the zeroed structure keeps it terminated.
    explicit ProtocolClient(const std::string& socketPath)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ~ProtocolClient() { ::close(m_fd); }

    // MSG_NOSIGNAL turns a connection closed by the server into a failed assertion instead of a
    // SIGPIPE that would end the whole test program. A partial send also counts as a failure.
    void sendRaw(const Bytes& bytes)
    {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // One request, one response (status first); nothing when the server closed the connection.
    std::optional<Bytes> request(const Bytes& body)
    {
        Bytes frame;
        // The length counts the body only. A list request is therefore a length of 1 followed by
        // the byte 0x01.
        sim::appendU32(frame, static_cast<std::uint32_t>(body.size()));
        sim::append(frame, body);
        sendRaw(frame);
        std::uint8_t header[4];
        if (!receive(header, 4)) {
            return std::nullopt;
        }
        // A length of 0 gives an empty response, not a missing one, so callers must check the size
        // before reading the status byte.
        Bytes response(sim::readU32(header));
        if (!receive(response.data(), response.size())) {
            return std::nullopt;
        }
        return response;
    }

    std::optional<Bytes> request(std::uint8_t opcode, const Bytes& arguments = {})
    {
        Bytes body{opcode};
        sim::append(body, arguments);
        return request(body);
    }

    // Returns the text after the status byte. Without a status pointer the caller sees only the
    // text, so a refused command goes unnoticed unless the status is asked for.
    std::string control(const std::string& command, std::uint8_t* status = nullptr)
    {
        const std::optional<Bytes> response = request(0x7F, fromText(command));
        if (!response || response->empty()) {
            ADD_FAILURE() << "no answer to " << command;
            return {};
        }
        if (status != nullptr) {
            *status = (*response)[0];
        }
        return std::string(response->begin() + 1, response->end());
    }

    // Blocks until the server sends something or closes. Only an orderly close gives 0; an
    // arriving byte or an error makes this false.
    bool closedByServer()
    {
        std::uint8_t byte = 0;
        return ::recv(m_fd, &byte, 1, 0) == 0;
    }

private:
    // A stream socket may deliver a response in pieces, so this loops until the full size is
    // there. If the connection ends midway, the result is false and the buffer is partly filled.
    bool receive(std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::recv(m_fd, data, size, 0);
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_fd = -1;
};

struct Listed
{
    std::string path;
    std::uint16_t vendorId;
    std::uint16_t productId;
    int interfaceNumber;
};

// After the status and the count, each entry is a two-byte path length, the path, two bytes each
// for vendor and product, and one for the interface. A 10-byte path thus makes a 17-byte entry.
// The final offset check catches leftover bytes and a count that does not match the data.
std::vector<Listed> parseList(const Bytes& response)
{
    std::vector<Listed> entries;
    EXPECT_EQ(response.at(0), 0);
    std::size_t offset = 2;
    for (int i = 0; i < response.at(1); ++i) {
        const std::size_t length = sim::readU16(response.data() + offset);
        Listed entry;
        entry.path.assign(response.begin() + static_cast<std::ptrdiff_t>(offset + 2),
                          response.begin() + static_cast<std::ptrdiff_t>(offset + 2 + length));
        offset += 2 + length;
        entry.vendorId = sim::readU16(response.data() + offset);
        entry.productId = sim::readU16(response.data() + offset + 2);
        // Read as signed, so 0xFF means -1.
        entry.interfaceNumber = static_cast<std::int8_t>(response[offset + 4]);
        offset += 5;
        entries.push_back(entry);
    }
    EXPECT_EQ(offset, response.size());
    return entries;
}

Bytes handleArgument(std::uint32_t handle)
{
    Bytes bytes;
    sim::appendU32(bytes, handle);
    return bytes;
}

// A CTAPHID INIT packet on the broadcast channel: command 0x86, length 8, then eight nonce bytes
// of 0x3C that the reply has to echo.
Bytes initReport()
{
    Bytes report(64, 0);
    std::fill(report.begin(), report.begin() + 4, 0xFF);
    report[4] = 0x86;
    report[6] = 8;
    std::fill(report.begin() + 7, report.begin() + 15, 0x3C);
    return report;
}

class Daemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/simdaemon-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_socket = m_dir + "/sim.sock";
        m_state = m_dir + "/state.json";
    }

    void TearDown() override
    {
        // Stops the process before its files are removed; rmdir succeeds only on an empty
        // directory. A test that has already called stop is fine, because a second call does
        // nothing.
        stop();
        ::unlink(m_state.c_str());
        ::unlink(m_socket.c_str());
        ::rmdir(m_dir.c_str());
    }

    // The strings in args must stay alive and unchanged until the spawn, since argv only points
    // into them. A failed ASSERT here leaves this function but not the calling test.
    void start(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {SIM_DAEMON_PATH, "--socket", m_socket};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&m_pid, SIM_DAEMON_PATH, nullptr, nullptr, argv.data(), environ), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat info
        {
        };
        // The socket file is the sign that the daemon is up. That only works if no file remains
        // from an earlier run, which is why stop removes it.
        while (::stat(m_socket.c_str(), &info) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the daemon did not come up";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Returns the exit code, or -1 when nothing was running or the process was ended by a signal.
    // It waits for the process to finish, so whatever it writes on the way out is complete
    // afterwards.
    int stop()
    {
        if (m_pid <= 0) {
            return -1;
        }
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Marks the process as collected, so a later stop cannot signal a process number that may
        // have been reused.
        m_pid = -1;
        ::unlink(m_socket.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The command reaches the shell unquoted, so "autopress off" arrives as two arguments. Error
    // output is merged into the result.
    int runCtl(const std::string& command, std::string& output)
    {
        const std::string line = std::string(SIM_DAEMON_PATH) + " ctl " + m_socket + " " + command + " 2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        char buffer[4096];
        output.clear();
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            output += buffer;
        }
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A good reply is a status of 0 and a four-byte handle. On failure the test is marked failed
    // and 0 is returned, so the caller carries on with that handle.
    std::uint32_t openPath(ProtocolClient& client, const std::string& path)
    {
        const std::optional<Bytes> opened = client.request(0x02, fromText(path));
        EXPECT_TRUE(opened && opened->size() == 5 && (*opened)[0] == 0);
        return opened && opened->size() == 5 ? sim::readU32(opened->data() + 1) : 0;
    }

    std::string m_dir;
    std::string m_socket;
    std::string m_state;
    pid_t m_pid = -1;
};

TEST_F(Daemon, ListsBothInterfacesAndAnswersInitOnTheCtaphidOne)
{
    start({"--demo"});
    ProtocolClient client(m_socket);
    const std::vector<Listed> entries = parseList(client.request(0x01).value());
    ASSERT_EQ(entries.size(), 2u);
    for (const Listed& entry : entries) {
        EXPECT_EQ(entry.vendorId, 0x349E);
        EXPECT_EQ(entry.productId, 0x0022);
    }
    EXPECT_EQ(entries[0].interfaceNumber, 0);
    EXPECT_EQ(entries[1].interfaceNumber, 1);

    const std::uint32_t handle = openPath(client, entries[1].path);
    Bytes write = handleArgument(handle);
    sim::append(write, initReport());
    EXPECT_EQ(client.request(0x04, write), Bytes{0x00});
    Bytes read = handleArgument(handle);
    sim::appendU32(read, 2000);
    const Bytes reply = client.request(0x05, read).value();
    // The status byte precedes the 64-byte report, so report offsets move up by one: the command
    // is at 5 and the low length byte at 7.
    ASSERT_EQ(reply.size(), 65u);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[5], 0x86);
    EXPECT_EQ(reply[7], 17);
    EXPECT_TRUE(std::all_of(reply.begin() + 8, reply.begin() + 16, [](std::uint8_t b) { return b == 0x3C; }));

    Bytes shortRead = handleArgument(handle);
    // The INIT reply has been read already, so this waits its 50 ms and gets the timeout status.
    sim::appendU32(shortRead, 50);
    EXPECT_EQ(client.request(0x05, shortRead), Bytes{0x01}) << "nothing more: TIMEOUT";
}

TEST_F(Daemon, UnplugMakesHandlesGoneAndBadRequestsAreAnswered)
{
    start({});
    ProtocolClient client(m_socket);
    const std::vector<Listed> entries = parseList(client.request(0x01).value());
    ASSERT_EQ(entries.size(), 2u);
    const std::uint32_t handle = openPath(client, entries[0].path);

    EXPECT_EQ(client.request(0x03, handleArgument(4242)), Bytes{0x03}) << "CLOSE of an unknown handle";
    EXPECT_EQ(client.request(0x04, handleArgument(handle)), Bytes{0x04}) << "WRITE without a report";
    EXPECT_EQ(client.request(0x42), Bytes{0x04}) << "unknown opcode";
    EXPECT_EQ(client.request(0x02, fromText("no/such/path")), Bytes{0x02});

    std::uint8_t status = 0xFF;
    EXPECT_EQ(client.control("unplug", &status), "unplugged");
    EXPECT_EQ(status, 0);
    // An existing handle on a pulled key answers 0x02, unlike a handle that was never given out,
    // which answers 0x03.
    EXPECT_EQ(client.request(0x07, handleArgument(handle)), Bytes{0x02}) << "GET_FEATURE on a pulled key";
    EXPECT_TRUE(parseList(client.request(0x01).value()).empty());
    EXPECT_EQ(client.request(0x02, fromText(entries[0].path)), Bytes{0x02});

    EXPECT_EQ(client.control("plug", &status), "plugged");
    EXPECT_EQ(parseList(client.request(0x01).value()).size(), 2u);
    // Plugging in again does not revive the handle; a client has to open the path again.
    EXPECT_EQ(client.request(0x07, handleArgument(handle)), Bytes{0x02}) << "old handles stay gone";
    client.control("no such command", &status);
    EXPECT_EQ(status, 4);
}

TEST_F(Daemon, AMalformedFrameClosesOnlyItsOwnConnection)
{
    start({});
    ProtocolClient broken(m_socket);
    ProtocolClient healthy(m_socket);
    broken.sendRaw(Bytes{0, 0, 0, 0}); // length 0 is not a frame
    EXPECT_TRUE(broken.closedByServer());
    EXPECT_EQ(parseList(healthy.request(0x01).value()).size(), 2u);
}

TEST_F(Daemon, ConnectionsAreServedWhileAnotherWaitsForAReport)
{
    start({});
    ProtocolClient waiting(m_socket);
    ProtocolClient other(m_socket);
    const std::vector<Listed> entries = parseList(waiting.request(0x01).value());
    const std::uint32_t handle = openPath(waiting, entries[1].path);
    std::promise<Bytes> result;
    std::thread reader([&] {
        Bytes read = handleArgument(handle);
        // The largest timeout value asks for a wait without end, so only the unplug below can
        // finish this read.
        sim::appendU32(read, 0xFFFFFFFF);
        // A closed connection becomes an empty result, so the comparison fails instead of value()
        // throwing inside the thread.
        result.set_value(waiting.request(0x05, read).value_or(Bytes{}));
    });
    const std::string state = other.control("state");
    EXPECT_NE(state.find("\"plugged\":true"), std::string::npos);
    other.control("unplug");
    EXPECT_EQ(result.get_future().get(), Bytes{0x02}) << "the endless READ ends with GONE";
    reader.join();
}

TEST_F(Daemon, TheCtlClientSendsControlsAndReportsFailure)
{
    start({"--demo"});
    std::string output;
    EXPECT_EQ(runCtl("state", output), 0);
    EXPECT_NE(output.find("Example Mail [A]"), std::string::npos);
    EXPECT_NE(output.find("\"autopress\":true"), std::string::npos) << "--demo presses by itself";
    // The state text lists accounts but must not expose their secrets.
    EXPECT_EQ(output.find("secret"), std::string::npos);
    EXPECT_EQ(runCtl("press", output), 1) << "nobody waits for the button";
    EXPECT_EQ(runCtl("autopress off", output), 0);
    EXPECT_EQ(runCtl("state", output), 0);
    EXPECT_NE(output.find("\"autopress\":false"), std::string::npos);
}

TEST_F(Daemon, AccountsAddedThroughTheSocketBackendSurviveARestart)
{
    start({"--demo", "--state", m_state});
    {
        const std::shared_ptr<hid::Backend> backend = hid::CreateSocketBackend(m_socket);
        const std::vector<hid::InterfaceInfo> interfaces = backend->list();
        ASSERT_EQ(interfaces.size(), 2u);
        std::unique_ptr<hid::Connection> connection;
        ASSERT_EQ(backend->open(interfaces[0].path, true, connection), 0);
        FeatureHost host(std::move(connection));
        // Adapts the feature-report host to the link type encryptedWrite takes. It keeps only a
        // reference, so the host must outlive it.
        struct FeatureLink : ApduLink
        {
            FeatureHost& host;
            explicit FeatureLink(FeatureHost& h) : host(h) {}
            Bytes exchange(const Bytes& request) override { return host.transact(request); }
        } link(host);
        // The three strings each follow their length: 4 for "Test", 3 for "bob" and 6 for
        // "secret".
        Bytes record{1, 0xC1, 0,   30,  6, 0,   4,   'T', 'e', 's', 't',
                     3, 'b',  'o', 'b', 6, 's', 'e', 'c', 'r', 'e', 't'};
        EXPECT_EQ(statusWordOf(encryptedWrite(link, 0x05, 0x02, accountStoreIv(), record)), 0x9000);
    }
    // The connection and backend were released at the end of the block above, and the exit code
    // shows that SIGTERM leads to a normal exit.
    EXPECT_EQ(stop(), 0);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(m_state.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must allow access to the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // Started without --demo, so the demo account found below can only come from the state file,
    // and automatic pressing is off again.
    start({"--state", m_state});
    ProtocolClient client(m_socket);
    const std::string state = client.control("state");
    EXPECT_NE(state.find("\"issuer\":\"Test\""), std::string::npos);
    EXPECT_NE(state.find("Example Mail [A]"), std::string::npos);
    EXPECT_NE(state.find("\"autopress\":false"), std::string::npos);
}

} // namespace
} // namespace simtest
