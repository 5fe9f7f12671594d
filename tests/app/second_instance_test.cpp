// Starts the application itself: a second start while one runs ends at once and silently.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Whether the process holds a whole-file lock (as /proc/locks lists them).
bool holdsFileLock(qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The space on both sides makes the match cover a whole number: pid 12 is searched for as " 12
    // ", which is found in neither " 123 " nor " 312 ".
    const QByteArray owner = ' ' + QByteArray::number(pid) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n')) {
        if (line.contains("FLOCK") && line.contains(owner)) {
            return true;
        }
    }
    return false;
}

// Builds one environment per test and gives it to every process the test starts, so they share the
// same runtime and configuration directories and can meet each other there. The directory goes
// when the fixture is destroyed.
class SecondInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform draws without a display server, so the test also runs on a
        // machine with no desktop session.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.path());
        // No key: the socket does not exist.
        env.insert("KEYWARDEN_HID", "unix:" + m_home.filePath("no-key.sock"));
        m_environment = env;
    }

    void Start(QProcess& process)
    {
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral(KEYWARDEN_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForStarted());
    }

    static void Stop(QProcess& process)
    {
        process.terminate();
        // A process that ignores the polite request for five seconds is killed, and the second
        // wait makes sure it has ended before the caller goes on.
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};

TEST_F(SecondInstanceTest, ASecondStartEndsAtOnceSilentlyAndAStartAfterTheFirstEndedRuns)
{
    QProcess first;
    Start(first);
    QElapsedTimer waited;
    waited.start();
    // A started process need not have taken its lock yet. Starting the second one earlier would
    // let the two race for the lock, so the test polls every 20 ms for up to five seconds.
    while (!holdsFileLock(first.processId()) && waited.elapsed() < 5000) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(holdsFileLock(first.processId()));

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    Stop(first);
    QProcess third;
    Start(third);
    // False here means the wait ran out: one second later the third process has still not ended,
    // unlike the second one.
    EXPECT_FALSE(third.waitForFinished(1000));
    EXPECT_EQ(third.state(), QProcess::Running);
    Stop(third);
}

} // namespace
