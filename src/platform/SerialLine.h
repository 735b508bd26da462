#pragma once
// The serial port stand-in with the members the amplifier switch relies on: a port number
// (or a device that overrides it), open, close, write a text, read what has arrived.
// UI thread; open() returns false when the port is missing, in use or already open.
#include <QByteArray>
#include <QSerialPort>
#include <QString>

class SerialLine
{
public:
    // COM n is /dev/ttyS(n-1) unless `device` names another device.
    static QString deviceFor(int commPort, const QString& device);

    [[nodiscard]] bool open(const QString& device); // 9600 8N1, no flow control
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    [[nodiscard]] bool output(const QByteArray& text);
    QByteArray input();
    QString errorString() const { return m_port.errorString(); }

private:
    QSerialPort m_port;
};
