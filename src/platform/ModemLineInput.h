#pragma once
// A modem-status line (CTS, DSR or DCD) of a serial port as a contact: a USB-serial adapter
// with the contact between DTR (or RTS), which the open raises, and the line. Read with
// TIOCMGET and waited on with TIOCMIWAIT on the input's own thread; the wait ends at least every
// kRecheckMs to read the line again, since a change between the read and the start of the wait
// would not end it (the kernel counts changes from the wait's start). A port that cannot be
// opened or read (an adapter unplugged) is a fault, opened again every `retryMs`. The line
// asserted reads as closed. The port is a port of its own: the amplifier controller's line
// is opened exclusively by the amplifier switch.
#include "platform/ContactInput.h"

#include <pthread.h>

class ModemLineInput : public ContactInput
{
    Q_OBJECT
public:
    enum class Line
    {
        Cts,
        Dsr,
        Dcd,
    };
    // The kernel's modem-status calls on an open port (ioctl TIOCMGET and TIOCMIWAIT), and how
    // to interrupt a wait from another thread. Tests put a double here: a pseudo-terminal has
    // no modem lines.
    struct ModemStatus
    {
        std::function<int(int fd, int* bits)> get; // -1 and errno on failure
        // Blocks until a line of `mask` changes (0), or -1 and errno: EINTR when interrupted
        // or after `limitMs`.
        std::function<int(int fd, int mask, int limitMs)> changeWithin;
        std::function<void(pthread_t reader)> interrupt;
    };
    static ModemStatus kernel();

    ModemLineInput(const QString& device, Line line, int retryMs, ModemStatus status = kernel(),
                   QObject* parent = nullptr);
    ~ModemLineInput() override;

    void start() override;

    static int maskOf(Line line); // TIOCM_CTS, TIOCM_DSR, TIOCM_CAR

    static constexpr int kRecheckMs = 1000;

private:
    void run();

    const QString m_device;
    const int m_mask;
    const int m_retryMs;
    const ModemStatus m_status;
    pthread_t m_thread{};
};
