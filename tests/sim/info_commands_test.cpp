// Information block, identifier, random bytes, interface and option settings, and the
// HOTP slot, as a host reads and writes them.
#include "oathtool.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Exchanges raw APDUs with the key and checks replies, status words and the model's state, running
// each parameterised test over both interfaces. Settings written through one command are read back
// through the information block or from the model, so a write that is acknowledged but not kept
// fails. A last test talks to its own backend, because it needs the CTAPHID command byte itself.
// This request carries 0x0A = 10 zero bytes of data, the same length as the block that comes back.
const Bytes kInfoRequest{0x80, 0xC5, 0x02, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The data is 0x12 = 18 bytes: the tag 0xD1, the length 0x10 and 16 zero bytes. The reply uses the
// same tag but gives the real length of the serial number.
const Bytes kIdentifierRequest{0x80, 0x33, 0x00, 0x00, 0x12, 0xD1, 0x10, 0, 0, 0, 0, 0,
                               0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0};

class InfoCommands : public SimKeyTest, public ::testing::WithParamInterface<Interface>
{
protected:
    // Opens a new link for each request, so a test may plug another key halfway through. Whatever
    // has to last between two calls must be kept by the key.
    Bytes exchange(const Bytes& request) { return link(GetParam())->exchange(request); }
    Bytes infoBlock()
    {
        const Bytes reply = exchange(kInfoRequest);
        // Ten bytes of data and the two of the status word.
        EXPECT_EQ(reply.size(), 12u);
        EXPECT_EQ(statusWordOf(reply), 0x9000);
        return dataOf(reply);
    }
};

TEST_P(InfoCommands, TheInformationBlockDescribesTheKey)
{
    // configure changes the configuration before the key is plugged, while prepare works on the
    // running model, for state such as a PIN or fingerprints.
    struct Case
    {
        const char* what;
        std::function<void(sim::KeyConfig&)> configure;
        std::function<void(sim::KeyModel&)> prepare;
        Bytes expected;
    };
    // In the expected blocks, byte 0 holds the interface bits, bytes 2 to 5 the model with its
    // high byte first (0x83091000 gives 83 09 10 00), and bytes 6 to 8 the firmware version. Bytes
    // 1 and 9 are sets of flags: 0x08 in byte 9, for example, is the numeric keypad.
    const Case cases[] = {
        {"default key",
         [](sim::KeyConfig&) {},
         [](sim::KeyModel&) {},
         {0x00, 0x14, 0x85, 0x02, 0x00, 0x00, 3, 2, 1, 0x01}},
        {"PIN set, then blocked",
         [](sim::KeyConfig& c) {
             c.nfc = false;
             c.modelId = 0x83091000;
             c.firmware = {1, 2, 3};
         },
         [](sim::KeyModel& m) {
             m.setPin("1234");
             sim::KeyState state = m.state();
             state.pinRetries = 0;
             m.setState(std::move(state));
         },
         {0x00, 0x46, 0x83, 0x09, 0x10, 0x00, 1, 2, 3, 0x01}},
        {"biometric key with a fingerprint",
         [](sim::KeyConfig& c) {
             c.fingerprintSensor = true;
             c.bioMode = true;
             c.modelId = 0x86010000;
         },
         [](sim::KeyModel& m) {
             m.setFingerprints({{1, "thumb"}});
         },
         {0x00, 0x1C, 0x86, 0x01, 0x00, 0x00, 3, 2, 1, 0x07}},
        {"no TOTP, no OTP interface, numeric keypad, interface 2 off",
         [](sim::KeyConfig& c) {
             c.totpSupported = false;
             c.otpCapable = false;
         },
         [](sim::KeyModel& m) {
             sim::KeyState state = m.state();
             state.numericKeypad = true;
             state.interfaceBits = 0x02;
             m.setState(std::move(state));
         },
         {0x02, 0x10, 0x85, 0x02, 0x00, 0x00, 3, 2, 1, 0x08}},
    };
    for (const Case& c : cases) {
        sim::KeyConfig config;
        c.configure(config);
        // Each case gets a key of its own, so the state one case prepares does not reach the next.
        plug(config);
        c.prepare(key().model());
        EXPECT_EQ(infoBlock(), c.expected) << c.what;
    }
}

TEST_P(InfoCommands, TheIdentifierReadGivesTheSerialNumber)
{
    sim::KeyConfig config;
    config.serialNumber = "SN-0042-XYZ";
    plug(config);
    const Bytes reply = exchange(kIdentifierRequest);
    ASSERT_EQ(statusWordOf(reply), 0x9000);
    const Bytes data = dataOf(reply);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0], 0xD1);
    EXPECT_EQ(data[1], 11);
    // Compares all the data after the two header bytes, so padding behind the 11 characters would
    // fail.
    EXPECT_EQ(std::string(data.begin() + 2, data.end()), "SN-0042-XYZ");
}

