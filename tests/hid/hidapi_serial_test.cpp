// hidapi's set-up, enumeration, opening and closing must never run at the same time. This
// binary stands in for those hidapi calls at link time: each notes when it overlaps another.
#include "hid/hid_backends.h"

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> inside{0};
std::atomic<int> overlaps{0};
std::string nodePath; // a file that stands for the key's hidraw node

// Marks one library call for as long as it lasts.
class LibraryCall
{
public:
    LibraryCall()
    {
        if (inside.fetch_add(1) != 0) {
            ++overlaps;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ~LibraryCall() { inside.fetch_sub(1); }
};

} // namespace

extern "C" {

int hid_init(void)
{
    LibraryCall call;
    return 0;
}

struct hid_device_info* hid_enumerate(unsigned short, unsigned short)
{
    LibraryCall call;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(nodePath.c_str());
    info->vendor_id = 0x349E;
    info->product_id = 0x0022;
    info->interface_number = 1;
    return info;
}

void hid_free_enumeration(struct hid_device_info* devices)
{
    while (devices != nullptr) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices);
        devices = next;
    }
}

hid_device* hid_open_path(const char*)
{
    LibraryCall call;
    return reinterpret_cast<hid_device*>(new int(1));
}

void hid_close(hid_device* device)
{
    LibraryCall call;
    delete reinterpret_cast<int*>(device);
}

} // extern "C"

namespace {

TEST(HidapiSerialTest, SetUpEnumerationOpeningAndClosingNeverOverlap)
{
    char file[] = "/tmp/kw-hidraw-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    nodePath = file;

    std::shared_ptr<hid::Backend> backend = hid::CreateHidapiBackend();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([backend] {
            for (int i = 0; i < 50; ++i) {
                const std::vector<hid::InterfaceInfo> listed = backend->list();
                std::unique_ptr<hid::Connection> connection;
                if (!listed.empty() && backend->open(listed.front().path, true, connection) == 0) {
                    connection.reset();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    unlink(file);
    EXPECT_EQ(overlaps.load(), 0);
}

} // namespace
