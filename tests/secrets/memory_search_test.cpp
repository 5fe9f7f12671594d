// After an account is added through the dialog and the dialog is gone, no copy of its secret
// is left in the process's writable memory except in Qt's own text handling: the line edit's
// text, its undo history and the key events that typed it, all UTF-16. An 8-bit copy
// (UTF-8, Latin-1 or ASCII Base32 text) is one of the application's own buffers that was
// not wiped. The secret is random per run and kept masked by the test: it is typed one
// character at a time and compared on the fly, so the test makes no copy of its own.
#include "accounts/add_account_dialog.h"
#include "device/device_access.h"
#include "device/device_commands.h"
#include "keyservice/key_service.h"
#include "sim/sim_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSecretLength = 32;

// The secret as the test keeps it: each character XOR its own mask byte.
class MaskedSecret
{
public:
    MaskedSecret()
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        std::array<std::uint8_t, kSecretLength> random{};
        RAND_bytes(random.data(), static_cast<int>(random.size()));
        RAND_bytes(m_mask.data(), static_cast<int>(m_mask.size()));
        for (std::size_t i = 0; i < kSecretLength; ++i) {
            // A zero mask byte would leave the character in the clear.
            m_mask[i] |= 0x80;
            m_masked[i] = static_cast<std::uint8_t>(kAlphabet[random[i] % 32] ^ m_mask[i]);
        }
        OPENSSL_cleanse(random.data(), random.size());
    }

    char at(std::size_t i) const { return static_cast<char>(m_masked[i] ^ m_mask[i]); }

    // Whether the 8-bit text (stride 1) or UTF-16 text (stride 2) of the secret starts at p.
    bool matches(const std::uint8_t* p, std::size_t stride) const
    {
        for (std::size_t i = 0; i < kSecretLength; ++i) {
            if (p[i * stride] != static_cast<std::uint8_t>(at(i))) {
                return false;
            }
            if (stride == 2 && p[i * stride + 1] != 0) {
                return false;
            }
        }
        return true;
    }

private:
    std::array<std::uint8_t, kSecretLength> m_masked{};
    std::array<std::uint8_t, kSecretLength> m_mask{};
};

struct Copies
{
    int eightBit = 0;
    int utf16 = 0;
    std::vector<std::string> eightBitPlaces;
};

struct Region
{
    std::uintptr_t start;
    std::uintptr_t end;
    std::string name;
};

std::vector<Region> writableRegions()
{
    std::ifstream maps("/proc/self/maps");
    std::vector<Region> regions;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, name;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w' || name == "[vvar]") {
            continue;
        }
        const std::size_t dash = range.find('-');
        regions.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                           std::stoull(range.substr(dash + 1), nullptr, 16), name});
    }
    return regions;
}

// Reads every writable region through /proc/self/mem into a buffer of its own mapping (left
// out of the search and wiped afterwards) and counts where the secret's text starts.
Copies search(const MaskedSecret& secret)
{
    constexpr std::size_t kChunk = 1 << 20;
    constexpr std::size_t kOverlap = 2 * kSecretLength;
    void* mapped =
        ::mmap(nullptr, kChunk + kOverlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return {};
    }
    auto* buffer = static_cast<std::uint8_t*>(mapped);
    const auto bufferStart = reinterpret_cast<std::uintptr_t>(mapped);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    Copies copies;
    const std::uint8_t first = static_cast<std::uint8_t>(secret.at(0));
    const std::uintptr_t bufferEnd = bufferStart + kChunk + kOverlap;
    for (const Region& region : writableRegions()) {
        for (std::uintptr_t at = region.start; at < region.end; at += kChunk) {
            // The buffer may have joined a neighbouring region: its own bytes are skipped.
            std::uintptr_t stop = std::min<std::uintptr_t>(at + kChunk + kOverlap, region.end);
            if (at < bufferEnd && stop > bufferStart) {
                if (at >= bufferStart) {
                    at = bufferEnd - kChunk;
                    continue;
                }
                stop = bufferStart;
            }
            const std::size_t want = stop - at;
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0) {
                break;
            }
            const std::size_t scanEnd = std::min<std::size_t>(static_cast<std::size_t>(got), kChunk);
            for (std::size_t i = 0; i < scanEnd; ++i) {
                if (buffer[i] != first) {
                    continue;
                }
                const std::size_t left = static_cast<std::size_t>(got) - i;
                if (left >= kSecretLength && secret.matches(buffer + i, 1)) {
                    ++copies.eightBit;
                    char address[32];
                    std::snprintf(address, sizeof address, "%#lx", static_cast<unsigned long>(at + i));
                    copies.eightBitPlaces.push_back(std::string(address) + " in " +
                                                    (region.name.empty() ? "anonymous memory" : region.name));
                } else if (left >= 2 * kSecretLength && secret.matches(buffer + i, 2)) {
                    ++copies.utf16;
                }
            }
        }
    }
    ::close(mem);
    OPENSSL_cleanse(buffer, kChunk + kOverlap);
    ::munmap(mapped, kChunk + kOverlap);
    return copies;
}

class SecretInMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sim = std::make_shared<sim::SimBackend>();
        SetHidBackend(m_sim);
        SetDeviceSleep([](int) {});
        m_key = m_sim->plug();
        char list[1300];
        unsigned length = sizeof list;
        ASSERT_EQ(EnumerateDevices(list, &length), kResultOk);
        for (unsigned at = 0; at + 1 < length; at += static_cast<unsigned>(std::strlen(list + at)) + 1) {
            if (GetInterfaceKind(list + at) == kInterfaceCtaphid) {
                ASSERT_EQ(OpenDevice(list + at, &m_handle), kResultOk);
            }
        }
        ASSERT_NE(m_handle, kNoDevice);
    }

    void TearDown() override
    {
        SetDeviceSleep({});
        SetHidBackend(nullptr);
    }

    std::shared_ptr<sim::SimBackend> m_sim;
    std::shared_ptr<sim::SimKey> m_key;
    DeviceHandle m_handle = kNoDevice;
};

TEST_F(SecretInMemory, NoEightBitCopyOutlivesTheAddDialog)
{
    const MaskedSecret secret;
    QWidget mainWindow;
    int result = -1;
    {
        KeyService keys([this] { return m_handle; });
        auto dialog = std::make_unique<AddAccountDialog>(&mainWindow, keys,
                                                         [](const char*, const char*) { return false; });
        auto* issuerEdit = dialog->findChild<QLineEdit*>(QStringLiteral("issuerEdit"));
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        auto* secretEdit = dialog->findChild<QLineEdit*>(QStringLiteral("secretEdit"));
        auto* addButton = dialog->findChild<QAbstractButton*>(QStringLiteral("addButton"));
        ASSERT_TRUE(issuerEdit != nullptr && nameEdit != nullptr && secretEdit != nullptr &&
                    addButton != nullptr)
            << "the dialog's boxes and its ADD button are found by name";
        QTimer::singleShot(0, dialog.get(), [&] {
            issuerEdit->setText("Example");
            nameEdit->setText("alice");
            for (std::size_t i = 0; i < kSecretLength; ++i) {
                QTest::keyClick(secretEdit, secret.at(i));
            }
            QTest::mouseClick(addButton, Qt::LeftButton);
        });
        QTimer::singleShot(5000, dialog.get(), [&] { dialog->close(); });
        result = dialog->exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(m_key->model().state().accounts.size(), 1u) << "the account reached the key";

    const Copies copies = search(secret);
    std::string places;
    for (const std::string& place : copies.eightBitPlaces) {
        places += "\n  " + place;
    }
    EXPECT_EQ(copies.eightBit, 0) << "8-bit copies of the secret left at:" << places;
    // Qt's text handling keeps UTF-16 copies; shown for the record, not a failure.
    RecordProperty("utf16_copies", copies.utf16);
}

// The search finds what it is meant to find: a copy planted and then wiped.
TEST(SecretSearch, FindsAPlantedCopyAndNotAWipedOne)
{
    const MaskedSecret secret;
    std::vector<char> planted(kSecretLength);
    for (std::size_t i = 0; i < kSecretLength; ++i) {
        planted[i] = secret.at(i);
    }
    // The stores must have happened before the search reads the memory.
    asm volatile("" : : "r"(planted.data()) : "memory");
    EXPECT_GE(search(secret).eightBit, 1);
    OPENSSL_cleanse(planted.data(), planted.size());
    EXPECT_EQ(search(secret).eightBit, 0);
}

} // namespace
