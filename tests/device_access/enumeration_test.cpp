// The five-slot device list, presence checks, and the registry of opened keys.
#include "device_test_fixture.h"

#include <cstring>

namespace {

using EnumerationTest = DeviceLayerTest;

// Drives the device list and the registry of opened keys through plugging, enumerating, opening,
// unplugging and closing on the fake backend. EnumerateDevices is what brings the stored list up
// to date: plugging or unplugging a key changes nothing in presence checks or records until it
// runs again. OpenDevice works without a prior enumeration, but CloseDevice needs one. Slot order,
// buffer sizes and returned codes are checked exactly, because callers depend on them.
TEST_F(EnumerationTest, EmptyListIsOneNul)
{
    char buffer[16];
    // Filled with a visible character so that the NUL checked below must have been written by the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    unsigned length = sizeof buffer;
    ASSERT_EQ(EnumerateDevices(buffer, &length), kResultOk);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(EnumerationTest, ListsAcceptedInterfacesOncePerPathInSlotOrder)
{
    m_backend->plug("/dev/hidraw0", 0x349E, 0x0022, 0);
    m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    m_backend->plug("/dev/hidraw2", 0x046D, 0xC52B, 0); // not a key
    m_backend->plug("/dev/hidraw3", 0x1EA8, 0xF001, -1);

    char buffer[1300];
    unsigned length = sizeof buffer;
    ASSERT_EQ(EnumerateDevices(buffer, &length), kResultOk);
    // Built by appending single NUL characters, since a plain literal would end at its first NUL.
    // Each path has its own NUL and one more closes the list, and the returned length counts them
    // all.
    const std::string expected = std::string("hid#vid_349e&pid_0022&mi_00#/dev/hidraw0") + '\0' +
                                 "hid#vid_349e&pid_0022&mi_01#/dev/hidraw1" + '\0' +
                                 "hid#vid_1ea8&pid_f001#/dev/hidraw3" + '\0' + '\0';
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer, length), expected);

    // A second enumeration finds the same paths and stores none twice.
    EXPECT_EQ(enumerate().size(), 3u);
}

TEST_F(EnumerationTest, TwoInterfacesOfOneKeyHaveBothKinds)
{
    m_backend->plug("/dev/hidraw0", 0x349E, 0x0022, 0);
    m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    const auto paths = enumerate();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(GetInterfaceKind(paths[0].c_str()), kInterfaceFeature);
    EXPECT_EQ(GetInterfaceKind(paths[1].c_str()), kInterfaceCtaphid);
}

TEST_F(EnumerationTest, FreedSlotIsRefilledBeforeLaterOnes)
{
    // The three keys take slots 0 to 2. Unplugging the first empties slot 0, and the new key goes
    // there although the backend reports it last.
    for (int i = 0; i < 3; ++i) {
        m_backend->plug("/dev/hidraw" + std::to_string(i), 0x349E, 0x0022, 1);
    }
    enumerate();
    m_backend->unplug("/dev/hidraw0");
    m_backend->plug("/dev/hidraw9", 0x349E, 0x0022, 1);
    const auto paths = enumerate();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "hid#vid_349e&pid_0022&mi_01#/dev/hidraw9");
    EXPECT_EQ(paths[1], "hid#vid_349e&pid_0022&mi_01#/dev/hidraw1");
}

TEST_F(EnumerationTest, SixthKeyIsNotStoredUntilASlotFrees)
{
    // Six keys compete for five slots, so hidraw5, the last one plugged, is left out. Once hidraw2
    // goes, the waiting key takes index 2 and the others keep their places.
    for (int i = 0; i < 6; ++i) {
        m_backend->plug("/dev/hidraw" + std::to_string(i), 0x349E, 0x0022, 1);
    }
    auto paths = enumerate();
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "hid#vid_349e&pid_0022&mi_01#/dev/hidraw5"), 0);

    m_backend->unplug("/dev/hidraw2");
    paths = enumerate();
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths[2], "hid#vid_349e&pid_0022&mi_01#/dev/hidraw5");
}

TEST_F(EnumerationTest, PathWhoseTextIsAPrefixOfAnotherIsStillListed)
{
    // The longer path is plugged first, so a search that accepted a partial match would take
    // hidraw1 as already stored and drop it.
    m_backend->plug("/dev/hidraw10", 0x349E, 0x0022, 1);
    m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    EXPECT_EQ(enumerate().size(), 2u);
}

