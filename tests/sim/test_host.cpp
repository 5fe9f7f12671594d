// The tests' own host side of the key's protocols.
#include "test_host.h"

#include "crypto/crypto_facade.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace simtest {

namespace {

// Plays the host against a simulated key: it builds APDUs and CTAP2 messages, cuts them into
// reports and joins the replies again. openLink picks the transport and hands back an ApduLink,
// behind which CtaphidHost or FeatureHost does the framing. encryptedWrite and PinClient work one
// level higher: they ask for the key's public point, let agreeWith turn it into a fresh shared
// secret, and encrypt under that secret. Many checks here are googletest's non-fatal ones, so
// after a failure a call can still return empty or partial data.
constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;
constexpr std::uint8_t kCmdInit = 0x86;
constexpr std::uint8_t kCmdKeepalive = 0xBB;

using Clock = std::chrono::steady_clock;

// The time left is worked out anew before each read, so all reads of one receive share a single
// deadline. A deadline already past gives 0 instead of a negative time-out.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class FeatureLink : public ApduLink
{
public:
    explicit FeatureLink(std::unique_ptr<hid::Connection> connection) : m_host(std::move(connection)) {}
    Bytes exchange(const Bytes& request) override { return m_host.transact(request); }

private:
    FeatureHost m_host;
};

// Runs INIT once in its constructor and uses the channel it got for every later exchange. When
// init() returns nothing, the channel becomes 0.
class CtaphidLink : public ApduLink
{
public:
    explicit CtaphidLink(std::unique_ptr<hid::Connection> connection) : m_host(std::move(connection))
    {
        m_channel = m_host.init().value_or(0);
    }
    Bytes exchange(const Bytes& request) override
    {
        const CtaphidMessage reply = m_host.transact(m_channel, 0xC1, request);
        // The reply must carry the command that was sent. When no reply came, transact returns a
        // default message with command 0, so this check fails too.
        EXPECT_EQ(reply.command, 0xC1);
        return reply.payload;
    }

private:
    CtaphidHost m_host;
    std::uint32_t m_channel = 0;
};

} // namespace

// Le is optional because an Le of 0x00 is not the same as no Le: three data bytes with le = 0 give
// 4 + 1 + 3 + 1 = 9 bytes, and 8 bytes without it. The length is cast to one byte, so data may
// hold at most 255 bytes.
Bytes apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data,
           std::optional<std::uint8_t> le)
{
    Bytes request{cla, ins, p1, p2};
    if (!data.empty()) {
        request.push_back(static_cast<std::uint8_t>(data.size()));
        sim::append(request, data);
    }
    if (le) {
        request.push_back(*le);
    }
    return request;
}

Bytes extendedApdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data)
{
    Bytes request{cla, ins, p1, p2, 0};
    sim::appendU16(request, static_cast<std::uint16_t>(data.size()));
    sim::append(request, data);
    return request;
}

Bytes tunnel(const Bytes& ctap2Message)
{
    // A one-byte Lc reaches 255, so a message of 255 bytes still goes in the short form and one of
    // 256 bytes takes the extended form.
    if (ctap2Message.size() <= 255) {
        return apdu(0x80, 0xC5, 0x03, 0x00, ctap2Message);
    }
    return extendedApdu(0x80, 0xC5, 0x03, 0x00, ctap2Message);
}

