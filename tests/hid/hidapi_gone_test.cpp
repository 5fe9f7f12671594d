// A report call that fails on a key that has left, or left and come back under the same path,
// must say "gone", or the device layer keeps a dead connection and never opens the key again.
// This binary stands in for hidapi's calls at link time; a plain file stands for the node.
#include "hid/hid_backends.h"

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

bool g_callsFail = false;

int reportCall()
{
    return g_callsFail ? -1 : static_cast<int>(hid::kReportSize) + 1;
}

} // namespace

extern "C" {

hid_device* hid_open_path(const char*)
{
    return reinterpret_cast<hid_device*>(new int(1));
}

void hid_close(hid_device* device)
{
    delete reinterpret_cast<int*>(device);
}

int hid_write(hid_device*, const unsigned char*, size_t)
{
    return reportCall();
}

int hid_read_timeout(hid_device*, unsigned char*, size_t, int)
{
    return g_callsFail ? -1 : static_cast<int>(hid::kReportSize);
}

int hid_send_feature_report(hid_device*, const unsigned char*, size_t)
{
    return reportCall();
}

int hid_get_feature_report(hid_device*, unsigned char*, size_t)
{
    return reportCall();
}

} // extern "C"

namespace {

int allowAll(const char*)
{
    return 0;
}

void makeNode(const std::string& path)
{
    std::ofstream(path) << "node";
}

// The node after the key has done something; the call fails then.
struct NodeCase
{
    const char* name;
    std::function<void(const std::string& path)> keyDoes;
    bool gone;
};

class HidapiGone : public ::testing::TestWithParam<NodeCase>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hidraw-gone-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/hidraw0";
        makeNode(m_path);
        g_callsFail = false;
    }
    void TearDown() override
    {
        std::remove(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }

    std::string m_dir;
    std::string m_path;
};

TEST_P(HidapiGone, AFailedReportCallSaysWhetherTheKeyIsGone)
{
    auto backend = hid::CreateHidapiBackend(allowAll);
    std::unique_ptr<hid::Connection> connection;
    ASSERT_EQ(backend->open(m_path, true, connection), 0);
    std::uint8_t report[hid::kReportSize] = {};
    ASSERT_EQ(connection->writeOutput(report), 0);

    GetParam().keyDoes(m_path);
    g_callsFail = true;
    const int expected = GetParam().gone ? hid::kErrFileNotFound : hid::kErrGeneralFailure;
    EXPECT_EQ(connection->writeOutput(report), expected);
    EXPECT_EQ(connection->sendFeature(report), expected);
    EXPECT_EQ(connection->getFeature(report), expected);
    EXPECT_EQ(connection->readInput(report, 0), GetParam().gone ? hid::kReadGone : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, HidapiGone,
    ::testing::Values(NodeCase{"StillThere", [](const std::string&) {}, false},
                      NodeCase{"Unplugged", [](const std::string& path) { std::remove(path.c_str()); }, true},
                      // A new node under the old name: the old one is removed while still
                      // held open, so the new one cannot reuse its inode.
                      NodeCase{"RepluggedUnderTheSamePath",
                               [](const std::string& path) {
                                   const std::string moved = path + ".old";
                                   std::rename(path.c_str(), moved.c_str());
                                   makeNode(path);
                                   std::remove(moved.c_str());
                               },
                               true}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

} // namespace