TEST_F(EnumerationTest, PathLongerThanTheLimitIsSkipped)
{
    // The prefix "hid#vid_349e&pid_0022&mi_01#" is 28 characters.
    m_backend->plug(std::string(kMaxDevicePathLength - 28, 'a'), 0x349E, 0x0022, 1);
    // One character over: 28 for the prefix plus the limit minus 27 makes the limit plus 1. The
    // key before it lands exactly on the limit and must stay listed.
    m_backend->plug(std::string(kMaxDevicePathLength - 27, 'b'), 0x349E, 0x0022, 1);
    const auto paths = enumerate();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].size(), static_cast<std::size_t>(kMaxDevicePathLength));
}

TEST_F(EnumerationTest, TooSmallBufferLeavesBufferAndLengthUntouched)
{
    m_backend->plug("/dev/hidraw0", 0x349E, 0x0022, 1);
    // The two extra bytes are the NUL that ends the path and the NUL that closes the list.
    const std::size_t needed = std::strlen("hid#vid_349e&pid_0022&mi_01#/dev/hidraw0") + 2;
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // One byte short. The call fails without writing a partial list, and length keeps the caller's
    // value instead of reporting the size needed.
    unsigned length = static_cast<unsigned>(needed - 1);
    EXPECT_EQ(EnumerateDevices(buffer, &length), kResultBufferTooSmall);
    EXPECT_EQ(length, needed - 1);
    EXPECT_TRUE(std::all_of(buffer, buffer + sizeof buffer, [](char c) { return c == 'x'; }));

    length = static_cast<unsigned>(needed);
    EXPECT_EQ(EnumerateDevices(buffer, &length), kResultOk);
    EXPECT_EQ(length, needed);
}

TEST_F(EnumerationTest, NullArgumentsAreRefused)
{
    char buffer[4];
    unsigned length = sizeof buffer;
    // Each pointer is passed as null in turn while the other argument stays usable, so every
    // refusal can be traced to one argument.
    EXPECT_EQ(EnumerateDevices(nullptr, &length), kResultInvalidArgument);
    EXPECT_EQ(EnumerateDevices(buffer, nullptr), kResultInvalidArgument);
    int present = 0;
    EXPECT_EQ(IsDevicePresent("x", nullptr), kResultInvalidArgument);
    EXPECT_EQ(IsDevicePresent(nullptr, &present), kResultInvalidArgument);
    DeviceHandle handle = kNoDevice;
    EXPECT_EQ(OpenDevice(nullptr, &handle), kResultInvalidArgument);
    EXPECT_EQ(OpenDevice("hid#vid_349e&pid_0022#x", nullptr), kResultInvalidArgument);
}

TEST_F(EnumerationTest, PresenceSeesTheListWithoutEnumerating)
{
    auto key = m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    const std::string path = pathOf(*key);
    // Starts at a value the call does not give as an answer, so the 0 below has to come from the
    // call.
    int present = -1;

    ASSERT_EQ(IsDevicePresent("", &present), kResultOk);
    EXPECT_EQ(present, 0);
    EXPECT_TRUE(recordedSleeps().empty()) << "an empty path is answered at once";

    // Plugged but not yet enumerated: not present, after one more look 100 ms later.
    ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
    EXPECT_EQ(present, 0);
    // A single entry means one pause and one retry. The vector is not cleared afterwards, so a
    // later check of it in this test would see this pause as well.
    EXPECT_EQ(recordedSleeps(), std::vector<int>{100});

    enumerate();
    const int listsBefore = m_backend->listCalls();
    ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
    EXPECT_EQ(present, 1);
    // An unchanged count shows that the answer came from the stored list and the backend was not
    // asked again.
    EXPECT_EQ(m_backend->listCalls(), listsBefore);

    // A path that merely begins a listed one names another interface.
    ASSERT_EQ(IsDevicePresent(path.substr(0, path.size() - 1).c_str(), &present), kResultOk);
    EXPECT_EQ(present, 0);

    m_backend->unplug("/dev/hidraw1");
    ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
    EXPECT_EQ(present, 1) << "still listed until the next enumeration";
    enumerate();
    ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
    EXPECT_EQ(present, 0);
}

TEST_F(EnumerationTest, OpeningTwiceGivesOneRecordAndOneHandle)
{
    auto key = m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    enumerate();
    const std::string path = pathOf(*key);
    DeviceHandle first = kNoDevice;
    DeviceHandle second = kNoDevice;
    ASSERT_EQ(OpenDevice(path.c_str(), &first), kResultOk);
    // The whole path is changed, including the backend part. The fake backend compares paths
    // exactly, so this second open can succeed only by finding the existing record, and the single
    // entry in opens() confirms it.
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    ASSERT_EQ(OpenDevice(upper.c_str(), &second), kResultOk); // same record, case ignored
    EXPECT_NE(first, kNoDevice);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m_backend->opens().size(), 1u);
    EXPECT_EQ(FindRecordByHandle(first), FindRecordByPath(path.c_str()));
}