// The status is the last two bytes, high byte first: a reply ending in 6A 82 gives 0x6A82. A reply
// too short to hold one gives 0, which cannot be mistaken for 0x9000.
std::uint16_t statusWordOf(const Bytes& reply)
{
    if (reply.size() < 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(reply[reply.size() - 2] << 8 | reply.back());
}

// A bare status and a reply of fewer than two bytes both give empty data; check statusWordOf first
// where the difference matters.
Bytes dataOf(const Bytes& reply)
{
    return reply.size() < 2 ? Bytes{} : Bytes(reply.begin(), reply.end() - 2);
}

Bytes fromText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes bigEndian64(std::uint64_t value)
{
    Bytes out;
    sim::appendU32(out, static_cast<std::uint32_t>(value >> 32));
    sim::appendU32(out, static_cast<std::uint32_t>(value));
    return out;
}

CtaphidHost::CtaphidHost(std::unique_ptr<hid::Connection> connection) : m_connection(std::move(connection)) {}

std::optional<std::uint32_t> CtaphidHost::init()
{
    const Bytes nonce{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    send(kBroadcast, kCmdInit, nonce);
    const std::optional<CtaphidMessage> reply = receive(kBroadcast);
    // Any host may use the broadcast channel, so the echoed nonce is what ties the reply to this
    // request. It fills payload bytes 0 to 7, and the new channel follows in bytes 8 to 11.
    if (!reply || reply->command != kCmdInit || reply->payload.size() != 17 ||
        !std::equal(nonce.begin(), nonce.end(), reply->payload.begin())) {
        return std::nullopt;
    }
    return sim::readU32(reply->payload.data() + 8);
}

// The first packet has a 7-byte header and room for 57 bytes; continuations have a 5-byte header
// and room for 59. A payload of 200 bytes goes out as 57 + 59 + 59 + 25, with sequence numbers 0,
// 1 and 2. Unused bytes stay zero because each packet starts out cleared.
void CtaphidHost::send(std::uint32_t channel, std::uint8_t command, const Bytes& payload)
{
    sim::Report packet{};
    sim::Bytes header;
    sim::appendU32(header, channel);
    std::copy(header.begin(), header.end(), packet.begin());
    packet[4] = command;
    packet[5] = static_cast<std::uint8_t>(payload.size() >> 8);
    packet[6] = static_cast<std::uint8_t>(payload.size());
    std::size_t offset = std::min<std::size_t>(57, payload.size());
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(offset), packet.begin() + 7);
    // ASSERT_EQ needs a function returning void, and on failure it leaves only send: transact
    // still goes on to wait for a reply.
    ASSERT_EQ(m_connection->writeOutput(packet.data()), 0);
    // The sequence number sits where the first packet has its command, and receive tells the two
    // apart by bit 0x80. Sequences must therefore stay below 0x80, which limits a payload to 57 +
    // 128 * 59 = 7609 bytes.
    for (std::uint8_t sequence = 0; offset < payload.size(); ++sequence) {
        sim::Report continuation{};
        std::copy(header.begin(), header.end(), continuation.begin());
        continuation[4] = sequence;
        const std::size_t take = std::min<std::size_t>(59, payload.size() - offset);
        std::copy(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                  payload.begin() + static_cast<std::ptrdiff_t>(offset + take), continuation.begin() + 5);
        ASSERT_EQ(m_connection->writeOutput(continuation.data()), 0);
        offset += take;
    }
}

std::optional<sim::Report> CtaphidHost::readReport(int timeoutMs)
{
    sim::Report report{};
    if (m_connection->readInput(report.data(), timeoutMs) != static_cast<int>(sim::kReportBytes)) {
        return std::nullopt;
    }
    return report;
}

// Waits for a first packet on the channel, then collects continuations until the announced length
// is reached. Keepalives and packets for other channels do not extend the deadline, so timeoutMs
// bounds the whole message and not each packet.
std::optional<CtaphidMessage> CtaphidHost::receive(std::uint32_t channel, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::optional<sim::Report> packet = readReport(remainingMs(deadline));
        if (!packet) {
            return std::nullopt;
        }
        if (sim::readU32(packet->data()) != channel) {
            continue;
        }
        const std::uint8_t command = (*packet)[4];
        // A keepalive has its status in the first payload byte, at offset 7. It must be taken out
        // before the message is built, or it would be returned as the reply.
        if (command == kCmdKeepalive) {
            m_keepalives.push_back((*packet)[7]);
            continue;
        }
        if (!(command & 0x80)) {
            return std::nullopt; // a continuation without its start
        }
        CtaphidMessage message{channel, command, {}};
        const std::size_t length = sim::readU16(packet->data() + 5);
        const std::size_t first = std::min<std::size_t>(57, length);
        message.payload.assign(packet->begin() + 7, packet->begin() + 7 + static_cast<std::ptrdiff_t>(first));
        for (std::uint8_t sequence = 0; message.payload.size() < length;) {
            const std::optional<sim::Report> next = readReport(remainingMs(deadline));
            if (!next) {
                return std::nullopt;
            }
            if (sim::readU32(next->data()) != channel) {
                continue;
            }
            // Continuations must arrive as 0, 1, 2 and so on; a gap or a repeat drops the whole
            // message. Packets for other channels were skipped above and do not use up a number.
            if ((*next)[4] != sequence++) {
                return std::nullopt;
            }
            // Taking no more than what is missing keeps the padding of the last packet out of the
            // payload.
            const std::size_t take = std::min<std::size_t>(59, length - message.payload.size());
            message.payload.insert(message.payload.end(), next->begin() + 5,
                                   next->begin() + 5 + static_cast<std::ptrdiff_t>(take));
        }
        return message;
    }
}

