#pragma once
// An exclusive lock on a file (flock), held for the life of this object:
// of two processes that ask at the same moment exactly one gets it, and the kernel releases it
// when its holder ends, however it ends. The file is opened read-only, so it may belong to
// another user: whoever creates it makes it readable by all (0644, whatever the umask), and
// every user's process can then take the same lock. Any thread.
#include <QString>

class InstanceLock
{
public:
    enum class State
    {
        Acquired,      // this object holds the lock
        HeldElsewhere, // another open of the file holds it
        Unavailable,   // the file could not be opened or locked (logged)
    };

    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }
    bool acquired() const { return m_state == State::Acquired; }

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
};