TEST_P(InfoCommands, RandomBytesComeInTheCountAskedFor)
{
    for (std::uint8_t count : {std::uint8_t{1}, std::uint8_t{8}, std::uint8_t{32}}) {
        const Bytes first = exchange(apdu(0x00, 0x84, 0x00, 0x00, {}, count));
        const Bytes second = exchange(apdu(0x00, 0x84, 0x00, 0x00, {}, count));
        ASSERT_EQ(first.size(), count + 2u);
        EXPECT_EQ(statusWordOf(first), 0x9000);
        // A single random byte repeats once in 256 tries, which would make the test fail now and
        // then; for 8 bytes a repeat is practically impossible.
        if (count >= 8) {
            EXPECT_NE(first, second);
        }
    }
}

TEST_P(InfoCommands, InterfaceBitsAreKeptButBothInterfacesCannotBeSwitchedOff)
{
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x01, 0x01, 0x02})), 0x9000);
    EXPECT_EQ(infoBlock()[0], 0x02);
    // 0x03 would set both bits. It is refused as a whole, and the read after it still finds 0x02.
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x01, 0x01, 0x03})), 0x6A80);
    EXPECT_EQ(infoBlock()[0], 0x02);
    // The new value replaces the old one: 0x02 followed by 0x01 leaves 0x01, not 0x03.
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x01, 0x01, 0x01})), 0x9000);
    EXPECT_EQ(key().model().state().interfaceBits, 0x01);
}

TEST_P(InfoCommands, TypingOptionsAreKept)
{
    // The sense is reversed: writing 1 turns Enter off.
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x02, 0x01, 0x01})), 0x9000); // no Enter
    EXPECT_FALSE(key().model().state().enterAfterHotp);
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x06, 0x01, 0x01})), 0x9000); // numeric keypad
    EXPECT_EQ(infoBlock()[9] & 0x08, 0x08);
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x06, 0x01, 0x00})), 0x9000);
    EXPECT_EQ(infoBlock()[9] & 0x08, 0x00);

    // On a key without the numeric keypad feature the same write is answered as an unknown
    // instruction, not as a bad value.
    sim::KeyConfig config;
    config.numericKeypadSupported = false;
    plug(config);
    EXPECT_EQ(statusWordOf(exchange(Bytes{0x80, 0xC5, 0x02, 0x06, 0x01, 0x01})), 0x6D00);
}

