// The single-instance lock: one holder at a time, released with its holder, and a lock file
// in a shared folder that someone else planted is never used.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using Result = SingleInstanceLock::Result;

// Runs TryAcquire in a child process, as a second start of the application would.
Result acquireInChild(const QString& path)
{
    const pid_t child = fork();
    if (child == 0) {
        SingleInstanceLock lock(path);
        const Result result = lock.TryAcquire();
        // The exit status carries the result back, so Result values must fit in 8 bits. _exit
        // skips the exit handlers and buffered output that the child inherited from the test
        // process.
        _exit(static_cast<int>(result));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<Result>(WEXITSTATUS(status));
}

// Each test gets its own temporary folder, and LockPath() only names the file without creating it.
class SingleInstanceTest : public ::testing::Test
{
protected:
    QString LockPath() const { return m_dir.filePath("VARNEL-KwdSingleRun"); }
    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, FirstHolderAcquiresAndCreatesAPrivateFile)
{
    SingleInstanceLock lock(LockPath());
    EXPECT_EQ(lock.TryAcquire(), Result::Acquired);

    struct stat info = {};
    ASSERT_EQ(stat(QFile::encodeName(LockPath()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, getuid());
}

TEST_F(SingleInstanceTest, SecondHolderIsRefused)
{
    SingleInstanceLock first(LockPath());
    ASSERT_EQ(first.TryAcquire(), Result::Acquired);

    EXPECT_EQ(acquireInChild(LockPath()), Result::HeldElsewhere);
    // A second object in the same process must be refused too; a lock owned by the process as a
    // whole, such as a POSIX fcntl lock, would let it through.
    SingleInstanceLock sameProcess(LockPath());
    EXPECT_EQ(sameProcess.TryAcquire(), Result::HeldElsewhere);
}

TEST_F(SingleInstanceTest, LockDisappearsWithItsHolder)
{
    {
        // The inner block destroys the holder before the child tries.
        SingleInstanceLock first(LockPath());
        ASSERT_EQ(first.TryAcquire(), Result::Acquired);
    }
    EXPECT_EQ(acquireInChild(LockPath()), Result::Acquired);
    // The child has exited, taking its lock with it.
    SingleInstanceLock again(LockPath());
    EXPECT_EQ(again.TryAcquire(), Result::Acquired);
}

TEST_F(SingleInstanceTest, PlantedSymlinkIsRefusedAndNotFollowed)
{
    const QString target = m_dir.filePath("victim");
    ASSERT_TRUE(QFile::link(target, LockPath()));

    SingleInstanceLock lock(LockPath());
    EXPECT_EQ(lock.TryAcquire(), Result::Unavailable);
    // The link points to a missing file, so following it with a creating open would have made that
    // file.
    EXPECT_FALSE(QFileInfo::exists(target));

    // Now the target exists, which shows that the refusal is due to the link and not to the
    // missing file.
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();
    SingleInstanceLock existingTarget(LockPath());
    EXPECT_EQ(existingTarget.TryAcquire(), Result::Unavailable);
}

TEST_F(SingleInstanceTest, SomethingOtherThanAFileIsRefused)
{
    // The FIFO has the same owner and mode as a good lock file, so only its type can cause the
    // refusal.
    ASSERT_EQ(mkfifo(QFile::encodeName(LockPath()).constData(), 0600), 0);
    SingleInstanceLock lock(LockPath());
    EXPECT_EQ(lock.TryAcquire(), Result::Unavailable);
}

TEST_F(SingleInstanceTest, MissingFolderMeansRunningWithoutTheGuard)
{
    SingleInstanceLock lock(m_dir.filePath("no/such/folder/lock"));
    // Unavailable and not HeldElsewhere, so a caller can tell a lock that could not be set up from
    // another running instance.
    EXPECT_EQ(lock.TryAcquire(), Result::Unavailable);
}

} // namespace
