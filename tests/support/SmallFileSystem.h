#pragma once
// A full disk for a test, without touching the machine's: the process gets mounts of its own
// (as root, or as a user in a user namespace of its own) and mounts a small tmpfs that a
// test fills up.
#include <QString>

// Gives this process mounts of its own. Must run before any thread starts (first in main).
bool enterOwnMountNamespace();

// A tmpfs of `bytes` mounted at `at` (created), unmounted when it goes.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& at, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    const QString& path() const { return m_at; }
    // A filler file takes every free byte; true when the file system is full.
    bool fill();
    void empty();

private:
    QString fillerPath() const { return m_at + QStringLiteral("/filler"); }

    QString m_at;
    bool m_mounted = false;
    QString m_error;
};
