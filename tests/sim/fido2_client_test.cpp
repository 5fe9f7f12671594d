// The key's CTAP2 side against libfido2, a standard client written elsewhere: device
// information, PIN set and change, retries counted as an authenticator counts them, the
// reset window, and biometric enrolment.
#include "sim_fixture.h"

#include <fido.h>
#include <fido/bio.h>

namespace simtest {
namespace {

// Drives the simulated key with libfido2 through four I/O callbacks that carry 64-byte reports to
// and from a hid::Connection. The open callback receives only a path and no context pointer, so
// the backend reaches it through this global, which the fixture sets before a test and clears
// after it. Tests ask the fixture for the device at every call rather than keeping the handle,
// because a power cycle closes it and the next request opens a new one.
sim::SimBackend* g_backend = nullptr;

// A null result is how the callback reports failure, and fido_dev_open then fails too. On success
// the caller owns the connection as an untyped handle, which ioClose must turn back into the same
// type to delete it.
void* ioOpen(const char* path)
{
    std::unique_ptr<hid::Connection> connection;
    if (g_backend == nullptr || g_backend->open(path, true, connection) != 0) {
        return nullptr;
    }
    return connection.release();
}

void ioClose(void* handle)
{
    delete static_cast<hid::Connection*>(handle);
}

// Anything but a full 64-byte report, a timeout included, becomes -1. The copy is capped at the
// caller's length, so a shorter buffer is not overrun and the returned count says how much was
// filled.
int ioRead(void* handle, unsigned char* buffer, size_t length, int ms)
{
    std::uint8_t report[64];
    if (static_cast<hid::Connection*>(handle)->readInput(report, ms) != 64) {
        return -1;
    }
    const size_t copied = std::min<size_t>(length, sizeof(report));
    std::copy(report, report + copied, buffer);
    return static_cast<int>(copied);
}

// The 65 bytes are one identifier byte and a 64-byte report, and only the report goes to the
// connection. The result is still 65, because libfido2 takes a count other than the one it passed
// as a failed write.
int ioWrite(void* handle, const unsigned char* buffer, size_t length)
{
    // libfido2 hands over the report with its leading report identifier.
    if (length != 65 || static_cast<hid::Connection*>(handle)->writeOutput(buffer + 1) != 0) {
        return -1;
    }
    return static_cast<int>(length);
}

// Holds at most one open libfido2 device, opened on first use. A test that needs its own KeyConfig
// must plug it before the first call to device(), since the handle stays with the key it was
// opened on.
class Fido2Client : public SimKeyTest
{
protected:
    // libfido2 wants fido_init before its other calls. GoogleTest runs this once per suite, so the
    // derived biometric suite gets it as well.
    static void SetUpTestSuite() { fido_init(0); }

    void SetUp() override { g_backend = &m_backend; }

    // The handle is closed here, while the fixture's backend member still exists, and not left to
    // the destructors.
    void TearDown() override
    {
        closeDevice();
        g_backend = nullptr;
    }

    // Opens the key's CTAPHID interface with libfido2 (after a power cycle, again).
    fido_dev_t* device()
    {
        if (m_device == nullptr) {
            // Called for its effect, as the result is dropped: m_key is read for its paths a few
            // lines below.
            key();
            m_device = fido_dev_new();
            // A local table is enough because libfido2 copies the four pointers into the device.
            const fido_dev_io_t io = {ioOpen, ioClose, ioRead, ioWrite};
            EXPECT_EQ(fido_dev_set_io_functions(m_device, &io), FIDO_OK);
            // The second path is the CTAPHID interface; at() throws if the key offers fewer. The
            // check is an EXPECT because an ASSERT cannot be used in a function that returns a
            // value.
            EXPECT_EQ(fido_dev_open(m_device, m_backend.pathsOf(m_key).at(1).c_str()), FIDO_OK);
        }
        return m_device;
    }

    // fido_dev_free sets m_device back to null, which makes a second call harmless and tells
    // device() to open again.
    void closeDevice()
    {
        if (m_device != nullptr) {
            fido_dev_close(m_device);
            fido_dev_free(&m_device);
        }
    }

    // Closes first, so that no libfido2 handle outlives the connection it was opened on. Nothing
    // is reopened here; the next device() call does that.
    void powerCycle()
    {
        closeDevice();
        m_backend.replug(m_key);
    }

