#include "AmplifierSwitch.h"

#include "model/State.h"
#include "platform/Delay.h"
#include "platform/Log.h"

void AmplifierSwitch::send(char command)
{
    const QString device = SerialLine::deviceFor(m_state.commPort, m_state.serialDevice);
    // A command still waiting for its answer holds the port: this one is abandoned.
    if (!m_port.open(device)) {
        qCWarning(lcSerial) << "amplifier" << command << "not sent: cannot open" << device
                            << (m_port.isOpen() ? QStringLiteral("(busy)") : m_port.errorString());
        return;
    }
    Delay(10);
    if (!m_port.output(QByteArray(1, command))) {
        qCWarning(lcSerial) << "amplifier" << command << "write failed on" << device;
        m_port.close();
        return;
    }
    Delay(100);
    const QByteArray answer = m_port.input();
    if (answer == "B") {
        m_state.amplifierLight = colour::green;
        m_state.notify();
    } else if (answer == "A") {
        m_state.amplifierLight = colour::black;
        m_state.notify();
    }
    qCInfo(lcSerial) << "amplifier" << command << "answered" << answer;
    // Released also after an unrecognised answer, so the next command can open the port.
    m_port.close();
}
