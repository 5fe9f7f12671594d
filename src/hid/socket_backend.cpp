// Keys served over the virtual HID socket protocol.
#include "hid_backends.h"
#include "socket_client.h"

#include <algorithm>
#include <cstring>

namespace hid {

namespace {

// How long a request other than READ may take to be answered, and how much longer than its
// own limit a READ may take.
constexpr int kResponseTimeoutMs = 5000;
constexpr int kReadMarginMs = 5000;

void AppendBe32(WipedBytes& body, std::uint32_t value)
{
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value >> 24),
                                  static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    body.append(bytes, sizeof bytes);
}

WipedBytes Request(SocketOpcode opcode)
{
    WipedBytes body;
    body.push_back(static_cast<std::uint8_t>(opcode));
    return body;
}

WipedBytes HandleRequest(SocketOpcode opcode, std::uint32_t handle)
{
    WipedBytes body = Request(opcode);
    AppendBe32(body, handle);
    return body;
}

SocketStatus StatusOf(const WipedBytes& response)
{
    return static_cast<SocketStatus>(response[0]);
}

// Reads the response's data after the status byte, front to back, never past its end.
class Reader
{
public:
    explicit Reader(const WipedBytes& response) : response_(response) {}

    bool u8(std::uint8_t& value)
    {
        return take(1, [&](const std::uint8_t* p) { value = p[0]; });
    }
    bool u16(std::uint16_t& value)
    {
        return take(2, [&](const std::uint8_t* p) { value = static_cast<std::uint16_t>(p[0] << 8 | p[1]); });
    }
    bool bytes(std::size_t length, std::string& value)
    {
        return take(length,
                    [&](const std::uint8_t* p) { value.assign(reinterpret_cast<const char*>(p), length); });
    }

private:
    template <typename Use>
    bool take(std::size_t length, Use use)
    {
        if (response_.size() - offset_ < length)
            return false;
        use(response_.data() + offset_);
        offset_ += length;
        return true;
    }

    const WipedBytes& response_;
    std::size_t offset_ = 1;
};

// 0 for an OK response, else the error code a request without data reports.
int ResponseError(bool delivered, const WipedBytes& response)
{
    if (!delivered)
        return kErrGeneralFailure;
    switch (StatusOf(response)) {
    case SocketStatus::Ok:
        return 0;
    case SocketStatus::Gone:
    case SocketStatus::BadHandle:
        return kErrFileNotFound;
    default:
        return kErrGeneralFailure;
    }
}

class SocketConnection : public Connection
{
public:
    SocketConnection(std::shared_ptr<SocketClient> client, std::uint32_t handle)
        : client_(std::move(client)), handle_(handle)
    {}

    ~SocketConnection() override
    {
        WipedBytes response;
        client_->exchange(HandleRequest(SocketOpcode::Close, handle_), response, kResponseTimeoutMs);
    }

    int writeOutput(const std::uint8_t* report) override { return sendReport(SocketOpcode::Write, report); }

    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        WipedBytes request = HandleRequest(SocketOpcode::Read, handle_);
        AppendBe32(request, timeoutMs < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(timeoutMs));
        WipedBytes response;
        if (!client_->exchange(request, response, timeoutMs < 0 ? -1 : timeoutMs + kReadMarginMs))
            return -1;
        if (StatusOf(response) == SocketStatus::Timeout)
            return 0;
        if (StatusOf(response) == SocketStatus::Gone || StatusOf(response) == SocketStatus::BadHandle)
            return kReadGone;
        return copyReport(response, report) ? static_cast<int>(kReportSize) : -1;
    }

    int sendFeature(const std::uint8_t* report) override
    {
        return sendReport(SocketOpcode::SetFeature, report);
    }

    int getFeature(std::uint8_t* report) override
    {
        WipedBytes response;
        const bool delivered =
            client_->exchange(HandleRequest(SocketOpcode::GetFeature, handle_), response, kResponseTimeoutMs);
        if (const int error = ResponseError(delivered, response); error != 0)
            return error;
        return copyReport(response, report) ? 0 : kErrGeneralFailure;
    }

private:
    int sendReport(SocketOpcode opcode, const std::uint8_t* report)
    {
        WipedBytes request = HandleRequest(opcode, handle_);
        request.append(report, kReportSize);
        WipedBytes response;
        const bool delivered = client_->exchange(request, response, kResponseTimeoutMs);
        return ResponseError(delivered, response);
    }

    static bool copyReport(const WipedBytes& response, std::uint8_t* report)
    {
        if (StatusOf(response) != SocketStatus::Ok || response.size() != 1 + kReportSize)
            return false;
        std::memcpy(report, response.data() + 1, kReportSize);
        return true;
    }

    const std::shared_ptr<SocketClient> client_;
    const std::uint32_t handle_;
};

class SocketBackend : public Backend
{
public:
    explicit SocketBackend(const std::string& socketPath)
        : client_(std::make_shared<SocketClient>(socketPath))
    {}

    std::vector<InterfaceInfo> list() override { return tryList().value_or(std::vector<InterfaceInfo>()); }

    std::optional<std::vector<InterfaceInfo>> tryList() override
    {
        WipedBytes response;
        if (!client_->exchange(Request(SocketOpcode::List), response, kResponseTimeoutMs) ||
            StatusOf(response) != SocketStatus::Ok)
            return std::nullopt;
        return parseList(response);
    }

    bool exists(const std::string& path) override
    {
        const std::vector<InterfaceInfo> interfaces = list();
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [&](const InterfaceInfo& info) { return info.path == path; });
    }

    int open(const std::string& path, bool /*readWrite*/, std::unique_ptr<Connection>& out) override
    {
        WipedBytes request = Request(SocketOpcode::Open);
        request.append(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
        WipedBytes response;
        if (!client_->exchange(request, response, kResponseTimeoutMs))
            return kErrGeneralFailure;
        if (StatusOf(response) == SocketStatus::Gone)
            return kErrFileNotFound;
        if (StatusOf(response) != SocketStatus::Ok || response.size() != 5)
            return kErrGeneralFailure;
        const std::uint32_t handle = std::uint32_t{response[1]} << 24 | std::uint32_t{response[2]} << 16 |
                                     std::uint32_t{response[3]} << 8 | response[4];
        out = std::make_unique<SocketConnection>(client_, handle);
        return 0;
    }

private:
    // A list that breaks off part-way is no answer: no half-read entry is trusted.
    static std::optional<std::vector<InterfaceInfo>> parseList(const WipedBytes& response)
    {
        Reader reader(response);
        std::uint8_t count = 0;
        if (!reader.u8(count))
            return std::nullopt;
        std::vector<InterfaceInfo> interfaces(count);
        for (InterfaceInfo& info : interfaces) {
            std::uint16_t pathLength = 0;
            std::uint8_t interfaceNumber = 0;
            if (!reader.u16(pathLength) || !reader.bytes(pathLength, info.path) ||
                !reader.u16(info.vendorId) || !reader.u16(info.productId) || !reader.u8(interfaceNumber))
                return std::nullopt;
            info.interfaceNumber = static_cast<std::int8_t>(interfaceNumber);
        }
        return interfaces;
    }

    const std::shared_ptr<SocketClient> client_;
};

} // namespace

std::shared_ptr<Backend> CreateSocketBackend(const std::string& socketPath)
{
    return std::make_shared<SocketBackend>(socketPath);
}

} // namespace hid