    int retries()
    {
        // Stays -1 if the call fails, so a failure cannot pass for a real count such as 0.
        int count = -1;
        EXPECT_EQ(fido_dev_get_retry_count(device(), &count), FIDO_OK);
        return count;
    }

    // Asks the key anew at each call, so a change of PIN state shows at once. An option that is
    // not listed reads as false, just like one listed as false.
    bool option(const std::string& name)
    {
        fido_cbor_info_t* info = fido_cbor_info_new();
        EXPECT_EQ(fido_dev_get_cbor_info(device(), info), FIDO_OK);
        bool value = false;
        for (size_t i = 0; i < fido_cbor_info_options_len(info); ++i) {
            if (name == fido_cbor_info_options_name_ptr(info)[i]) {
                value = fido_cbor_info_options_value_ptr(info)[i];
            }
        }
        fido_cbor_info_free(&info);
        return value;
    }

    fido_dev_t* m_device = nullptr;
};

TEST_F(Fido2Client, GetInfoDescribesAPinProtocolOneAuthenticator)
{
    ASSERT_TRUE(fido_dev_is_fido2(device()));
    fido_cbor_info_t* info = fido_cbor_info_new();
    ASSERT_EQ(fido_dev_get_cbor_info(device(), info), FIDO_OK);
    std::vector<std::string> versions(fido_cbor_info_versions_ptr(info),
                                      fido_cbor_info_versions_ptr(info) + fido_cbor_info_versions_len(info));
    EXPECT_NE(std::find(versions.begin(), versions.end(), "FIDO_2_0"), versions.end());
    // The length is an ASSERT because the next line reads element 0.
    ASSERT_EQ(fido_cbor_info_protocols_len(info), 1u);
    EXPECT_EQ(fido_cbor_info_protocols_ptr(info)[0], 1);
    EXPECT_EQ(fido_cbor_info_aaguid_len(info), 16u);
    fido_cbor_info_free(&info);
    EXPECT_FALSE(option("clientPin"));
}

TEST_F(Fido2Client, APinIsSetThenChangedOnlyWithTheRightCurrentPin)
{
    // A null current PIN makes libfido2 send a first-PIN request; a string there makes it a
    // change.
    ASSERT_EQ(fido_dev_set_pin(device(), "1234", nullptr), FIDO_OK);
    EXPECT_TRUE(option("clientPin"));
    EXPECT_EQ(retries(), 8);
    // The refusal costs no retry: the count is 8 before it, and the one wrong PIN that follows
    // brings it to 7.
    EXPECT_EQ(fido_dev_set_pin(device(), "9999", nullptr), FIDO_ERR_NOT_ALLOWED) << "a second first PIN";

    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "0000"), FIDO_ERR_PIN_INVALID);
    EXPECT_EQ(retries(), 7);
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "1234"), FIDO_OK);
    EXPECT_EQ(retries(), 8) << "a right PIN restores the retries";
    EXPECT_EQ(fido_dev_set_pin(device(), "24680", "5678"), FIDO_OK);

    // Our own host agrees with what libfido2 stored.
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    // 0x90 is the CTAPHID command for CBOR messages. The lambda holds host and channel by
    // reference, so both must outlive the client.
    PinClient client([&](const Bytes& message) { return host.transact(channel, 0x90, message).payload; });
    Bytes token;
    EXPECT_EQ(client.getPinToken("24680", token), 0);
}

// The padded block must keep a zero after the PIN: 64 bytes are refused as a policy
// violation, 63 are the longest PIN, for a first PIN and for a change alike.
TEST_F(Fido2Client, APinFillingThePaddedBlockIsRefused)
{
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    PinClient client([&](const Bytes& message) { return host.transact(channel, 0x90, message).payload; });
    // 0x37 is the CTAP2 status for a PIN policy violation. The client sends the 64 characters
    // itself, so it is the key that refuses them.
    EXPECT_EQ(client.setPin(std::string(64, 'p')), 0x37);
    EXPECT_FALSE(option("clientPin"));
    ASSERT_EQ(client.setPin(std::string(63, 'p')), 0);
    EXPECT_EQ(client.changePin(std::string(63, 'p'), std::string(64, 'q')), 0x37);
    Bytes token;
    // The old PIN still yields a token, which shows that the refused change stored nothing.
    EXPECT_EQ(client.getPinToken(std::string(63, 'p'), token), 0);
}

