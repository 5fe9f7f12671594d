// After an account is added through the dialog and the dialog is gone, no copy of its secret
// is left in the process's writable memory except in Qt's own text handling: the line edit's
// text, its undo history and the key events that typed it, all UTF-16. An 8-bit copy
// (UTF-8, Latin-1 or ASCII Base32 text) is one of the application's own buffers that was
// not wiped. The secret is random per run and kept masked by the test: it is typed one
// character at a time and compared on the fly, so the test makes no copy of its own. The same
// holds for the other ways a secret comes in and goes out: an otpauth:// URI pasted, a QR code
// read from the screen (drawn by a child process, so that the drawing leaves nothing here),
// and the CSV record of the added account.
#include "accounts/add_account_dialog.h"
#include "accounts/qr_reader.h"
#include "accounts/screen_capture.h"
#include "device/device_access.h"
#include "device/device_commands.h"
#include "keyservice/key_service.h"
#include "sim/sim_backend.h"
#include "tools/qr_picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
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

// The account URI of the secret, built one character at a time as UTF-16, which the search
// leaves alone.
QString uriOf(const MaskedSecret& secret)
{
    QString uri = QStringLiteral("otpauth://totp/Example:alice?digits=6&secret=");
    for (std::size_t i = 0; i < kSecretLength; ++i) {
        uri.append(QChar::fromLatin1(secret.at(i)));
    }
    return uri;
}

bool writeAll(int fd, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t length)
{
    auto* bytes = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t got = ::read(fd, bytes, length);
        if (got <= 0) {
            return false;
        }
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// A QR code of the secret's URI, drawn in a child process: the encoder's text copies stay
// there. Only the grey pixels come back.
QImage qrCodeOf(const MaskedSecret& secret)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string uri = "otpauth://totp/Example:alice?digits=6&secret=";
        for (std::size_t i = 0; i < kSecretLength; ++i) {
            uri += secret.at(i);
        }
        const QImage picture = QrPicture(uri, 360).convertToFormat(QImage::Format_Grayscale8);
        const int size[2] = {picture.width(), picture.height()};
        bool sent = writeAll(pipeEnds[1], size, sizeof size);
        for (int y = 0; sent && y < picture.height(); ++y) {
            sent = writeAll(pipeEnds[1], picture.constScanLine(y), static_cast<std::size_t>(picture.width()));
        }
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    QImage picture;
    int size[2] = {0, 0};
    if (child > 0 && readAll(pipeEnds[0], size, sizeof size) && size[0] > 0 && size[1] > 0) {
        picture = QImage(size[0], size[1], QImage::Format_Grayscale8);
        for (int y = 0; y < size[1]; ++y) {
            if (!readAll(pipeEnds[0], picture.scanLine(y), static_cast<std::size_t>(size[0]))) {
                picture = QImage();
                break;
            }
        }
    }
    ::close(pipeEnds[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return picture;
}

// One add through a fresh dialog: `fill` puts the secret in, then "ADD" sends it. Whether the
// account reached the key. Once the boxes are filled the memory is searched as well, before
// later work can reuse a block the filling gave back unwiped.
class SecretWays : public SecretInMemory
{
protected:
    bool AddThroughTheDialog(const MaskedSecret& secret, const std::function<void(AddAccountDialog&)>& fill,
                             bool csv = false)
    {
        QWidget mainWindow;
        int result = -1;
        {
            KeyService keys([this] { return m_handle; });
            auto dialog = std::make_unique<AddAccountDialog>(&mainWindow, keys,
                                                             [](const char*, const char*) { return false; });
            QTimer::singleShot(0, dialog.get(), [&] {
                fill(*dialog);
                {
                    SCOPED_TRACE("once the boxes are filled");
                    ExpectNoEightBitCopy(secret);
                }
                if (csv) {
                    dialog->findChild<QCheckBox*>(QStringLiteral("csvCheckBox"))->setChecked(true);
                }
                QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("addButton")),
                                  Qt::LeftButton);
            });
            QTimer::singleShot(5000, dialog.get(), [&] { dialog->close(); });
            result = dialog->exec();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return result == QDialog::Accepted && m_key->model().state().accounts.size() == 1u;
    }

    static void ExpectNoEightBitCopy(const MaskedSecret& secret)
    {
        const Copies copies = search(secret);
        std::string places;
        for (const std::string& place : copies.eightBitPlaces) {
            places += "\n  " + place;
        }
        EXPECT_EQ(copies.eightBit, 0) << "8-bit copies of the secret left at:" << places;
    }
};

TEST_F(SecretWays, NoEightBitCopyOutlivesAPastedUri)
{
    const MaskedSecret secret;
    QApplication::clipboard()->setText(uriOf(secret));
    ASSERT_TRUE(AddThroughTheDialog(secret, [](AddAccountDialog& dialog) {
        auto* secretEdit = dialog.findChild<QLineEdit*>(QStringLiteral("secretEdit"));
        secretEdit->setFocus();
        QTest::keyClick(secretEdit, Qt::Key_V, Qt::ControlModifier);
    }));
    QApplication::clipboard()->clear();
    ExpectNoEightBitCopy(secret);
}

TEST_F(SecretWays, NoEightBitCopyOutlivesAQrCodeReadFromTheScreen)
{
    const MaskedSecret secret;
    const QImage code = qrCodeOf(secret);
    ASSERT_FALSE(code.isNull()) << "the child drew the code";
    ASSERT_TRUE(AddThroughTheDialog(secret, [&code](AddAccountDialog& dialog) {
        dialog.SetScreenCapture([&code] { return code; });
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(QStringLiteral("readQrButton")), Qt::LeftButton);
    })) << "the code was read and the account added";
    ExpectNoEightBitCopy(secret);
}

