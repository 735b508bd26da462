#include "InstanceLock.h"

#include "Log.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens `file` read-only, creating it (0644) when it is missing. An existing file is opened
// without O_CREAT: in a world-writable sticky folder such as /run/lock the kernel refuses
// O_CREAT on another user's file (fs.protected_regular) even when nothing would be created.
int openForLocking(const QByteArray& file)
{
    const int existing = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (existing >= 0 || errno != ENOENT)
        return existing;
    const int created = ::open(file.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (created >= 0) {
        ::fchmod(created, 0644); // the umask may have taken the others' read right away
        return created;
    }
    if (errno == EEXIST) // another process created it in the meantime
        return ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return -1;
}

} // namespace

InstanceLock::InstanceLock(const QString& path)
{
    const int fd = openForLocking(QFile::encodeName(path));
    if (fd < 0) {
        qCWarning(lcApp) << "cannot open the lock file" << path << std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            m_state = State::HeldElsewhere;
        else
            qCWarning(lcApp) << "cannot lock" << path << std::strerror(error);
        return;
    }
    m_fd = fd;
    m_state = State::Acquired;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
