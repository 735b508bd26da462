/*
 * Wraps one serial port that is opened by device path, then written and read without waiting;
 * while it is closed, writing reports failure and reading gives nothing.
 */
#include "SerialLine.h"

QString SerialLine::deviceFor(int commPort, const QString& device)
{
    if (!device.trimmed().isEmpty())
        return device.trimmed();
    // COM ports count from 1, ttyS devices from 0: port 1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(commPort - 1);
}

bool SerialLine::open(const QString& device)
{
    if (m_port.isOpen())
        return false;
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

void SerialLine::close()
{
    if (m_port.isOpen())
        m_port.close();
}

bool SerialLine::output(const QByteArray& text)
{
    // True means the whole text was accepted into the port's buffer, not that it has left the
    // line; sending goes on from the event loop.
    return m_port.isOpen() && m_port.write(text) == text.size();
}

QByteArray SerialLine::input()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}
