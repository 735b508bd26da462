#include "AmplifierSwitch.h"

#include "model/Settings.h"
#include "platform/Log.h"

AmplifierSwitch::AmplifierSwitch(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    m_step.setSingleShot(true);
    m_step.setTimerType(Qt::PreciseTimer);
}

void AmplifierSwitch::request(char command)
{
    // Whatever waits behind the line was asked for before this: the amplifier only has to end
    // up as asked last.
    if (m_queue.size() > 1) {
        m_queue.back() = command;
        return;
    }
    m_queue.push_back(command);
    if (!m_busy)
        startNext();
}

void AmplifierSwitch::startNext()
{
    while (!m_queue.empty()) {
        const char command = m_queue.front();
        const QString device = SerialLine::deviceFor(m_settings.comPort(), m_settings.serialDevice());
        if (m_port.open(device)) {
            m_busy = true;
            m_step.disconnect();
            connect(&m_step, &QTimer::timeout, this, &AmplifierSwitch::writeCommand);
            m_step.start(kSettleMs);
            return;
        }
        qCWarning(lcSerial) << "amplifier" << command << "not sent: cannot open" << device
                            << m_port.errorString();
        m_queue.pop_front();
        emit unanswered(command);
    }
    m_busy = false;
}

void AmplifierSwitch::writeCommand()
{
    const char command = m_queue.front();
    if (!m_port.output(QByteArray(1, command))) {
        qCWarning(lcSerial) << "amplifier" << command << "not sent:" << m_port.errorString();
        m_port.close();
        m_queue.pop_front();
        emit unanswered(command);
        startNext();
        return;
    }
    m_step.disconnect();
    connect(&m_step, &QTimer::timeout, this, &AmplifierSwitch::readAnswer);
    m_step.start(kAnswerWindowMs);
    emit sent(command);
}

void AmplifierSwitch::readAnswer()
{
    const char command = m_queue.front();
    const QByteArray answer = m_port.input();
    // Released also after an unrecognised answer, so the next command can open the port.
    m_port.close();
    m_queue.pop_front();
    qCInfo(lcSerial) << "amplifier" << command << "answered" << answer;
    if (answer == "B" || answer == "A") {
        m_on = answer == "B";
        emit switched(m_on);
    } else
        emit unanswered(command);
    startNext();
}
