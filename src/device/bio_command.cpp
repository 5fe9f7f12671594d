// Sending one biometric message outside an enrolment.
#include "device/bio_command.h"

#include "device/bio_message.h"
#include "device/ctap2_channel.h"
#include "device/result_codes.h"

// Builds the message in a local buffer, then opens a channel of its own and sends it there, so
// nothing reaches the key when building fails. The interface kind picks the channel's route.
int SendBioCommand(DeviceHandle handle, int kind, std::uint8_t subCommand, const std::uint8_t* params,
                   std::size_t paramsLength, const std::uint8_t* token, CommandReply& reply)
{
    std::uint8_t message[kMaxBioMessage];
    ByteWriter writer(message, sizeof message);
    const int result = WriteBioMessage(writer, kBioEnrollment, subCommand, params, paramsLength, token);
    if (result != kResultOk) {
        return result;
    }
    Ctap2Channel channel(handle, RouteForKind(kind));
    if (!channel.open()) {
        return kResultProtocolError;
    }
    // The extended Lc matters on the tunnel route alone; a pass-through channel sends the message
    // without an APDU around it.
    return channel.send(message, writer.length(), TunnelLc::Extended, reply);
}
