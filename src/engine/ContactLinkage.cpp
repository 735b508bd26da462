/*
 * Turns contact readings into operations on the emergency broadcast and the timetable. Each
 * configured input gets a reader, whose readings pass through a debounce to contactChanged. There
 * the state is compared with the input's alarm flag, and only a change of that flag starts or ends
 * something. Whatever happens, tellHealth builds the health text anew from all inputs, so no
 * message has to be withdrawn by hand.
 */
#include "ContactLinkage.h"

#include "engine/Emergency.h"
#include "engine/Health.h"
#include "engine/Operations.h"
#include "platform/GpioInput.h"
#include "platform/Log.h"
#include "platform/ModbusInput.h"
#include "platform/ModemLineInput.h"

namespace {

using Setting = ContactInputSetting;

// The panel's alarm as the contact shows it: a normally-open contact closes, a normally-closed
// one opens. A fault is no alarm (and no end of one).
bool inAlarm(const Setting& setting, ContactInput::State state)
{
    // A normally-open contact gives true for Closed, a normally-closed one for Open. A fault would
    // give false in both cases and pass for the end of an alarm, so contactChanged filters faults
    // out before asking.
    if (setting.contact == Setting::Contact::NormallyOpen)
        return state == ContactInput::State::Closed;
    return state == ContactInput::State::Open;
}

ModemLineInput::Line lineOf(const QString& word)
{
    if (word == QLatin1String("cts"))
        return ModemLineInput::Line::Cts;
    if (word == QLatin1String("dsr"))
        return ModemLineInput::Line::Dsr;
    // Every word other than cts and dsr ends up here, so a new line name needs its own test above.
    return ModemLineInput::Line::Dcd;
}

// How soon a serial port or a GPIO chip that cannot be opened is tried again.
constexpr int kReopenMs = 1000;

} // namespace

ContactLinkage::ContactLinkage(Operations& operations, const Emergency& emergency, Health& health,
                               MakeInput makeInput, QObject* parent)
    : QObject(parent), m_operations(operations), m_emergency(emergency), m_health(health),
      m_makeInput(std::move(makeInput))
{
    // The first bounce starts the timer and later ones leave it running, so twenty bounces within
    // one second lead to one health update.
    m_bounceNote.setSingleShot(true);
    m_bounceNote.setInterval(kBounceNoteMs);
    connect(&m_bounceNote, &QTimer::timeout, this, [this] { tellHealth(); });
}

ContactLinkage::~ContactLinkage() = default;

std::unique_ptr<ContactInput> ContactLinkage::platformInput(const Setting& setting)
{
    // The result is dereferenced in start without a test, so a new kind needs its case here; the
    // same holds for a reader from a custom MakeInput.
    switch (setting.kind) {
    case Setting::Kind::Modbus:
        return std::make_unique<ModbusInput>(ModbusInput::Address{setting.device, setting.port, setting.unit,
                                                                  setting.input, setting.intervalMs,
                                                                  setting.timeoutMs});
    case Setting::Kind::ModemLine:
        return std::make_unique<ModemLineInput>(setting.device, lineOf(setting.line), kReopenMs);
    case Setting::Kind::Gpio:
        return std::make_unique<GpioInput>(setting.device, setting.offset,
                                           setting.pullUp ? GpioInput::Pull::Up : GpioInput::Pull::Down,
                                           kReopenMs);
    }
    return nullptr;
}

QString ContactLinkage::hardwareText(const Setting& setting)
{
    switch (setting.kind) {
    case Setting::Kind::Modbus:
        return QStringLiteral("modbus %1:%2 输入 %3")
            .arg(setting.device)
            .arg(setting.port)
            .arg(setting.input);
    case Setting::Kind::ModemLine:
        return QStringLiteral("serial %1 %2").arg(setting.device, setting.line);
    case Setting::Kind::Gpio:
        return QStringLiteral("gpio %1 line %2").arg(setting.device).arg(setting.offset);
    }
    return {};
}

