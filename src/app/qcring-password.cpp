// qcring-password: hashes or checks the web console's password for the running bell system,
// in a process of its own. Argon2id maps and touches 64 MB by design; inside the bell system
// that would hold the process's memory-map lock while the bell thread's own allocations wait
// for it. Started only by qcring itself (platform/PasswordProcess).
//   qcring-password hash     stdin: the password            stdout: its stored form
//   qcring-password verify   stdin: the stored form, a line feed, the password
// Exit status: 0 hashed / right, 1 wrong, 2 anything else (bad use, input too long, no memory).
#include "platform/PasswordHash.h"
#include "platform/PasswordProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// All of standard input, or none when it is longer than kMaxInput or cannot be read.
std::optional<QByteArray> readInput()
{
    QByteArray input;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            return input;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (input.size() + got > passwordprocess::kMaxInput)
            return std::nullopt;
        input.append(buffer, got);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace passwordprocess;
    // The work is slow on purpose: it gives way to the bell system. A raised nice value still
    // lets it finish when other programs keep every core busy (SCHED_IDLE could wait seconds).
    setpriority(PRIO_PROCESS, 0, kNice);
    if (argc != 2)
        return kFailed;
    const std::optional<QByteArray> input = readInput();
    if (!input)
        return kFailed;
    if (std::strcmp(argv[1], "hash") == 0) {
        const std::optional<QString> stored = passwords::hash(*input);
        if (!stored)
            return kFailed;
        const QByteArray line = stored->toLatin1() + '\n';
        return std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size()) &&
                       std::fflush(stdout) == 0
                   ? kRight
                   : kFailed;
    }
    if (std::strcmp(argv[1], "verify") == 0) {
        const qsizetype end = input->indexOf('\n');
        if (end < 0)
            return kFailed;
        const QString stored = QString::fromLatin1(input->left(end));
        return passwords::verify(stored, input->mid(end + 1)) ? kRight : kWrong;
    }
    return kFailed;
}
