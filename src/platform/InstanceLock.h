#pragma once
// An exclusive lock on a file (flock), held for the life of this object or the process:
// of two copies started at the same moment exactly one gets it, and the kernel releases it
// when its holder ends, however it ends. Any thread.
#include <QString>

class InstanceLock
{
public:
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds the lock (or the file cannot be opened; logged).
    bool acquired() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
