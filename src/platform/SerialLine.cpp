#include "SerialLine.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

QString SerialLine::deviceFor(int commPort, const QString& device)
{
    if (!device.trimmed().isEmpty())
        return device.trimmed();
    // COM ports count from 1, ttyS devices from 0: port 1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
}

bool SerialLine::fail(const QString& what, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    m_error = what.isEmpty() ? reason : what + QStringLiteral(": ") + reason;
    return false;
}

bool SerialLine::open(const QString& device)
{
    if (m_fd >= 0) {
        m_error = QStringLiteral("already open");
        return false;
    }
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail({}, errno); // the caller says what it could not open
    // Each step below that fails leaves the line as it was found.
    const auto refuse = [fd, this](const QString& what) {
        const int error = errno;
        ::close(fd);
        return fail(what, error);
    };
    termios found{};
    if (::tcgetattr(fd, &found) != 0)
        return refuse(QStringLiteral("not a serial line"));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(QStringLiteral("in use by another program"));
    if (::ioctl(fd, TIOCEXCL) != 0)
        return refuse(QStringLiteral("cannot hold exclusively"));

    termios line = found;
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, B9600) != 0 || ::cfsetospeed(&line, B9600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &line) != 0) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(QStringLiteral("cannot set 9600 8N1"), error);
    }
    ::tcflush(fd, TCIFLUSH);
    m_fd = fd;
    m_found = found;
    m_error.clear();
    return true;
}

void SerialLine::close()
{
    if (m_fd < 0)
        return;
    ::tcsetattr(m_fd, TCSANOW, &m_found);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also releases the flock
    m_fd = -1;
}

bool SerialLine::output(const QByteArray& text)
{
    if (m_fd < 0)
        return false;
    ssize_t written;
    do
        written = ::write(m_fd, text.constData(), static_cast<size_t>(text.size()));
    while (written < 0 && errno == EINTR);
    if (written == text.size())
        return true;
    if (written < 0)
        fail(QStringLiteral("write failed"), errno);
    else
        m_error = QStringLiteral("write cut short");
    return false;
}

QByteArray SerialLine::input()
{
    QByteArray arrived;
    if (m_fd < 0)
        return arrived;
    char buffer[512];
    while (arrived.size() < kInputLimit) {
        const ssize_t n = ::read(m_fd, buffer, std::min<size_t>(sizeof buffer, kInputLimit - arrived.size()));
        if (n > 0)
            arrived.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // nothing more has arrived (EAGAIN), or the device is gone
    }
    return arrived;
}