TEST_F(EnumerationTest, OpenAsksForAccessByProduct)
{
    struct Case
    {
        std::uint16_t product;
        bool readWrite;
    };
    const Case cases[] = {{0x0010, true}, {0x0011, false}, {0x0012, false}, {0x0200, true}, {0x0202, false}};
    int number = 0;
    // Each key gets its own backend path and is opened directly, without enumerating. The last
    // entry in opens() therefore belongs to the product being tested.
    for (const Case& c : cases) {
        const std::string backendPath = "/dev/hidraw" + std::to_string(number++);
        auto key = m_backend->plug(backendPath, 0x349E, c.product, 1);
        DeviceHandle handle = kNoDevice;
        ASSERT_EQ(OpenDevice(pathOf(*key).c_str(), &handle), kResultOk);
        EXPECT_EQ(m_backend->opens().back(), std::make_pair(backendPath, c.readWrite))
            << std::hex << c.product;
    }
}

TEST_F(EnumerationTest, OpenFailureIsTheBackendErrorAndRegistersNothing)
{
    auto key = m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    key->setOpenError(hid::kErrAccessDenied);
    DeviceHandle handle = kNoDevice;
    // The backend's own code reaches the caller unchanged, the handle stays kNoDevice and no
    // record is left behind.
    EXPECT_EQ(OpenDevice(pathOf(*key).c_str(), &handle), hid::kErrAccessDenied);
    EXPECT_EQ(handle, kNoDevice);
    EXPECT_EQ(FindRecordByPath(pathOf(*key).c_str()), nullptr);

    EXPECT_EQ(OpenDevice("hid#vid_349e&pid_0022&mi_01#/dev/none", &handle), hid::kErrFileNotFound);
    // A bare backend path is refused even though a key is plugged there, because it lacks the
    // "hid#" prefix.
    EXPECT_EQ(OpenDevice("/dev/hidraw1", &handle), hid::kErrFileNotFound);
}

TEST_F(EnumerationTest, UnplugClosesTheRecordAtTheNextEnumeration)
{
    std::shared_ptr<fakehid::FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key);
    // A weak pointer does not keep the record alive. If it has expired after the enumeration, the
    // registry held the last reference and no other owner remains.
    const std::weak_ptr<DeviceRecord> record = FindRecordByHandle(handle);

    m_backend->unplug("/dev/hidraw0");
    EXPECT_NE(FindRecordByHandle(handle), nullptr) << "the monitor does not close it";
    enumerate();
    EXPECT_EQ(FindRecordByHandle(handle), nullptr);
    EXPECT_TRUE(record.expired()) << "record released, connection closed";
    EXPECT_EQ(CloseDevice(handle), kResultInvalidArgument);

    // Plugged again at the same path: a new record under a new handle.
    m_backend->plug("/dev/hidraw0", 0x349E, 0x0022, 1);
    enumerate();
    DeviceHandle again = kNoDevice;
    // The old key object still supplies the path, since its info stays the same after unplugging.
    // The text is equal, but the handle must differ so that a caller's old handle cannot reach the
    // new record.
    ASSERT_EQ(OpenDevice(pathOf(*key).c_str(), &again), kResultOk);
    EXPECT_NE(again, handle);
}

TEST_F(EnumerationTest, CloseNeedsAReadyRegistryAndAKnownHandle)
{
    auto key = m_backend->plug("/dev/hidraw1", 0x349E, 0x0022, 1);
    DeviceHandle handle = kNoDevice;
    ASSERT_EQ(OpenDevice(pathOf(*key).c_str(), &handle), kResultOk);
    // The handle is valid here, so the error comes from the registry not being ready. That is a
    // different code from the one for an unknown handle.
    EXPECT_EQ(CloseDevice(handle), kResultTransportError) << "before the first enumeration";

    enumerate();
    EXPECT_EQ(CloseDevice(handle + 1000), kResultInvalidArgument);
    EXPECT_EQ(CloseDevice(handle), kResultOk);
    // A second close finds no record and is refused in the same way as a handle that was never
    // given out.
    EXPECT_EQ(CloseDevice(handle), kResultInvalidArgument);
    EXPECT_EQ(FindRecordByHandle(handle), nullptr);
}

TEST_F(EnumerationTest, ChangedBackendStartsAfresh)
{
    std::shared_ptr<fakehid::FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key);
    // Installing the same backend object again still counts as a change: records are dropped and
    // the registry is not ready until the next enumeration, which finds the key still plugged.
    SetHidBackend(m_backend);
    EXPECT_EQ(FindRecordByHandle(handle), nullptr);
    EXPECT_EQ(CloseDevice(handle), kResultTransportError);
    EXPECT_EQ(enumerate().size(), 1u);
}

} // namespace