void ContactLinkage::start(const QList<std::pair<QString, QString>>& texts)
{
    for (const auto& [key, text] : texts) {
        // An input left blank is not configured: it is neither logged nor reported as a problem.
        if (text.trimmed().isEmpty())
            continue;
        const auto parsed = Setting::parse(text, key);
        if (const QString* why = std::get_if<QString>(&parsed)) {
            qCWarning(lcOps).noquote() << "contact input" << key << "not used:" << *why;
            // Nothing removes these texts later, so an unreadable setting stays a problem for the
            // life of this object.
            m_unreadable << QStringLiteral("%1 设置不对（%2），没有使用").arg(key, *why);
            continue;
        }
        // Held by pointer because the connections below capture its address, which must stay the
        // same when the vector grows.
        auto input = std::make_unique<Input>();
        input->setting = std::get<Setting>(parsed);
        input->reader = m_makeInput(input->setting);
        input->debounce = std::make_unique<ContactDebounce>(input->setting.debounceMs);
        Input* in = input.get();
        // The debounce stands between the reader and the alarm logic: contactChanged hears of a
        // state only through its changed signal.
        connect(in->reader.get(), &ContactInput::reading, in->debounce.get(), &ContactDebounce::feed);
        connect(in->debounce.get(), &ContactDebounce::changed, this,
                [this, in](ContactInput::State state, const QString& detail) {
                    contactChanged(*in, state, detail);
                });
        connect(in->debounce.get(), &ContactDebounce::bounced, this, [this] {
            // Starting a running timer would begin its interval again, and a contact that keeps
            // chattering could put off the update without end.
            if (!m_bounceNote.isActive())
                m_bounceNote.start();
        });
        qCInfo(lcOps).noquote() << "contact input" << in->setting.name << hardwareText(in->setting)
                                << Setting::actionWord(in->setting.action);
        // Stored and connected before the reader starts, so the first reading finds its receivers
        // and tellHealth finds the input.
        m_inputs.push_back(std::move(input));
        in->reader->start();
    }
    // Sets the health item even when no input was made; the inputs just started are listed as not
    // yet read.
    tellHealth();
}

void ContactLinkage::contactChanged(Input& input, ContactInput::State state, const QString& detail)
{
    const QString& name = input.setting.name;
    if (state == ContactInput::State::Fault)
        qCWarning(lcOps).noquote() << "contact input" << name << "fault:" << detail;
    else
        qCInfo(lcOps).noquote() << "contact input" << name << ContactInput::stateText(state);
    // A fault leaves the alarm flag as it was. Closed, Fault, Closed on a normally-open contact
    // starts one alarm, not two, while Closed, Fault, Open still ends it. A supervised input never
    // sets the flag; its open line shows in tellHealth alone.
    if (state != ContactInput::State::Fault && input.setting.action != Setting::Action::Supervise) {
        const bool alarm = inAlarm(input.setting, state);
        // Acts on the change only. The flag begins as false, so a first reading in alarm counts as
        // a start, and a first reading at rest does nothing.
        if (alarm && !input.alarm)
            alarmStarted(input);
        else if (!alarm && input.alarm)
            alarmEnded(input);
        input.alarm = alarm;
    }
    // Comes after the alarm handling, which may just have set or cleared soundMissing.
    tellHealth();
    emit changed();
}