TEST_P(InfoCommands, TheHotpSlotTypesTheCodesOfTheSecretWrittenToIt)
{
    const Bytes secret = fromText("hotp-slot-secret-020");
    // The record is the number of digits, the length of the secret and then the secret, here 6 and
    // 20.
    Bytes record{6, static_cast<std::uint8_t>(secret.size())};
    sim::append(record, secret);
    // One link is kept for the whole test, as encryptedWrite takes a link and not a single
    // request.
    std::unique_ptr<ApduLink> host = link(GetParam());
    ASSERT_EQ(statusWordOf(encryptedWrite(*host, 0x00, 0x00, Bytes(16, 0), record)), 0x9000);
    EXPECT_EQ(dataOf(host->exchange(kInfoRequest))[1] & 0x80, 0x80);
    // Typing a code moves the counter on, so two calls match counters 0 and 1 of the reference
    // tool.
    EXPECT_EQ(key().model().typeHotpCode(), oathtoolHotp(secret, 6, 0));
    EXPECT_EQ(key().model().typeHotpCode(), oathtoolHotp(secret, 6, 1));

    EXPECT_EQ(statusWordOf(encryptedWrite(*host, 0x00, 0x00, Bytes(16, 0), Bytes{5, 1, 0x41})), 0x6A80);
    // Zero digits and zero length empty the slot: the 0x80 flag goes out and no code can be typed.
    ASSERT_EQ(statusWordOf(encryptedWrite(*host, 0x00, 0x00, Bytes(16, 0), Bytes{0, 0})), 0x9000);
    EXPECT_EQ(dataOf(host->exchange(kInfoRequest))[1] & 0x80, 0x00);
    EXPECT_FALSE(key().model().typeHotpCode().has_value());
}

TEST_P(InfoCommands, UnknownRequestsGetTheirStatusWords)
{
    struct Case
    {
        const char* what;
        Bytes request;
        std::uint16_t status;
    };
    // Each request is wrong in one respect. The second announces 5 data bytes and brings 1; the
    // third has an instruction the key knows, so only its class can be at fault.
    const Case cases[] = {
        {"shorter than a header", {0x80, 0xC5, 0x02}, 0x6700},
        {"Lc beyond the data", {0x80, 0xC5, 0x02, 0x01, 0x05, 0x00}, 0x6700},
        {"unknown class", {0x90, 0xC5, 0x02, 0x00}, 0x6E00},
        {"unknown instruction", {0x80, 0x99, 0x00, 0x00}, 0x6D00},
        {"unknown parameters", {0x80, 0xC5, 0x09, 0x09}, 0x6A86},
        {"fingerprint command on a key without sensor", {0x80, 0x57, 0x01, 0x00, 0x04, 0, 0, 1, 0}, 0x6D00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exchange(c.request), statusWord(c.status)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, InfoCommands,
                         ::testing::Values(Interface::FeatureReports, Interface::Ctaphid),
                         [](const ::testing::TestParamInfo<Interface>& info) {
                             // GoogleTest puts this text in the test name, so it must be unique
                             // and hold only letters, digits or underscores.
                             return info.param == Interface::Ctaphid ? "Ctaphid" : "FeatureReports";
                         });

// Takes the connection directly, since the test has to choose the vendor command. With this
// setting 0xC1 still answers, but with the status of an unknown instruction, and only 0x89 brings
// the tag, the length 6 and the serial number. The reply also repeats the command it was asked
// under.
TEST(IdentifierRead, OlderFirmwareAnswersOnlyUnderTheSecondVendorCommand)
{
    sim::SimBackend backend;
    sim::KeyConfig config;
    config.identifierOnSecondCommand = true;
    config.serialNumber = "OLD123";
    const std::shared_ptr<sim::SimKey> key = backend.plug(config);
    std::unique_ptr<hid::Connection> connection;
    ASSERT_EQ(backend.open(backend.pathsOf(key).at(1), true, connection), 0);
    CtaphidHost host(std::move(connection));
    const std::uint32_t channel = host.init().value();
    EXPECT_EQ(host.transact(channel, 0xC1, kIdentifierRequest).payload, (Bytes{0x6D, 0x00}));
    const CtaphidMessage second = host.transact(channel, 0x89, kIdentifierRequest);
    EXPECT_EQ(second.command, 0x89);
    EXPECT_EQ(second.payload, (Bytes{0xD1, 6, 'O', 'L', 'D', '1', '2', '3', 0x90, 0x00}));
}

} // namespace
} // namespace simtest