// Counts two limits at once: three misses take the retries from 8 to 5, and the third already
// answers with the temporary block. The fourth call, with the right PIN, is turned away without
// being counted, so 5 remains. Replugging lifts only the temporary block; the right PIN then
// restores 8.
TEST_F(Fido2Client, ThreeWrongPinsInARowBlockUntilThePowerCycle)
{
    ASSERT_EQ(fido_dev_set_pin(device(), "1234", nullptr), FIDO_OK);
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "0000"), FIDO_ERR_PIN_INVALID);
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "0001"), FIDO_ERR_PIN_INVALID);
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "0002"), FIDO_ERR_PIN_AUTH_BLOCKED);
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "1234"), FIDO_ERR_PIN_AUTH_BLOCKED) << "even the right PIN";
    EXPECT_EQ(retries(), 5);

    powerCycle();
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "1234"), FIDO_OK);
    EXPECT_EQ(retries(), 8);
}

TEST_F(Fido2Client, EightWrongPinsBlockThePinForGood)
{
    ASSERT_EQ(fido_dev_set_pin(device(), "1234", nullptr), FIDO_OK);
    std::vector<int> results;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Replugs before attempts 3 and 6, counted from 0, so that the three-in-a-row block does
        // not hide the total. The attempts fall into groups of three, three and two.
        if (attempt > 0 && attempt % 3 == 0) {
            powerCycle();
        }
        results.push_back(fido_dev_set_pin(device(), "5678", "0000"));
    }
    // The eighth miss is only the second since the last replug, yet it reports the permanent block
    // because it uses the last retry. The count must therefore survive each power cycle.
    const std::vector<int> expected = {FIDO_ERR_PIN_INVALID, FIDO_ERR_PIN_INVALID, FIDO_ERR_PIN_AUTH_BLOCKED,
                                       FIDO_ERR_PIN_INVALID, FIDO_ERR_PIN_INVALID, FIDO_ERR_PIN_AUTH_BLOCKED,
                                       FIDO_ERR_PIN_INVALID, FIDO_ERR_PIN_BLOCKED};
    EXPECT_EQ(results, expected);
    EXPECT_EQ(retries(), 0);
    powerCycle();
    // Neither a replug nor the right PIN helps once the retries are at 0.
    EXPECT_EQ(fido_dev_set_pin(device(), "5678", "1234"), FIDO_ERR_PIN_BLOCKED);
}

TEST_F(Fido2Client, ResetWithinThePowerUpWindowClearsThePin)
{
    ASSERT_EQ(fido_dev_set_pin(device(), "1234", nullptr), FIDO_OK);
    key().user().setPolicy({true, 250}); // long enough for keepalives
    EXPECT_EQ(fido_dev_reset(device()), FIDO_OK);
    EXPECT_FALSE(option("clientPin"));
    EXPECT_EQ(retries(), 8);
}

TEST_F(Fido2Client, ResetIsRefusedAfterTheWindowAndEndsWhenTheUserNeverActs)
{
    sim::KeyConfig config;
    // A short wait keeps the case where nobody touches the key from slowing the test.
    config.userTimeoutMs = 200;
    plug(config);
    ASSERT_EQ(fido_dev_set_pin(device(), "1234", nullptr), FIDO_OK);
    userWaitsForInstructions();
    EXPECT_EQ(fido_dev_reset(device()), FIDO_ERR_USER_ACTION_TIMEOUT);

    // Moves the key's own clock one second past the window instead of sleeping.
    key().model().setMillisSincePowerUp(config.resetWindowMs + 1000);
    // The user acts again from here, so the refusal below can come only from the closed window and
    // not from another timeout.
    key().user().setPolicy({true, 0});
    EXPECT_EQ(fido_dev_reset(device()), FIDO_ERR_NOT_ALLOWED);
    // The PIN outlives both failed resets, the timed-out one and the late one.
    EXPECT_TRUE(option("clientPin"));

    powerCycle(); // the window opens again
    EXPECT_EQ(fido_dev_reset(device()), FIDO_OK);
    EXPECT_FALSE(option("clientPin"));
}

class Fido2Biometrics : public Fido2Client
{
protected:
    // The order matters: the base class sets g_backend, which opening the device needs, and the
    // sensor key must be plugged before device() opens one. The PIN comes last because the
    // biometric calls in these tests authenticate with it.
    void SetUp() override
    {
        Fido2Client::SetUp();
        sim::KeyConfig config;
        config.fingerprintSensor = true;
        config.bioMode = true;
        config.modelId = 0x86010000;
        plug(config);
        ASSERT_EQ(fido_dev_set_pin(device(), "1234", nullptr), FIDO_OK);
    }

