/*
 * Reports one modem-status line of a serial port as a contact state, from a reader thread that
 * reads the line, then blocks until it changes. The wait is ended early by one shared signal, sent
 * by a per-thread timer or by the stop callback given to startReader(). A failed call reports a
 * fault, and the outer loop of run() opens the port again after the retry pause.
 */
#include "ModemLineInput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The signal that ends a TIOCMIWAIT of a reader being stopped: a handler that does nothing,
// installed without SA_RESTART so the ioctl returns EINTR.
int wakeSignal()
{
    static const int signal = [] {
        const int chosen = SIGRTMIN + 4;
        struct sigaction action
        {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return signal;
}

// TIOCMIWAIT has no time limit: a timer of the reader's thread sends it the wake signal.
class WaitLimit
{
public:
    WaitLimit()
    {
        sigevent event{}; // glibc 2.36 names the thread only through _sigev_un
        event.sigev_notify = SIGEV_THREAD_ID;
        event._sigev_un._tid = static_cast<pid_t>(::gettid());
        event.sigev_signo = wakeSignal();
        m_made = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
    }
    ~WaitLimit()
    {
        if (m_made)
            ::timer_delete(m_timer);
    }
    void arm(int ms)
    {
        // it_interval stays zero, so the timer fires once; 1500 ms becomes 1 s and 500000000 ns,
        // and 0 disarms it.
        itimerspec limit{};
        limit.it_value = {ms / 1000, ms % 1000 * 1000000L};
        if (m_made)
            ::timer_settime(m_timer, 0, &limit, nullptr);
    }

private:
    timer_t m_timer{};
    bool m_made = false;
};

int changeWithin(int fd, int mask, int limitMs)
{
    // One timer per reader thread, made at its first wait, because the constructor binds it to the
    // calling thread.
    thread_local WaitLimit limit;
    limit.arm(limitMs);
    const int result = ::ioctl(fd, TIOCMIWAIT, mask);
    // Disarming may overwrite errno, by which run() tells EINTR from a real failure.
    const int error = errno;
    limit.arm(0);
    errno = error;
    return result;
}

QString failure(const char* what)
{
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ModemLineInput::ModemStatus ModemLineInput::kernel()
{
    // Installs the handler before the signal is first sent: the default action of a real-time
    // signal ends the process.
    wakeSignal();
    return {
        [](int fd, int* bits) { return ::ioctl(fd, TIOCMGET, bits); },
        changeWithin,
        [](pthread_t reader) { pthread_kill(reader, wakeSignal()); },
    };
}

int ModemLineInput::maskOf(Line line)
{
    switch (line) {
    case Line::Cts:
        return TIOCM_CTS;
    case Line::Dsr:
        return TIOCM_DSR;
    case Line::Dcd:
        return TIOCM_CAR;
    }
    return 0;
}

ModemLineInput::ModemLineInput(const QString& device, Line line, int retryMs, ModemStatus status,
                               QObject* parent)
    : ContactInput(parent), m_device(device), m_mask(maskOf(line)), m_retryMs(retryMs),
      m_status(std::move(status))
{}

ModemLineInput::~ModemLineInput()
{
    stopReader();
}

void ModemLineInput::start()
{
    // The thread's id is set before the body can be interrupted: the body waits for it.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    startReader(
        [this, ready] {
            m_thread = pthread_self();
            ready->store(true);
            run();
        },
        [this, ready] {
            // Until ready is set, m_thread holds no id that could be signalled.
            if (ready->load())
                m_status.interrupt(m_thread);
        });
}

void ModemLineInput::run()
{
    const QByteArray device = m_device.toLocal8Bit();
    do {
        // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the port from
        // becoming the controlling terminal.
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            report(State::Fault, failure("cannot open"));
            continue;
        }
        while (!stopping()) {
            int bits = 0;
            if (m_status.get(fd, &bits) == -1) {
                report(State::Fault, failure("cannot read the modem lines"));
                break;
            }
            report(bits & m_mask ? State::Closed : State::Open);
            // EINTR is the ordinary end of a quiet wait or a stop request, so the loop checks
            // stopping() and reads again.
            if (m_status.changeWithin(fd, m_mask, kRecheckMs) == -1 && errno != EINTR) {
                report(State::Fault, failure("cannot wait for the modem lines"));
                // Leaves only the inner loop, so the descriptor is closed before the retry pause.
                break;
            }
        }
        ::close(fd);
    } while (pause(m_retryMs));
}