CtaphidMessage CtaphidHost::transact(std::uint32_t channel, std::uint8_t command, const Bytes& payload)
{
    send(channel, command, payload);
    const std::optional<CtaphidMessage> reply = receive(channel);
    EXPECT_TRUE(reply.has_value()) << "no CTAPHID reply";
    return reply.value_or(CtaphidMessage{});
}

FeatureHost::FeatureHost(std::unique_ptr<hid::Connection> connection) : m_connection(std::move(connection)) {}

// The low four bits of the control byte count the chunks modulo 16, and 0x20 means that more
// follow. A request of 130 bytes goes out as 61 + 61 + 8 with controls 0x20, 0x21 and 0x02.
std::vector<std::uint8_t> FeatureHost::send(const Bytes& request)
{
    std::vector<std::uint8_t> controls;
    std::size_t offset = 0;
    std::size_t index = 0;
    // The body runs at least once, so an empty request still sends one chunk, of length 0 and with
    // the 0x20 bit clear.
    do {
        const std::size_t take = std::min<std::size_t>(61, request.size() - offset);
        const bool more = request.size() - offset > 61;
        sim::Report chunk{};
        chunk[0] = 0x21;
        chunk[1] = static_cast<std::uint8_t>((index % 16) | (more ? 0x20 : 0));
        chunk[2] = static_cast<std::uint8_t>(take);
        std::copy(request.begin() + static_cast<std::ptrdiff_t>(offset),
                  request.begin() + static_cast<std::ptrdiff_t>(offset + take), chunk.begin() + 3);
        EXPECT_EQ(m_connection->sendFeature(chunk.data()), 0);
        controls.push_back(chunk[1]);
        offset += take;
        ++index;
    } while (offset < request.size());
    return controls;
}

// Polls until a chunk without the 0x20 bit ends the reply. On a time-out, a failed read, a busy
// report or a broken sequence, complete stays false and data keeps what had arrived.
FeatureHost::Reply FeatureHost::receive(int timeoutMs)
{
    Reply reply;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        sim::Report report{};
        if (m_connection->getFeature(report.data()) != 0) {
            return reply;
        }
        // A report that does not start with 0x21 carries nothing for this exchange yet, so poll
        // again after a short pause.
        if (report[0] != 0x21) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::uint8_t control = report[1];
        // 0xC3 and 0xC4 must be recognised before the chunk handling: both have bit 0x20 clear and
        // would otherwise pass for a final chunk.
        if (control == 0xC3) {
            reply.statuses.push_back(report[3]);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (control == 0xC4) {
            reply.busy = true;
            return reply;
        }
        // Only the low four bits are compared, and they wrap: after 0x2F the next chunk must count
        // 0. The first chunk may start at any number, since there is none before it.
        if (!reply.controls.empty() && (control & 0x0F) != ((reply.controls.back() & 0x0F) + 1) % 16) {
            ADD_FAILURE() << "chunk out of sequence";
            return reply;
        }
        EXPECT_LE(report[2], 61);
        reply.controls.push_back(control);
        reply.data.insert(reply.data.end(), report.begin() + 3, report.begin() + 3 + report[2]);
        if (!(control & 0x20)) {
            reply.complete = true;
            return reply;
        }
    }
    return reply;
}

// Only a busy report leads to another attempt, up to 100 with 5 ms between them. An incomplete
// reply is recorded as a failure and returned as far as it got.
Bytes FeatureHost::transact(const Bytes& request)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        send(request);
        const Reply reply = receive();
        if (!reply.busy) {
            EXPECT_TRUE(reply.complete) << "no complete feature reply";
            return reply.data;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "key stayed busy";
    return {};
}