    // Copies identifiers and names out before the array is freed, since the pointers libfido2
    // returns point into it. A null name becomes an empty string, as a std::string cannot be built
    // from null.
    std::vector<std::pair<Bytes, std::string>> templates()
    {
        fido_bio_template_array_t* array = fido_bio_template_array_new();
        EXPECT_EQ(fido_bio_dev_get_template_array(device(), array, "1234"), FIDO_OK);
        std::vector<std::pair<Bytes, std::string>> result;
        for (size_t i = 0; i < fido_bio_template_array_count(array); ++i) {
            const fido_bio_template_t* t = fido_bio_template(array, i);
            const unsigned char* id = fido_bio_template_id_ptr(t);
            const char* name = fido_bio_template_name(t);
            result.emplace_back(Bytes(id, id + fido_bio_template_id_len(t)), name != nullptr ? name : "");
        }
        fido_bio_template_array_free(&array);
        return result;
    }
};

TEST_F(Fido2Biometrics, EnrolmentTakesFourSamplesAndTheTemplateCanBeNamedAndRemoved)
{
    fido_bio_info_t* info = fido_bio_info_new();
    ASSERT_EQ(fido_bio_dev_get_info(device(), info), FIDO_OK);
    EXPECT_EQ(fido_bio_info_max_samples(info), 4);
    fido_bio_info_free(&info);

    // Spoils only the first touch, the one that enroll_begin waits for.
    key().user().failNextFingers(1);
    fido_bio_template_t* t = fido_bio_template_new();
    fido_bio_enroll_t* e = fido_bio_enroll_new();
    ASSERT_EQ(fido_bio_dev_enroll_begin(device(), t, e, 10000, "1234"), FIDO_OK);
    std::vector<int> remaining = {fido_bio_enroll_remaining_samples(e)};
    EXPECT_NE(fido_bio_enroll_last_status(e), 0) << "the first touch was a poor sample";
    // Begin took a poor sample and left 4 to go, so the loop runs four times, giving 4, 3, 2, 1,
    // 0. Continue takes no PIN because libfido2 keeps the token from begin in e.
    while (fido_bio_enroll_remaining_samples(e) > 0) {
        ASSERT_EQ(fido_bio_dev_enroll_continue(device(), t, e, 10000), FIDO_OK);
        EXPECT_EQ(fido_bio_enroll_last_status(e), 0);
        remaining.push_back(fido_bio_enroll_remaining_samples(e));
    }
    EXPECT_EQ(remaining, (std::vector<int>{4, 3, 2, 1, 0}));
    fido_bio_enroll_free(&e);

    ASSERT_EQ(templates().size(), 1u);
    // The enrolment wrote the identifier into t. The comparison also requires the listed
    // identifier to be exactly two bytes long.
    EXPECT_EQ(templates()[0].first, Bytes(fido_bio_template_id_ptr(t), fido_bio_template_id_ptr(t) + 2));

    // The name has 34 characters, so its CBOR header needs a separate length byte. It must come
    // back whole, not cut.
    ASSERT_EQ(fido_bio_template_set_name(t, "right thumb, a name longer than 24"), FIDO_OK);
    ASSERT_EQ(fido_bio_dev_set_template_name(device(), t, "1234"), FIDO_OK);
    EXPECT_EQ(templates()[0].second, "right thumb, a name longer than 24");
    EXPECT_EQ(key().model().state().fingerprints.size(), 1u);

    ASSERT_EQ(fido_bio_dev_enroll_remove(device(), t, "1234"), FIDO_OK);
    EXPECT_TRUE(templates().empty());
    fido_bio_template_free(&t);
}

TEST_F(Fido2Biometrics, AWrongPinGetsNoToken)
{
    fido_bio_template_array_t* array = fido_bio_template_array_new();
    // The listing first needs a PIN token, so the wrong PIN ends it with the PIN error. An EXPECT
    // lets the test go on to free the array.
    EXPECT_EQ(fido_bio_dev_get_template_array(device(), array, "9999"), FIDO_ERR_PIN_INVALID);
    fido_bio_template_array_free(&array);
}

} // namespace
} // namespace simtest
