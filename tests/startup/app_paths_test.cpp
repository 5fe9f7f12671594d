// Where the per-user files go, following the XDG base-directory variables.
#include "platform/app_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QTemporaryDir>

namespace {

// Sets (or unsets, for nullptr) an environment variable for one test and restores it after.
class ScopedEnv
{
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the tests pass literals.
    // m_had is stored apart from the old value, because a variable set to an empty string has to
    // come back as set.
    ScopedEnv(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// An absolute folder is used, with or without its trailing slash. Unset, empty and relative values
// all fall back to .config under HOME.
TEST(AppPaths, SettingsFileFollowsXdgConfigHome)
{
    struct Case
    {
        const char* configHome;
        const char* expected;
    };
    const Case cases[] = {
        {"/cfg", "/cfg/VLTOTP.ini"},
        {"/cfg/", "/cfg/VLTOTP.ini"},
        {nullptr, "/home/tester/.config/VLTOTP.ini"},
        {"", "/home/tester/.config/VLTOTP.ini"},
        {"relative/dir", "/home/tester/.config/VLTOTP.ini"},
    };
    ScopedEnv home("HOME", "/home/tester");
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case starts from the original value, while HOME
        // stays replaced throughout.
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(AppPaths::SettingsFilePath(), QString::fromLatin1(c.expected))
            << (c.configHome ? c.configHome : "(unset)");
    }
}

TEST(AppPaths, LockFileLivesInTheRuntimeFolderOrFallsBackToAPerUserTmpFile)
{
    QTemporaryDir runtime;
    // The case table holds a pointer into this array, so it must stay alive and unchanged until
    // the loop ends.
    const QByteArray runtimeDir = runtime.path().toLocal8Bit();
    const QString fallback = QStringLiteral("/tmp/VARNEL-KwdSingleRun-%1").arg(getuid());
    struct Case
    {
        const char* runtimeDir;
        QString expected;
    };
    // The first case needs a folder that really exists: the last one shows that an absolute path
    // to a missing folder also falls back.
    const Case cases[] = {
        {runtimeDir.constData(), runtime.filePath("VARNEL-KwdSingleRun")},
        {nullptr, fallback},
        {"", fallback},
        {"relative", fallback},
        {"/no/such/runtime/folder", fallback},
    };
    for (const Case& c : cases) {
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(AppPaths::SingleInstanceLockPath(), c.expected)
            << (c.runtimeDir ? c.runtimeDir : "(unset)");
    }
}

} // namespace