// The decoder alone, without the dialog's later work reusing the memory it gave back.
TEST_F(SecretWays, NoEightBitCopyOutlivesTheQrDecoder)
{
    const MaskedSecret secret;
    const QImage code = qrCodeOf(secret);
    ASSERT_FALSE(code.isNull()) << "the child drew the code";
    {
        const DecodedTexts decoded(ReadQrCodes(code));
        ASSERT_EQ(decoded.texts().size(), 1u);
        ASSERT_EQ(decoded.texts().front().size(),
                  std::strlen("otpauth://totp/Example:alice?digits=6&secret=") + kSecretLength);
    }
    ExpectNoEightBitCopy(secret);
}

// The pasted text on its way to the parser, searched at once.
TEST_F(SecretWays, NoEightBitCopyOutlivesThePastedText)
{
    const MaskedSecret secret;
    {
        const QString pasted = QStringLiteral("  ") + uriOf(secret) + QStringLiteral("\n");
        const DecodedTexts texts = PastedTexts(pasted);
        ASSERT_EQ(texts.texts().size(), 1u);
        ASSERT_TRUE(texts.texts().front().starts_with("otpauth://"));
    }
    ExpectNoEightBitCopy(secret);
}

TEST_F(SecretWays, NoEightBitCopyOutlivesTheCsvRecord)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    {
        QFile ini(config.filePath(QStringLiteral("varnel.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[TOTP_SETTINGS]\r\nCSVFILE=" + config.filePath(QStringLiteral("accounts.csv")).toUtf8() +
                  "\r\n");
    }
    const MaskedSecret secret;
    const bool added = AddThroughTheDialog(
        secret,
        [&secret](AddAccountDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("issuerEdit"))->setText("Example");
            dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText("alice");
            auto* secretEdit = dialog.findChild<QLineEdit*>(QStringLiteral("secretEdit"));
            for (std::size_t i = 0; i < kSecretLength; ++i) {
                QTest::keyClick(secretEdit, secret.at(i));
            }
        },
        true);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_TRUE(added);
    ASSERT_TRUE(QFile::exists(config.filePath(QStringLiteral("accounts.csv")))) << "the record was written";
    ExpectNoEightBitCopy(secret);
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
