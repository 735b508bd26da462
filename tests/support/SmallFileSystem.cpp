/*
 * Moves the process into a private mount namespace, then mounts a size-limited tmpfs and fills it
 * with one growing file until a write fails. The namespace comes first, as it lets an ordinary
 * user mount.
 */
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

bool enterOwnMountNamespace()
{
    // Read before unshare, because in a new user namespace both show the overflow id until the
    // maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto write = [](const char* path, const QByteArray& text) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        // An unprivileged gid_map is refused until setgroups is denied. Uid 1000 gives "0 1000 1",
        // making that user root inside.
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    // What is mounted here stays here.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

SmallFileSystem::SmallFileSystem(const QString& at, qint64 bytes) : m_at(at)
{
    QDir().mkpath(at);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(strerror(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    // Detaching lazily works even while files there are open.
    if (m_mounted)
        umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
}

bool SmallFileSystem::fill()
{
    QFile filler(fillerPath());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // QFile buffers small writes, so a full disk may show only at the flush.
    const QByteArray block(64 * 1024, '\0');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    while (filler.write("x", 1) == 1 && filler.flush()) {
    }
    return true;
}

void SmallFileSystem::empty()
{
    // fill() has closed the file by now, so removing it frees its blocks.
    QFile::remove(fillerPath());
}