std::unique_ptr<ApduLink> openLink(sim::SimBackend& backend, const std::shared_ptr<sim::SimKey>& key,
                                   Interface which)
{
    const sim::InterfaceProtocol protocol = which == Interface::Ctaphid
                                                ? sim::InterfaceProtocol::Ctaphid
                                                : sim::InterfaceProtocol::FeatureReports;
    const std::vector<std::string> paths = backend.pathsOf(key);
    // The index links the two lists: paths[i] must be the path of interfaces()[i]. The first
    // interface with the wanted protocol is used.
    for (std::size_t i = 0; i < key->interfaces().size(); ++i) {
        if (key->interfaces()[i].protocol != protocol) {
            continue;
        }
        std::unique_ptr<hid::Connection> connection;
        EXPECT_EQ(backend.open(paths[i], true, connection), 0);
        if (which == Interface::Ctaphid) {
            return std::make_unique<CtaphidLink>(std::move(connection));
        }
        return std::make_unique<FeatureLink>(std::move(connection));
    }
    ADD_FAILURE() << "the key has no such interface";
    return nullptr;
}

// Makes a new P-256 key pair on each call, so no two messages share a secret. keyPoint must be 64
// bytes, x then y; its length is not passed on to the crypto call.
Agreement agreeWith(const Bytes& keyPoint)
{
    EcKey* key = nullptr;
    EXPECT_EQ(EcKeyCreate(kCurveP256, &key), kCryptoOk);
    Bytes privateKey(32);
    Agreement agreement{Bytes(64), Bytes(32)};
    EXPECT_EQ(EcKeyExport(key, privateKey.data(), agreement.publicKey.data()), kCryptoOk);
    Bytes product(64);
    EXPECT_EQ(EcdhSharedPoint(key, privateKey.data(), keyPoint.data(), product.data()), kCryptoOk);
    // Only the first 32 bytes of the product, its x coordinate, go into the digest. CryptoDigest
    // returns the digest length here, not kCryptoOk.
    EXPECT_EQ(CryptoDigest(kDigestSha256, product.data(), 32, agreement.secret.data()), 32);
    EcKeyDestroy(&key);
    sim::wipe(privateKey);
    return agreement;
}

Bytes sha256Of(const Bytes& data)
{
    // CryptoDigest is given no buffer size, so the buffer must already hold the full 32 bytes.
    Bytes out(32);
    CryptoDigest(kDigestSha256, data.data(), data.size(), out.data());
    return out;
}

Bytes hmacSha256(const Bytes& key, const Bytes& data)
{
    Bytes out(32);
    std::size_t length = out.size();
    EXPECT_EQ(
        CryptoHmac(kDigestSha256, key.data(), key.size(), data.data(), data.size(), out.data(), &length),
        kCryptoOk);
    return out;
}

// The output is as long as the input, with no room for padding, so plain must be a multiple of 16
// bytes. Callers bring it there with pkcs7, by zero-filling a PIN to 64 bytes or by cutting a hash
// to 16.
Bytes aesEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    Bytes out(plain.size());
    std::size_t length = out.size();
    EXPECT_EQ(
        CryptoEncrypt(kCipherAes256, key.data(), iv.data(), plain.data(), plain.size(), out.data(), &length),
        kCryptoOk);
    return out;
}

Bytes aesDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher)
{
    Bytes out(cipher.size());
    std::size_t length = out.size();
    EXPECT_EQ(CryptoDecrypt(kCipherAes256, key.data(), iv.data(), cipher.data(), cipher.size(), out.data(),
                            &length),
              kCryptoOk);
    return out;
}

Bytes pkcs7(const Bytes& plain)
{
    std::size_t length = 0;
    // The first call has no output buffer and only learns the padded length. PKCS#7 always adds
    // something: 20 bytes become 32, and 16 bytes also become 32.
    CryptoPad(plain.data(), plain.size(), kPadPkcs7, 16, nullptr, &length);
    Bytes out(length);
    EXPECT_EQ(CryptoPad(plain.data(), plain.size(), kPadPkcs7, 16, out.data(), &length), kCryptoOk);
    return out;
}

Bytes accountStoreIv()
{
    return Bytes{0x5A, 0x1F, 0x3C, 0x88, 0x07, 0xE2, 0x94, 0x6B,
                 0xD1, 0x20, 0x4E, 0x73, 0xB9, 0x0C, 0x65, 0xAF};
}

