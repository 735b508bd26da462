/*
 * Puts new content in place of a file through a temporary file in the same folder. open(), write()
 * and commit() run in that order and share the descriptor and temporary name; each failing step
 * goes through fail(), which records the reason and cleans up. moveOver() takes a finished file
 * through the same flush, rename and folder flush without an object.
 */
#include "FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The system's reason for the last failed call.
QString reason(int error)
{
    return qt_error_string(error);
}

// Flushes the folder that holds `path`, so that a rename in it is on the disk too.
int flushFolderOf(const QString& path)
{
    const int folder =
        ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    // errno is kept before close(), which may overwrite it.
    const int error = ::fsync(folder) == 0 ? 0 : errno;
    ::close(folder);
    return error;
}

// rename() would replace a link itself, so the link is exchanged for its target first, which also
// puts the temporary file in the target's folder.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

} // namespace

FileReplacement::FileReplacement(QString target, Access access) : m_target(resolved(target)), m_access(access)
{}

FileReplacement::~FileReplacement()
{
    discard();
}

// Reads errno before anything else, since building the text and discard() may change it. Returns
// false so that a step can end with `return fail(...)`.
bool FileReplacement::fail(const char* step)
{
    const int error = errno;
    m_failure = QString::fromLatin1(step) + QStringLiteral(": ") + reason(error);
    discard();
    return false;
}

// Can run more than once, from fail() and again from the destructor: the reset descriptor and name
// leave the second run nothing to do.
void FileReplacement::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(encoded(m_temporary).constData());
    m_temporary.clear();
}

bool FileReplacement::open()
{
    struct stat old = {};
    const bool exists = ::stat(encoded(m_target).constData(), &old) == 0;
    // A new file that holds no secret is made like any other (the umask applies); every
    // other starts as the owner's alone and gets its mode before a byte is in it.
    const bool asNew = m_access == Access::AsBefore && !exists;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // O_EXCL refuses a name already in use, so EEXIST draws another six letters; any other error
    // ends the attempts.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        QString name = m_target + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        m_fd =
            ::open(encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, asNew ? 0666 : 0600);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST)
            return fail("create");
    }
    if (m_fd < 0)
        return fail("create");
    if (asNew)
        return true;
    // Only the permission bits are kept: 0100644 from stat gives 0644. fchmod() sets them exactly,
    // whatever the umask.
    const mode_t mode = m_access == Access::OwnerOnly ? 0600 : (old.st_mode & 07777);
    if (::fchmod(m_fd, mode) != 0)
        return fail("chmod");
    return true;
}

bool FileReplacement::write(const QByteArray& bytes)
{
    if (m_fd < 0) {
        errno = EBADF;
        return fail("write");
    }
    qsizetype done = 0;
    // write() may take fewer bytes than offered: if 4096 of 10000 are taken, the next round offers
    // the remaining 5904.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so one is supplied for fail() to report.
            if (n == 0)
                errno = ENOSPC;
            return fail("write");
        }
        done += n;
    }
    return true;
}

bool FileReplacement::commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return fail("write");
    }
    if (::fsync(m_fd) != 0)
        return fail("fsync");
    // The descriptor is forgotten before close(), so that after a failed close discard() doesn't
    // close a number that another thread may have been given since.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail("close");
    if (::rename(encoded(m_temporary).constData(), encoded(m_target).constData()) != 0)
        return fail("rename");
    // Set before the folder flush: if that fails, commit() returns false although the target
    // already holds the new content.
    m_committed = true;
    m_temporary.clear();
    if (const int error = flushFolderOf(m_target)) {
        // The new file is in place; only its name may not yet be safe from a power cut.
        errno = error;
        return fail("fsync folder");
    }
    return true;
}

std::optional<QString> FileReplacement::replace(const QString& target, const QByteArray& content,
                                                Access access)
{
    FileReplacement file(target, access);
    if (file.open() && file.write(content) && file.commit())
        return std::nullopt;
    return file.failure();
}

// Both paths must be on one file system, or rename() fails and `written` is removed.
std::optional<QString> FileReplacement::moveOver(const QString& written, const QString& target)
{
    const QByteArray from = encoded(written);
    auto failed = [&from](const char* step, int error) {
        ::unlink(from.constData());
        return QString::fromLatin1(step) + QStringLiteral(": ") + reason(error);
    };
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed("open", errno);
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced)
        return failed("fsync", synced);
    const QString to = resolved(target);
    if (::rename(from.constData(), encoded(to).constData()) != 0)
        return failed("rename", errno);
    // Bypasses failed(): after the rename nothing is left under the old name to unlink.
    if (const int error = flushFolderOf(to))
        return QStringLiteral("fsync folder: ") + reason(error);
    return std::nullopt;
}
