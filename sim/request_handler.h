// The answer to each request of the virtual HID socket protocol, over the simulation hub:
// the protocol's meaning without its transport, so the socket server and in-process callers
// (the request fuzzer) answer alike.
#pragma once

#include "crypto/wiped_buffers.h"
#include "sim/sim_hub.h"

#include <functional>
#include <string>

namespace sim {

struct ControlResult
{
    bool ok = true;
    std::string text;
};

class RequestHandler
{
public:
    using ControlHandler = std::function<ControlResult(const std::string& command)>;

    // Without a control handler every CONTROL request is refused.
    RequestHandler(SimHub& hub, ControlHandler control);

    // The response body to one request body (opcode and arguments, without the length
    // prefix). A request body is never empty: the framing refuses empty frames.
    WipedBytes answer(const WipedBytes& request);

private:
    SimHub& m_hub;
    ControlHandler m_control;
};

} // namespace sim
