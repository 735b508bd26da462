/*
 * Checks and makes password hashes by running a helper program once for each call. verify and hash
 * both go through run, which starts the helper with spawn, feeds its input and collects its output
 * in one poll loop under a time limit, then reaps it. The calling thread is blocked all that
 * while. A helper that cannot start, is too slow, writes too much or dies of a signal is logged
 * and gives no result; otherwise the callers judge its exit status.
 */
#include "PasswordProcess.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace passwordprocess {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor once, on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Forgetting the number keeps the destructor from closing it again, when it may already
        // belong to another file.
        m_fd = -1;
    }

private:
    int m_fd;
};

int waitFor(pid_t pid)
{
    int status = 0;
    // A signal handled in this process can interrupt the wait; without the retry the child would
    // be left unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Starts `program mode` with `input` as its standard input (a socket, so that writing to a
// helper that died fails with EPIPE instead of raising SIGPIPE) and `output` as its standard
// output; an empty environment, no other descriptors, default signal handling.
pid_t spawn(const QByteArray& program, const char* mode, int input, int output, int* error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // File actions run in the order they were added, so the two ends are already copied to 0 and 1
    // when the rest is closed. Standard error stays shared with this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Blocked and ignored signals are inherited across exec, so both are reset; the attributes
    // take effect only through the flags set below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    QByteArray path = program;
    QByteArray word(mode);
    char* arguments[] = {path.data(), word.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = -1;
    *error = posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number rather than setting errno, hence the separate out
    // parameter.
    return *error == 0 ? pid : -1;
}

} // namespace

PasswordProcess::PasswordProcess(QString program, std::chrono::milliseconds timeLimit)
    : m_program(std::move(program)), m_timeLimit(timeLimit)
{}

QString PasswordProcess::defaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qcring-password");
}

std::optional<PasswordProcess::Finished> PasswordProcess::run(const char* mode, const QByteArray& input) const
{
    // Logs the program and the reason, not the input, which holds the password.
    const auto fail = [this](const QString& why) {
        qCWarning(lcApp).noquote() << "password process" << m_program << why;
        return std::nullopt;
    };
    const auto notStarted = [&fail](int error) {
        return fail(QStringLiteral("not started: ") + std::strerror(error));
    };
    // Close-on-exec keeps these ends out of processes started meanwhile by other threads; a stray
    // copy of the pipe's write end would delay the end of file that run waits for.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return notStarted(errno);
    Descriptor toChild(pair[0]), childInput(pair[1]);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return notStarted(errno);
    Descriptor fromChild(pipe[0]), childOutput(pipe[1]);
    int error = 0;
    const pid_t pid = spawn(QFile::encodeName(m_program), mode, childInput.get(), childOutput.get(), &error);
    // The helper now has its own copies. If this process kept the write end open, read would not
    // report the end of the output and the loop would run to its deadline.
    childInput.reset();
    childOutput.reset();
    if (pid < 0)
        return notStarted(error);
    ::fcntl(toChild.get(), F_SETFL, O_NONBLOCK);

    Finished finished;
    qsizetype sent = 0;
    bool ended = false; // the helper closed its output: it has ended or is about to
    const Clock::time_point deadline = Clock::now() + m_timeLimit;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A rest below one millisecond is cut to 0 and counts as expired. The size is tested
        // before each read of at most 256 bytes, so the output can pass kMaxOutput by no more than
        // that.
        if (left.count() <= 0 || finished.output.size() > kMaxOutput)
            break;
        pollfd watched[2] = {{fromChild.get(), POLLIN, 0}, {toChild.get(), POLLOUT, 0}};
        const int count = toChild.get() >= 0 ? 2 : 1;
        // After EINTR the revents are still 0, so both branches are skipped and the next round
        // computes the time left anew.
        if (::poll(watched, nfds_t(count), int(left.count())) < 0 && errno != EINTR)
            break;
        if (count == 2 && watched[1].revents) {
            // A partial write continues in a later round: if 3000 of 5000 bytes were taken, the
            // next send starts at offset 3000. Closing the socket afterwards tells the helper that
            // its input is complete; empty input gets there at the first send.
            const ssize_t wrote =
                ::send(toChild.get(), input.constData() + sent, size_t(input.size() - sent), MSG_NOSIGNAL);
            if (wrote > 0)
                sent += wrote;
            // All written, or the helper stopped reading (it ended early): no more input.
            if (sent == input.size() || (wrote < 0 && errno != EAGAIN && errno != EINTR))
                toChild.reset();
        }
        // Tests for any event, since a closed pipe with nothing left to read reports POLLHUP
        // without POLLIN; read then returns 0 and ends the loop.
        if (watched[0].revents) {
            char buffer[256];
            const ssize_t got = ::read(fromChild.get(), buffer, sizeof buffer);
            if (got > 0)
                finished.output.append(buffer, got);
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                ended = true;
        }
    }
    // waitFor has no time limit, so a helper that has not finished its answer must be killed
    // before it.
    if (!ended)
        ::kill(pid, SIGKILL);
    const int status = waitFor(pid);
    // Reported before the signal test, which would otherwise describe our own SIGKILL as the
    // cause.
    if (!ended)
        return fail(finished.output.size() > kMaxOutput ? QStringLiteral("ended: it wrote too much")
                                                        : QStringLiteral("ended: no answer in time"));
    if (!WIFEXITED(status))
        return fail(QStringLiteral("died of signal %1").arg(WTERMSIG(status)));
    finished.exitStatus = WEXITSTATUS(status);
    return finished;
}

Verdict PasswordProcess::verify(const QString& stored, const QByteArray& password) const
{
    // The first line is the stored hash; the password follows byte for byte, with no newline
    // added.
    const std::optional<Finished> finished = run("verify", stored.toLatin1() + '\n' + password);
    if (!finished)
        return Verdict::Failed;
    switch (finished->exitStatus) {
    case kRight:
        return Verdict::Right;
    case kWrong:
        return Verdict::Wrong;
    // Any other status says nothing about the password, so it becomes Failed and not Wrong.
    default:
        qCWarning(lcApp).noquote() << "password process" << m_program << "could not check: status"
                                   << finished->exitStatus;
        return Verdict::Failed;
    }
}

std::optional<QString> PasswordProcess::hash(const QByteArray& password) const
{
    const std::optional<Finished> finished = run("hash", password);
    if (!finished)
        return std::nullopt;
    const QByteArray line = finished->output.trimmed();
    // kRight is also the success status of the hash mode. The prefix is checked as well, so that
    // other output is not passed on as a hash.
    if (finished->exitStatus != kRight || !line.startsWith("$argon2")) {
        qCWarning(lcApp).noquote() << "password process" << m_program << "gave no hash: status"
                                   << finished->exitStatus;
        return std::nullopt;
    }
    return QString::fromLatin1(line);
}

} // namespace passwordprocess
