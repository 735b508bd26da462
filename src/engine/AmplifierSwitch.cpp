#include "AmplifierSwitch.h"

#include "model/Settings.h"
#include "platform/Log.h"
#include "platform/SerialLine.h"

#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>

// One command from open to close, on the serial thread. Reports back to the switch (on the UI
// thread) once the byte is out and once the command has ended.
class AmplifierSwitch::Line : public QObject
{
public:
    explicit Line(AmplifierSwitch& owner) : m_owner(owner) {}

    void send(char command, const QString& device)
    {
        if (!m_port.open(device)) {
            report(command, Outcome::NotOpened, {}, m_port.errorString());
            return;
        }
        QTimer::singleShot(kSettleMs, Qt::PreciseTimer, this, [this, command] { write(command); });
    }

private:
    void write(char command)
    {
        if (!m_port.output(QByteArray(1, command))) {
            const QString why = m_port.errorString();
            m_port.close();
            report(command, Outcome::NotWritten, {}, why);
            return;
        }
        QMetaObject::invokeMethod(
            &m_owner,
            [owner = &m_owner, command] {
                owner->m_frontSent = true;
                emit owner->sent(command);
            },
            Qt::QueuedConnection);
        QTimer::singleShot(kAnswerWindowMs, Qt::PreciseTimer, this, [this, command] { read(command); });
    }

    void read(char command)
    {
        const QByteArray answer = m_port.input();
        // Released also after an unrecognised answer, so the next command can open the port.
        m_port.close();
        report(command, Outcome::Answered, answer, {});
    }

    void report(char command, Outcome outcome, const QByteArray& answer, const QString& why)
    {
        QMetaObject::invokeMethod(
            &m_owner,
            [owner = &m_owner, command, outcome, answer, why] {
                owner->finished(command, outcome, answer, why);
            },
            Qt::QueuedConnection);
    }

    AmplifierSwitch& m_owner;
    SerialLine m_port;
};

AmplifierSwitch::AmplifierSwitch(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_line(new Line(*this))
{
    m_thread.setObjectName(QStringLiteral("serial"));
    m_line->moveToThread(&m_thread);
    // Deleted on its own thread as that ends, its timers with it and its port closed.
    connect(&m_thread, &QThread::finished, m_line, &QObject::deleteLater);
    m_thread.start();
}

AmplifierSwitch::~AmplifierSwitch()
{
    m_thread.quit();
    m_thread.wait();
}

void AmplifierSwitch::request(char command)
{
    // Whatever waits behind the line was asked for before this: the amplifier only has to end
    // up as asked last.
    if (m_queue.size() > 1) {
        // With B on the line and A waiting, a new B turns the queue from B, A into B, B.
        m_queue.back() = command;
        return;
    }
    m_queue.push_back(command);
    if (!m_busy)
        startNext();
}

bool AmplifierSwitch::switchOnToBeSent() const
{
    for (std::size_t i = 0; i < m_queue.size(); ++i)
        if (m_queue[i] == 'B' && !(i == 0 && m_frontSent))
            return true;
    return false;
}

void AmplifierSwitch::startNext()
{
    while (!m_queue.empty()) {
        const char command = m_queue.front();
        m_device = SerialLine::deviceFor(m_settings.comPort(), m_settings.serialDevice());
        // A device that is not there (no adapter plugged in) fails at once, in the order asked,
        // without a trip to the serial thread.
        if (!QFileInfo::exists(m_device)) {
            end(command, Outcome::NotOpened, {}, QString::fromLocal8Bit(std::strerror(ENOENT)));
            continue;
        }
        m_busy = true;
        QMetaObject::invokeMethod(
            m_line, [line = m_line, command, device = m_device] { line->send(command, device); },
            Qt::QueuedConnection);
        return;
    }
    m_busy = false;
}

void AmplifierSwitch::finished(char command, Outcome outcome, const QByteArray& answer, const QString& why)
{
    end(command, outcome, answer, why);
    startNext();
}

void AmplifierSwitch::end(char command, Outcome outcome, const QByteArray& answer, const QString& why)
{
    m_queue.pop_front();
    m_frontSent = false;
    switch (outcome) {
    case Outcome::NotOpened:
        qCWarning(lcSerial) << "amplifier" << command << "not sent: cannot open" << m_device << why;
        emit unanswered(command);
        break;
    case Outcome::NotWritten:
        qCWarning(lcSerial) << "amplifier" << command << "not sent:" << why;
        emit unanswered(command);
        break;
    case Outcome::Answered:
        if (answer == "B" || answer == "A") {
            qCInfo(lcSerial) << "amplifier" << command << "answered" << answer;
            m_on = answer == "B";
            emit switched(m_on);
            break;
        }
        if (answer.isEmpty())
            qCWarning(lcSerial).nospace()
                << "amplifier " << command << " unanswered: nothing came back within " << kAnswerWindowMs
                << " ms";
        else
            qCWarning(lcSerial) << "amplifier" << command << "unanswered: it sent" << answer
                                << "instead of B or A";
        emit unanswered(command);
        break;
    }
}
