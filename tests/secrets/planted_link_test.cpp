// Files that hold the user's settings or the simulated key's secrets, created where someone
// else may have planted a symbolic link first: the link is refused, never followed, and the
// file it points to stays as it was. Files created anew are private to their owner.
#include "platform/portal_token_file.h"
#include "platform/settings_file.h"
#include "platform/single_instance.h"
#include "sim/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Runs five ways of writing a file through one parameterised fixture, once on a symbolic link
// whose target holds kPlanted and once on a path where nothing exists yet. A case's use function
// reports a refusal as true, so the first test wants true with link and target unchanged, and the
// second wants false with a regular file of mode 0600. Three separate tests cover reading: they
// write a good file, read it back by its real path, and then expect its content to be withheld
// when it is asked for through a link.
constexpr char kPlanted[] = "planted by someone else\n";

// A file that can't be opened gives an empty string, which differs from kPlanted, so a vanished
// target fails the comparison too.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

sim::StoredKey keyWithAccount()
{
    sim::StoredKey key;
    sim::OtpAccount account;
    account.issuer = "Issuer";
    account.name = "name";
    account.secret = sim::SecretBytes(sim::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    key.state.accounts.push_back(account);
    return key;
}

struct Case
{
    const char* what;
    // Uses the file at path; true when the code under test reports that it refused it.
    std::function<bool(const std::string& path)> use;
};

class PlantedLinkTest : public ::testing::TestWithParam<Case>
{
protected:
    // The POSIX calls need the path as bytes in the file system's encoding; the Qt cases turn it
    // back with decodeName.
    std::string pathIn(const char* name) const
    {
        return QFile::encodeName(m_dir.filePath(name)).toStdString();
    }

    // Made anew for each test and deleted with it, so the names target, link and fresh never
    // collide between cases.
    QTemporaryDir m_dir;
};

TEST_P(PlantedLinkTest, IsRefusedAndItsTargetLeftAlone)
{
    const std::string target = pathIn("target");
    const std::string link = pathIn("link");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the code under test meets it.
    std::ofstream(target, std::ios::binary) << kPlanted;
    ::chmod(target.c_str(), 0644);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    EXPECT_TRUE(GetParam().use(link)) << GetParam().what;

    EXPECT_EQ(readAll(target), kPlanted) << GetParam().what;
    // lstat describes the link itself; stat would follow it and report a regular file, so a
    // replaced link could not be told from one left in place.
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << GetParam().what << ": the link itself is left";
}

TEST_P(PlantedLinkTest, NewFileIsPrivate)
{
    const std::string path = pathIn("fresh");
    // Guards against a case that reports refusal whatever happens: the same function must return
    // false when no link is in the way.
    EXPECT_FALSE(GetParam().use(path)) << GetParam().what;
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << GetParam().what;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask drops the file type and keeps the permission bits. A file created with 0666 under
    // the common umask 022 would show 0644 here and fail.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << GetParam().what;
}

const Case kCases[] = {
    {"settings written",
     [](const std::string& path) {
         // 3 is neither the 0 read from a missing file nor the 9 of the default file, so reading
         // it back can only mean that the write took place.
         const SettingsFile settings(QFile::decodeName(path.c_str()));
         settings.Write(3, false);
         // Refused: the file now read back is not the one just written.
         return settings.Load().hotKey != 3;
     }},
    {"settings written by default",
     [](const std::string& path) {
         const SettingsFile settings(QFile::decodeName(path.c_str()));
         settings.WriteDefaultSettings();
         // On a fresh path the default file holds a hotKey, so the value is not empty and the case
         // returns false; an empty value means no defaults were written.
         return settings.ReadValue(QStringLiteral("TOTP_SETTINGS"), QStringLiteral("hotKey")).isEmpty();
     }},
    {"single-instance lock",
     [](const std::string& path) {
         SingleInstanceLock lock(QFile::decodeName(path.c_str()));
         return lock.TryAcquire() == SingleInstanceLock::Result::Unavailable;
     }},
    {"portal restore token saved",
     [](const std::string& path) {
         return !PortalTokenFile(QFile::decodeName(path.c_str())).write(QStringLiteral("restore-token"));
     }},
    {"simulated key's state saved",
     [](const std::string& path) {
         std::string error;
         const bool saved = sim::saveStateFile(path, keyWithAccount(), error);
         // A refusal without a message returns false here, so the link test also demands that the
         // caller is told why.
         return !saved && !error.empty();
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, PlantedLinkTest, ::testing::ValuesIn(kCases));

TEST(PlantedLink, SimulatedKeyStateIsNotLoadedThroughALink)
{
    QTemporaryDir dir;
    const std::string real = QFile::encodeName(dir.filePath("state.json")).toStdString();
    const std::string link = QFile::encodeName(dir.filePath("link.json")).toStdString();
    std::string error;
    ASSERT_TRUE(sim::saveStateFile(real, keyWithAccount(), error)) << error;
    // Shows that the file loads by its real path, so the failure below can come only from the
    // link.
    ASSERT_TRUE(sim::loadStateFile(real, error).has_value()) << error;
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

    EXPECT_FALSE(sim::loadStateFile(link, error).has_value());
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST(PlantedLink, PortalTokenIsNotReadThroughALinkAndItsNewFoldersArePrivate)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real-token");
    const QString link = dir.filePath("token");
    ASSERT_TRUE(PortalTokenFile(real).write(QStringLiteral("restore-token")));
    ASSERT_EQ(PortalTokenFile(real).read(), QStringLiteral("restore-token"));
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_TRUE(PortalTokenFile(link).read().isEmpty());

    // Neither folder exists yet, so write has to create both levels, and the loop checks the mode
    // of each.
    const QString nested = dir.filePath("config/keywarden/portal-token");
    ASSERT_TRUE(PortalTokenFile(nested).write(QStringLiteral("restore-token")));
    for (const char* folder : {"config", "config/keywarden"}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QLatin1String(folder))).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST(PlantedLink, SettingsAreNotReadThroughALink)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini");
    const QString link = dir.filePath("VLTOTP.ini");
    SettingsFile(real).Write(4, true);
    ASSERT_EQ(SettingsFile(real).Load().hotKey, 4);
    ASSERT_TRUE(QFile::link(real, link));

    // The target holds 4 and true; 0 and false are what a missing file gives, so nothing of the
    // target came through.
    const HotkeySettings read = SettingsFile(link).Load();
    EXPECT_EQ(read.hotKey, 0);
    EXPECT_FALSE(read.autoEnter);
}

} // namespace