// The body is the host's 64-byte public key followed by the ciphertext, so that the key can derive
// the same secret. The short Lc leaves 255 - 64 = 191 bytes, or 176 in whole blocks; with padding,
// a record may have at most 175 bytes.
Bytes encryptedWrite(ApduLink& link, std::uint8_t p1, std::uint8_t p2, const Bytes& iv, const Bytes& record)
{
    const Bytes keyReply = link.exchange(Bytes{0x80, 0xC5, 0x01, 0x00, 0x00});
    // 64 bytes of public point and 2 of status.
    EXPECT_EQ(keyReply.size(), 66u);
    EXPECT_EQ(statusWordOf(keyReply), 0x9000);
    const Agreement agreement = agreeWith(Bytes(keyReply.begin(), keyReply.begin() + 64));
    Bytes body = agreement.publicKey;
    sim::append(body, aesEncrypt(agreement.secret, iv, pkcs7(record)));
    return link.exchange(apdu(0x80, 0xC5, p1, p2, body));
}

PinClient::PinClient(Exchange exchange) : m_exchange(std::move(exchange)) {}

// Writes the public key as a CBOR map of five entries, with x and y as 32-byte strings (58 20).
// The result is 11 + 32 + 3 + 32 = 78 bytes, which the message sizes checked below count on.
Bytes PinClient::keyAgreementCose(const Bytes& publicKey)
{
    Bytes cose{0xA5, 0x01, 0x02, 0x03, 0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
    cose.insert(cose.end(), publicKey.begin(), publicKey.begin() + 32);
    cose.insert(cose.end(), {0x22, 0x58, 0x20});
    cose.insert(cose.end(), publicKey.begin() + 32, publicKey.end());
    return cose;
}

// Each PIN command calls this first and so gets a new secret. It also replaces m_lastReply, so
// when a command stops here, lastReply() shows the key agreement reply.
std::optional<Agreement> PinClient::agree()
{
    m_lastReply = m_exchange(Bytes{0x06, 0xA2, 0x01, 0x01, 0x02, 0x02});
    const Bytes prefix{0x00, 0xA1, 0x01, 0xA5, 0x01, 0x02, 0x03, 0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
    // The layout is fixed: 14 bytes of prefix, x, three bytes, y, in all 14 + 32 + 3 + 32 = 81.
    // The prefix begins with status 0, so an error status is rejected here too.
    if (m_lastReply.size() != 81 || !std::equal(prefix.begin(), prefix.end(), m_lastReply.begin()) ||
        m_lastReply[46] != 0x22 || m_lastReply[47] != 0x58 || m_lastReply[48] != 0x20) {
        ADD_FAILURE() << "getKeyAgreement reply not in the expected layout";
        return std::nullopt;
    }
    Bytes point(m_lastReply.begin() + 14, m_lastReply.begin() + 46);
    point.insert(point.end(), m_lastReply.begin() + 49, m_lastReply.begin() + 81);
    return agreeWith(point);
}

// Returns the key's status byte, or 0xFF when the agreement failed or the reply was empty.
std::uint8_t PinClient::setPin(const std::string& pin)
{
    const std::optional<Agreement> agreement = agree();
    if (!agreement) {
        return 0xFF;
    }
    Bytes padded = fromText(pin);
    // The PIN is zero-filled to 64 bytes, so its length does not show in the ciphertext: "1234"
    // gets 60 zeros. A longer PIN would be cut to 64 bytes.
    padded.resize(64, 0);
    const Bytes newPinEnc = aesEncrypt(agreement->secret, Bytes(16, 0), padded);
    // The MAC is taken over the ciphertext, not the PIN, and only its first 16 bytes are sent.
    Bytes pinAuth = hmacSha256(agreement->secret, newPinEnc);
    pinAuth.resize(16);
    // 0xA5 announces five map entries; this count and the size check below must change along with
    // the fields.
    Bytes message{0x06, 0xA5, 0x01, 0x01, 0x02, 0x03, 0x03};
    sim::append(message, keyAgreementCose(agreement->publicKey));
    message.insert(message.end(), {0x04, 0x58, 0x10});
    sim::append(message, pinAuth);
    message.insert(message.end(), {0x05, 0x58, 0x40});
    sim::append(message, newPinEnc);
    EXPECT_EQ(message.size(), 171u);
    m_lastReply = m_exchange(message);
    return m_lastReply.empty() ? 0xFF : m_lastReply[0];
}

std::uint8_t PinClient::changePin(const std::string& current, const std::string& next)
{
    const std::optional<Agreement> agreement = agree();
    if (!agreement) {
        return 0xFF;
    }
    Bytes padded = fromText(next);
    padded.resize(64, 0);
    const Bytes newPinEnc = aesEncrypt(agreement->secret, Bytes(16, 0), padded);
    // The current PIN is sent only as the first 16 bytes of its SHA-256, encrypted as a single AES
    // block.
    Bytes pinHash = sha256Of(fromText(current));
    pinHash.resize(16);
    const Bytes pinHashEnc = aesEncrypt(agreement->secret, Bytes(16, 0), pinHash);
    // The MAC covers both ciphertexts, the new PIN first and then the hash, 64 + 16 = 80 bytes.
    // This order is independent of where the fields stand in the message.
    Bytes authenticated = newPinEnc;
    sim::append(authenticated, pinHashEnc);
    Bytes pinAuth = hmacSha256(agreement->secret, authenticated);
    pinAuth.resize(16);
    Bytes message{0x06, 0xA6, 0x01, 0x01, 0x02, 0x04, 0x03};
    sim::append(message, keyAgreementCose(agreement->publicKey));
    message.insert(message.end(), {0x05, 0x58, 0x40});
    sim::append(message, newPinEnc);
    message.insert(message.end(), {0x04, 0x58, 0x10});
    sim::append(message, pinAuth);
    message.insert(message.end(), {0x06, 0x58, 0x10});
    sim::append(message, pinHashEnc);
    EXPECT_EQ(message.size(), 190u);
    m_lastReply = m_exchange(message);
    return m_lastReply.empty() ? 0xFF : m_lastReply[0];
}

std::uint8_t PinClient::getPinToken(const std::string& pin, Bytes& token)
{
    const std::optional<Agreement> agreement = agree();
    if (!agreement) {
        return 0xFF;
    }
    Bytes pinHash = sha256Of(fromText(pin));
    pinHash.resize(16);
    Bytes message{0x06, 0xA4, 0x01, 0x01, 0x02, 0x05, 0x03};
    sim::append(message, keyAgreementCose(agreement->publicKey));
    message.insert(message.end(), {0x06, 0x58, 0x10});
    sim::append(message, aesEncrypt(agreement->secret, Bytes(16, 0), pinHash));
    EXPECT_EQ(message.size(), 104u);
    m_lastReply = m_exchange(message);
    // One status byte, three bytes of CBOR and a 16-byte encrypted token (0x50 is a byte string of
    // 16) make 20. With any other layout the caller's token is left as it was.
    if (m_lastReply.size() == 20 && m_lastReply[0] == 0 && m_lastReply[1] == 0xA1 && m_lastReply[2] == 0x02 &&
        m_lastReply[3] == 0x50) {
        token =
            aesDecrypt(agreement->secret, Bytes(16, 0), Bytes(m_lastReply.begin() + 4, m_lastReply.end()));
    }
    return m_lastReply.empty() ? 0xFF : m_lastReply[0];
}

// Sends only the host's public key, with no PIN hash; the token comes back encrypted in the same
// layout as in getPinToken.
std::uint8_t PinClient::getTokenUsingUv(Bytes& token)
{
    const std::optional<Agreement> agreement = agree();
    if (!agreement) {
        return 0xFF;
    }
    Bytes message{0x06, 0xA3, 0x01, 0x01, 0x02, 0x06, 0x03};
    sim::append(message, keyAgreementCose(agreement->publicKey));
    EXPECT_EQ(message.size(), 85u);
    m_lastReply = m_exchange(message);
    if (m_lastReply.size() == 20 && m_lastReply[0] == 0 && m_lastReply[1] == 0xA1 && m_lastReply[2] == 0x02 &&
        m_lastReply[3] == 0x50) {
        token =
            aesDecrypt(agreement->secret, Bytes(16, 0), Bytes(m_lastReply.begin() + 4, m_lastReply.end()));
    }
    return m_lastReply.empty() ? 0xFF : m_lastReply[0];
}

// The token is the HMAC key here, whereas setPin and changePin use the shared secret.
Bytes pinAuthOf(const Bytes& token, const Bytes& message)
{
    Bytes mac = hmacSha256(token, message);
    mac.resize(16);
    return mac;
}

} // namespace simtest
