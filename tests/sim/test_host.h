// A small host for the simulated key's tests, written apart from the device layer: it
// frames CTAPHID and feature-report exchanges itself and does its cryptography with the
// project's crypto facade (not with the key's own code), so that the two sides agree only
// when both follow the protocol.
#pragma once

#include "hid/hid_backend.h"
#include "sim/bytes.h"
#include "sim/report.h"
#include "sim/sim_backend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using sim::Bytes;

// Short-Lc APDU (no Lc when data is empty), with an optional Le byte.
Bytes apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data = {},
           std::optional<std::uint8_t> le = std::nullopt);
// Extended-Lc APDU: 00, two length bytes, data.
Bytes extendedApdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data);
// The CTAP2 tunnel APDU 80 C5 03 00 around a CTAP2 message.
Bytes tunnel(const Bytes& ctap2Message);

std::uint16_t statusWordOf(const Bytes& reply);
Bytes dataOf(const Bytes& reply);
inline Bytes statusWord(std::uint16_t status)
{
    return Bytes{static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)};
}

Bytes fromText(const std::string& text);
Bytes bigEndian64(std::uint64_t value);

struct CtaphidMessage
{
    std::uint32_t channel = 0;
    std::uint8_t command = 0;
    Bytes payload;
};

class CtaphidHost
{
public:
    explicit CtaphidHost(std::unique_ptr<hid::Connection> connection);

    // INIT on the broadcast channel; the new channel, or nothing when the reply is wrong.
    std::optional<std::uint32_t> init();
    void send(std::uint32_t channel, std::uint8_t command, const Bytes& payload);
    std::optional<sim::Report> readReport(int timeoutMs);
    // The next message on `channel` other than a keepalive (keepalive statuses are kept in
    // keepalives()); nothing on time-out or on a broken continuation.
    std::optional<CtaphidMessage> receive(std::uint32_t channel, int timeoutMs = 5000);
    CtaphidMessage transact(std::uint32_t channel, std::uint8_t command, const Bytes& payload);

    const std::vector<std::uint8_t>& keepalives() const { return m_keepalives; }
    hid::Connection& connection() { return *m_connection; }

private:
    std::unique_ptr<hid::Connection> m_connection;
    std::vector<std::uint8_t> m_keepalives;
};

class FeatureHost
{
public:
    struct Reply
    {
        Bytes data;
        std::vector<std::uint8_t> controls; // control byte of every data chunk
        std::vector<std::uint8_t> statuses; // status byte of every 0xC3 report
        bool busy = false;                  // a 0xC4 report ended the poll
        bool complete = false;
    };

    explicit FeatureHost(std::unique_ptr<hid::Connection> connection);

    // Sends a request as chunks of at most 61 bytes; returns the controls it used.
    std::vector<std::uint8_t> send(const Bytes& request);
    Reply receive(int timeoutMs = 5000);
    // send + receive, with the whole request sent again after a busy report.
    Bytes transact(const Bytes& request);

    hid::Connection& connection() { return *m_connection; }

private:
    std::unique_ptr<hid::Connection> m_connection;
};

// An APDU path to a key through one of its interfaces.
class ApduLink
{
public:
    virtual ~ApduLink() = default;
    virtual Bytes exchange(const Bytes& apdu) = 0;
};

enum class Interface
{
    FeatureReports,
    Ctaphid,
};

std::unique_ptr<ApduLink> openLink(sim::SimBackend& backend, const std::shared_ptr<sim::SimKey>& key,
                                   Interface which);

// Host-side cryptography, through the crypto facade.
struct Agreement
{
    Bytes publicKey; // x ‖ y of the host's ephemeral key
    Bytes secret;    // SHA-256 of the shared point's x coordinate
};
Agreement agreeWith(const Bytes& keyPoint);
Bytes sha256Of(const Bytes& data);
Bytes hmacSha256(const Bytes& key, const Bytes& data);
Bytes aesEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
Bytes aesDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);
Bytes pkcs7(const Bytes& plain);

// The encrypted write of the account store and the HOTP slot: fetches the key's
// agreement key (80 C5 01 00), encrypts the record, sends it; returns the reply.
Bytes encryptedWrite(ApduLink& link, std::uint8_t p1, std::uint8_t p2, const Bytes& iv, const Bytes& record);
Bytes accountStoreIv();

// CTAP2 PIN protocol 1 as a host runs it, over any way of exchanging CTAP2 messages.
class PinClient
{
public:
    using Exchange = std::function<Bytes(const Bytes& message)>; // CTAP2 message in, status + CBOR out

    explicit PinClient(Exchange exchange);

    std::uint8_t setPin(const std::string& pin);
    std::uint8_t changePin(const std::string& current, const std::string& next);
    // The status byte, and the token when it is 0.
    std::uint8_t getPinToken(const std::string& pin, Bytes& token);
    std::uint8_t getTokenUsingUv(Bytes& token);
    // The reply of the last exchange (status byte first).
    const Bytes& lastReply() const { return m_lastReply; }

private:
    std::optional<Agreement> agree();
    static Bytes keyAgreementCose(const Bytes& publicKey);

    Exchange m_exchange;
    Bytes m_lastReply;
};

// pinAuth of the biometric commands: HMAC-SHA-256 with the token, first 16 bytes.
Bytes pinAuthOf(const Bytes& token, const Bytes& message);

} // namespace simtest
