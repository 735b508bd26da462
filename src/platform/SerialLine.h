#pragma once
// The serial line to the amplifier's controller, with the members the amplifier switch relies
// on: a port number (or a device that overrides it), open, close, write a text, read what has
// arrived. Straight on termios: while open the line is held exclusively (flock, so another
// program that locks the port is kept out, and TIOCEXCL), but no lock file is written, so
// opening never waits for a disk (a UUCP lock file is fsynced at every open).
// One thread at a time. The device is opened non-blocking and read only for what has arrived,
// but the driver may still sleep in open() and close() (a USB adapter's drain delay: some
// 270 ms at every close at 9600 baud), so keep it off the UI thread. open() returns false when
// the device is missing, no serial line, in use or this line is already open.
#include <QByteArray>
#include <QString>
#include <termios.h>

class SerialLine
{
public:
    // COM n is /dev/ttyS(n-1) unless `device` names another device.
    static QString deviceFor(int commPort, const QString& device);

    // What one input() call takes at most: a controller that babbles cannot grow memory; the
    // rest is dropped at the next open.
    static constexpr int kInputLimit = 4096;

    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine() { close(); }

    // 9600 8N1, no flow control, raw; input that arrived before the open is discarded, so a
    // late answer to an earlier command is never read as this one's.
    [[nodiscard]] bool open(const QString& device);
    // Restores the line's settings as they were found and releases it.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] bool output(const QByteArray& text);
    QByteArray input();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& what, int error);

    int m_fd = -1;
    termios m_found{};
    QString m_error;
};
