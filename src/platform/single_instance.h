// Keeps a second copy of the application from running for the same user.
#pragma once

#include <QString>

// An exclusive flock on a per-user lock file. The lock lives as long as the object (or the
// process), so it disappears with the first instance whichever way that instance ends.
class SingleInstanceLock
{
public:
    enum class Result
    {
        Acquired,      // this is the only instance
        HeldElsewhere, // another instance holds the lock: end at once, silently
        Unavailable,   // the lock file could not be used safely: run without the guard
    };

    explicit SingleInstanceLock(QString path);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result TryAcquire();

private:
    QString m_path;
    int m_fd = -1;
};
