#pragma once
// The contact inputs (联动输入1 … 联动输入4) and what each does: a fire panel's contact in
// alarm starts the emergency broadcast (or a drill, with the input's sound and message), or
// stops the timetable, with nobody at the box; the operations are asked with the input as
// the caller, so the log and the records name it. The contact's return ends the broadcast
// only with release=contact (and only the one it started); otherwise a person ends it and the
// panel's reset is logged. A contact already in alarm at start acts as one that changed. A
// broadcast that already runs is left as it is, except a drill when a fire input's alarm comes:
// the drill ends and the emergency broadcast takes over.
// Supervision, as the health item 消防联动 (a problem): an input whose text cannot be read, a
// fault of its hardware (a Modbus module that does not answer, an adapter unplugged), a
// supervised line (action=supervise, normally closed) that opened, an input whose sound is
// missing (the fallback sound plays instead). Bounces are ignored and counted in the item's
// text. UI thread; each input reads on its own thread and reaches here by queued signals.
#include "model/ContactInputSetting.h"
#include "platform/ContactDebounce.h"
#include "platform/ContactInput.h"

#include <QObject>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>

class Emergency;
class Health;
class Operations;
struct Caller;

class ContactLinkage : public QObject
{
    Q_OBJECT
public:
    // Makes the reader of a setting: the platform's by default (platformInput).
    using MakeInput = std::function<std::unique_ptr<ContactInput>(const ContactInputSetting&)>;
    ContactLinkage(Operations& operations, const Emergency& emergency, Health& health,
                   MakeInput makeInput = platformInput, QObject* parent = nullptr);
    ~ContactLinkage() override;

    // Makes and starts an input for every (key, text) whose text is not empty.
    void start(const QList<std::pair<QString, QString>>& texts);

    struct Input
    {
        ContactInputSetting setting;
        std::unique_ptr<ContactInput> reader;
        std::unique_ptr<ContactDebounce> debounce;
        bool alarm = false;   // the contact as the panel means it: in alarm
        QString soundMissing; // the sound that was not found at the last start
    };
    const std::vector<std::unique_ptr<Input>>& inputs() const { return m_inputs; }

    static std::unique_ptr<ContactInput> platformInput(const ContactInputSetting& setting);
    // "modbus 192.168.1.20:502 输入 0", "serial /dev/ttyUSB1 dcd", "gpio /dev/gpiochip0 line 17"
    static QString hardwareText(const ContactInputSetting& setting);

    static constexpr int kBounceNoteMs = 1000;

signals:
    void changed();

private:
    void contactChanged(Input& input, ContactInput::State state, const QString& detail);
    void alarmStarted(Input& input);
    void alarmEnded(Input& input);
    void tellHealth();

    Operations& m_operations;
    const Emergency& m_emergency;
    Health& m_health;
    MakeInput m_makeInput;
    std::vector<std::unique_ptr<Input>> m_inputs;
    // Bounces reach the health item at most once per kBounceNoteMs: a chattering contact does
    // not have every health item checked at its rate.
    QTimer m_bounceNote;
    QStringList m_unreadable; // the texts that are no input, with why
};
