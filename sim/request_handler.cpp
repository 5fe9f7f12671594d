// The virtual HID socket protocol's requests answered from the simulation hub.
#include "sim/request_handler.h"

#include "hid/big_endian.h"
#include "hid/virtual_hid_protocol.h"

#include <algorithm>
#include <climits>

namespace sim {

namespace {

using hid::vhid::Opcode;
using hid::vhid::Status;

// Turns one request body into one response body: the first byte selects the opcode, the length is
// checked where the arguments have a fixed size, and the hub does the work. The hub's status
// becomes the first byte of the answer, followed by data if there is any. Nothing is kept here
// between requests, as the handles live in the hub.
Status statusOf(HubStatus status)
{
    switch (status) {
    case HubStatus::Ok:
        return Status::Ok;
    case HubStatus::Timeout:
        return Status::Timeout;
    case HubStatus::Gone:
        return Status::Gone;
    case HubStatus::BadHandle:
        break;
    }
    return Status::BadHandle;
}

using hid::vhid::response;

WipedBytes response(HubStatus status)
{
    return response(statusOf(status));
}

// The caller must have checked that a whole report follows the offset. In a write, the opcode and
// the handle take bytes 0 to 4, so the report is bytes 5 to 68.
Report reportAt(const WipedBytes& request, std::size_t offset)
{
    Report report{};
    std::copy(request.data() + offset, request.data() + offset + kReportBytes, report.begin());
    return report;
}

WipedBytes withReport(HubStatus status, const Report& report)
{
    WipedBytes body = response(status);
    // A timeout or an error is answered with the status alone, never with an empty report.
    if (status == HubStatus::Ok) {
        body.append(report.data(), report.size());
    }
    return body;
}

} // namespace

RequestHandler::RequestHandler(SimHub& hub, ControlHandler control)
    : m_hub(hub), m_control(std::move(control))
{}

WipedBytes RequestHandler::answer(const WipedBytes& request)
{
    const auto opcode = static_cast<Opcode>(request[0]);
    const std::size_t arguments = request.size() - 1;
    // Read ahead for the opcodes that take a handle; each of them checks its exact length before
    // using it, so the 0 of a short request never reaches the hub. For a path or a command these
    // bytes are text and the number is ignored.
    const std::uint32_t handle = arguments >= 4 ? hid::readBe32(request.data() + 1) : 0;
    switch (opcode) {
    case Opcode::List: {
        if (arguments != 0) {
            break;
        }
        WipedBytes body = response(Status::Ok);
        hid::vhid::appendInterfaceList(body, m_hub.list());
        return body;
    }
    case Opcode::Open: {
        std::uint32_t opened = 0;
        // The path is all the rest of the body, with no length or terminator. An empty one matches
        // no interface and is answered as gone.
        const HubStatus status =
            m_hub.open(std::string(request.data() + 1, request.data() + request.size()), opened);
        WipedBytes body = response(status);
        if (status == HubStatus::Ok) {
            hid::vhid::appendBe32(body, opened);
        }
        return body;
    }
    case Opcode::Close:
        if (arguments != 4) {
            break;
        }
        return response(m_hub.close(handle));
    case Opcode::Write:
        if (arguments != 4 + kReportBytes) {
            break;
        }
        return response(m_hub.write(handle, reportAt(request, 5)));
    case Opcode::Read: {
        if (arguments != 8) {
            break;
        }
        const std::uint32_t limit = hid::readBe32(request.data() + 5);
        // The hub takes a negative time as no limit, so larger values are capped: 3000000000 would
        // otherwise turn negative as an int and wait forever.
        const int timeoutMs =
            limit == hid::vhid::kNoTimeLimit ? -1 : static_cast<int>(std::min<std::uint32_t>(limit, INT_MAX));
        Report report{};
        const HubStatus status = m_hub.read(handle, report, timeoutMs);
        return withReport(status, report);
    }
    case Opcode::SetFeature:
        if (arguments != 4 + kReportBytes) {
            break;
        }
        return response(m_hub.setFeature(handle, reportAt(request, 5)));
    case Opcode::GetFeature: {
        if (arguments != 4) {
            break;
        }
        Report report{};
        const HubStatus status = m_hub.getFeature(handle, report);
        return withReport(status, report);
    }
    case Opcode::Control: {
        if (!m_control) {
            break;
        }
        const ControlResult result =
            m_control(std::string(request.data() + 1, request.data() + request.size()));
        // A refused command still carries its text, so the caller can show the reason.
        WipedBytes body = response(result.ok ? Status::Ok : Status::BadRequest);
        body.append(reinterpret_cast<const std::uint8_t*>(result.text.data()), result.text.size());
        return body;
    }
    }
    // Failed length checks, unknown opcodes and a missing control handler all end here.
    return response(Status::BadRequest);
}

} // namespace sim