void ContactLinkage::alarmStarted(Input& input)
{
    const Setting& s = input.setting;
    const Caller caller = Caller::input(s.name);
    if (s.action == Setting::Action::StopTimetable) {
        if (const OperationResult result = m_operations.setTimetableRunning(false, caller); !result.isDone())
            qCWarning(lcOps).noquote()
                << "contact input" << s.name << "could not stop the timetable:" << result.message();
        return;
    }
    const EmergencyState::Mode mode =
        s.action == Setting::Action::Drill ? EmergencyState::Mode::Drill : EmergencyState::Mode::Emergency;
    if (m_emergency.isRunning()) {
        const EmergencyState::Mode running = m_emergency.state()->mode;
        // A running emergency is left alone by every input, and a running drill by another drill.
        // What passes is an emergency input during a drill, which ends the drill below.
        if (running == EmergencyState::Mode::Emergency || mode == EmergencyState::Mode::Drill) {
            qCInfo(lcOps).noquote() << "contact input" << s.name << "in alarm: the"
                                    << EmergencyState::modeWord(running) << "already runs";
            // The caller still sets the alarm flag, so this input does not start its broadcast
            // when the running one ends; its contact must first return and go into alarm again.
            return;
        }
        // A fire during a drill: the drill gives way to the emergency broadcast.
        if (const OperationResult result = m_operations.endEmergency(caller); !result.isDone())
            qCWarning(lcOps).noquote()
                << "contact input" << s.name << "could not end the drill:" << result.message();
    }
    // A sound that is gone must not keep the evacuation silent: the fallback siren plays.
    input.soundMissing.clear();
    QString sound = s.sound;
    QString message = s.message;
    // An empty name means none was chosen and is no fault. If both files are missing, the message
    // is the one reported, being checked last.
    for (const QString& name : {s.sound, s.message})
        if (!name.isEmpty() && m_emergency.fileFor(name).isEmpty())
            input.soundMissing = name;
    // One missing file replaces the pair: the siren plays without the message, even if the message
    // file exists.
    if (!input.soundMissing.isEmpty()) {
        sound = Emergency::kFallbackSound;
        message.clear();
    }
    // Asked for even when ending the drill failed; that failure is only logged.
    if (const OperationResult result = m_operations.startEmergency(mode, sound, caller, message);
        !result.isDone())
        qCWarning(lcOps).noquote() << "contact input" << s.name << "could not start the"
                                   << EmergencyState::modeWord(mode) + ':' << result.message();
}

void ContactLinkage::alarmEnded(Input& input)
{
    const Setting& s = input.setting;
    const Caller caller = Caller::input(s.name);
    // The running check comes first because state() is dereferenced after it. Ownership goes by
    // the caller's text, so a broadcast started at the desktop, or by another input that took over
    // from this one's drill, is not ended by this contact.
    const bool ours = m_emergency.isRunning() && m_emergency.state()->startedBy == caller.text();
    // All three must hold. A stopped timetable is not started again when the contact returns; that
    // case goes on to the log line below.
    if (s.release == Setting::Release::Contact && ours && s.action != Setting::Action::StopTimetable) {
        if (const OperationResult result = m_operations.endEmergency(caller); !result.isDone())
            qCWarning(lcOps).noquote()
                << "contact input" << s.name << "could not end the broadcast:" << result.message();
        return;
    }
    qCInfo(lcOps).noquote() << "contact input" << s.name << "reset by the panel;"
                            << (ours ? "the broadcast goes on until a person ends it" : "nothing to end");
}

void ContactLinkage::tellHealth()
{
    // Problems set the level of the item, while notes only add to its text.
    QStringList problems = m_unreadable;
    QStringList notes;
    for (const auto& input : m_inputs) {
        const Setting& s = input->setting;
        // Empty until the debounce has settled on a first state, which counts as a note and not as
        // a fault.
        const std::optional<ContactInput::State> state = input->debounce->state();
        const QString who = QStringLiteral("%1（%2）").arg(s.name, hardwareText(s));
        if (!state)
            notes << who + QStringLiteral("尚未读到");
        else if (*state == ContactInput::State::Fault)
            problems << who + QStringLiteral("故障：") + input->debounce->detail();
        else if (s.action == Setting::Action::Supervise && *state == ContactInput::State::Open)
            problems << who + QStringLiteral("线路断开");
        // Stays reported after the alarm is over, until a later start by this input finds its
        // files.
        if (!input->soundMissing.isEmpty())
            problems << QStringLiteral("%1 的声音“%2”不存在，改放%3")
                            .arg(s.name, input->soundMissing, Emergency::kFallbackSound);
        if (const int bounces = input->debounce->bounces())
            notes << QStringLiteral("%1 抖动 %2 次已忽略").arg(s.name).arg(bounces);
    }
    // One problem is enough for the Problem level, and the notes follow it in the text. Unreadable
    // settings count here, so the text for no inputs appears only when none was configured at all.
    if (!problems.isEmpty())
        m_health.setLinkage(Health::Level::Problem, (problems + notes).join(QStringLiteral("；")));
    else if (m_inputs.empty())
        m_health.setLinkage(Health::Level::Ok, QStringLiteral("没有联动输入"));
    else
        m_health.setLinkage(Health::Level::Ok,
                            (QStringList{QStringLiteral("正常")} + notes).join(QStringLiteral("；")));
}
