// Keys served over the virtual HID socket protocol.
#include "hid/big_endian.h"
#include "hid/hid_backends.h"
#include "hid/socket_client.h"
#include "hid/virtual_hid_protocol.h"

#include <algorithm>
#include <cstring>

namespace hid {

namespace {

// How long a request other than READ may take to be answered, and how much longer than its
// own limit a READ may take.
constexpr int kResponseTimeoutMs = 5000;
constexpr int kReadMarginMs = 5000;

using vhid::Opcode;
using vhid::Status;

// Needs a response that exchange() delivered: readFrame() refuses a zero length, so such a body
// has a first byte to read. After a failed exchange it may be empty.
Status statusOf(const WipedBytes& response)
{
    return static_cast<Status>(response[0]);
}

// 0 for an OK response, else the error code a request without data reports.
int responseError(bool delivered, const WipedBytes& response)
{
    if (!delivered) {
        return kErrGeneralFailure;
    }
    switch (statusOf(response)) {
    case Status::Ok:
        return 0;
    case Status::Gone:
    case Status::BadHandle:
        return kErrFileNotFound;
    default:
        return kErrGeneralFailure;
    }
}

class SocketConnection : public Connection
{
public:
    SocketConnection(std::shared_ptr<SocketClient> client, std::uint32_t handle)
        : m_client(std::move(client)), m_handle(handle)
    {}

    ~SocketConnection() override
    {
        // The answer is ignored, but the exchange still waits for it, so destroying a connection
        // can block while the server is slow.
        WipedBytes response;
        m_client->exchange(vhid::handleRequest(Opcode::Close, m_handle), response, kResponseTimeoutMs);
    }

    int writeOutput(const std::uint8_t* report) override { return sendReport(Opcode::Write, report); }

    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        WipedBytes request = vhid::handleRequest(Opcode::Read, m_handle);
        // The limit travels as four big-endian bytes after the handle. A timeoutMs of 250 goes out
        // as 250, a negative one as kNoTimeLimit.
        vhid::appendBe32(request, timeoutMs < 0 ? vhid::kNoTimeLimit : static_cast<std::uint32_t>(timeoutMs));
        WipedBytes response;
        // The local wait outlasts the server's: with timeoutMs 250 it ends after 5250 ms, which
        // leaves time for the server's own Timeout status. Giving up first would turn a plain
        // timeout into an error.
        if (!m_client->exchange(request, response, timeoutMs < 0 ? -1 : timeoutMs + kReadMarginMs)) {
            return -1;
        }
        // Must come before copyReport(), which takes any status but Ok as a failure; 0 tells the
        // caller that no report came in time.
        if (statusOf(response) == Status::Timeout) {
            return 0;
        }
        if (statusOf(response) == Status::Gone || statusOf(response) == Status::BadHandle) {
            return kReadGone;
        }
        return copyReport(response, report) ? static_cast<int>(kReportSize) : -1;
    }

    int sendFeature(const std::uint8_t* report) override { return sendReport(Opcode::SetFeature, report); }

    int getFeature(std::uint8_t* report) override
    {
        WipedBytes response;
        const bool delivered = m_client->exchange(vhid::handleRequest(Opcode::GetFeature, m_handle), response,
                                                  kResponseTimeoutMs);
        if (const int error = responseError(delivered, response); error != 0) {
            return error;
        }
        return copyReport(response, report) ? 0 : kErrGeneralFailure;
    }

private:
    int sendReport(Opcode opcode, const std::uint8_t* report)
    {
        WipedBytes request = vhid::handleRequest(opcode, m_handle);
        request.append(report, kReportSize);
        WipedBytes response;
        const bool delivered = m_client->exchange(request, response, kResponseTimeoutMs);
        return responseError(delivered, response);
    }

    static bool copyReport(const WipedBytes& response, std::uint8_t* report)
    {
        // The length must match exactly: with a shorter body the copy would read past its end.
        if (statusOf(response) != Status::Ok || response.size() != 1 + kReportSize) {
            return false;
        }
        std::memcpy(report, response.data() + 1, kReportSize);
        return true;
    }

    // Shared with the backend, so the socket pool outlives it while a connection remains.
    const std::shared_ptr<SocketClient> m_client;
    // Sent with every request, because each exchange may run over a different pooled socket.
    const std::uint32_t m_handle;
};

class SocketBackend : public Backend
{
public:
    explicit SocketBackend(const std::string& socketPath)
        : m_client(std::make_shared<SocketClient>(socketPath))
    {}

    // A failed request looks like an empty list here; tryList() keeps the two apart.
    std::vector<InterfaceInfo> list() override { return tryList().value_or(std::vector<InterfaceInfo>()); }

    std::optional<std::vector<InterfaceInfo>> tryList() override
    {
        WipedBytes response;
        if (!m_client->exchange(vhid::request(Opcode::List), response, kResponseTimeoutMs) ||
            statusOf(response) != Status::Ok) {
            return std::nullopt;
        }
        return vhid::parseInterfaceList(response.data() + 1, response.size() - 1);
    }

    bool exists(const std::string& path) override
    {
        // Costs a full List round trip, and a server that cannot be reached counts as the path
        // being absent.
        const std::vector<InterfaceInfo> interfaces = list();
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [&](const InterfaceInfo& info) { return info.path == path; });
    }

    int open(const std::string& path, bool /*readWrite*/, std::unique_ptr<Connection>& out) override
    {
        WipedBytes request = vhid::request(Opcode::Open);
        // The path fills the rest of the body without a length or terminator of its own; the frame
        // length bounds it.
        request.append(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
        WipedBytes response;
        if (!m_client->exchange(request, response, kResponseTimeoutMs)) {
            return kErrGeneralFailure;
        }
        if (statusOf(response) == Status::Gone) {
            return kErrFileNotFound;
        }
        // Five bytes are the status and a four-byte handle.
        if (statusOf(response) != Status::Ok || response.size() != 5) {
            return kErrGeneralFailure;
        }
        const std::uint32_t handle = readBe32(response.data() + 1);
        out = std::make_unique<SocketConnection>(m_client, handle);
        return 0;
    }

private:
    const std::shared_ptr<SocketClient> m_client;
};

} // namespace

std::shared_ptr<Backend> CreateSocketBackend(const std::string& socketPath)
{
    // Does not connect: the client stores the path and opens a socket at the first exchange, so a
    // missing server shows up only then.
    return std::make_shared<SocketBackend>(socketPath);
}

} // namespace hid
