#pragma once
// One contact input as Set.ini holds it (联动输入1 … 联动输入4): fields separated by ";", each
// name=value, e.g.
//   kind=modbus;device=192.168.1.20:502;input=0;contact=nc;action=emergency;sound=防空警报
//   kind=gpio;device=/dev/gpiochip0;line=17;action=drill
// An empty text is no input. What the fields mean, their defaults and bounds are in README's
// chapter 消防联动; parse() refuses a text with an unknown field, a missing or repeated one,
// or a value out of bounds, and says which. Any thread.
#include <QString>
#include <variant>

struct ContactInputSetting
{
    enum class Kind
    {
        Modbus,    // kind=modbus: device=host:port, input=discrete input address, unit
        ModemLine, // kind=serial: device=/dev/ttyUSB1, line=cts|dsr|dcd
        Gpio,      // kind=gpio: device=/dev/gpiochip0, line=offset, pull=up|down
    };
    enum class Contact
    {
        NormallyOpen,   // contact=no: closed in an alarm
        NormallyClosed, // contact=nc: opened in an alarm
    };
    enum class Action
    {
        Emergency,     // action=emergency: the emergency broadcast with `sound` and `message`
        Drill,         // action=drill: the same as a drill
        StopTimetable, // action=stop-timetable
        Supervise,     // action=supervise: only watched; open is a fault of the line (contact=nc)
    };
    enum class Release
    {
        Person,  // release=person: only a person ends the broadcast; the contact's return is logged
        Contact, // release=contact: the contact's return ends it too
    };

    QString name; // name=…, what the log and the records call it; the key's name by default
    Kind kind = Kind::Modbus;
    QString device;
    int port = 502;     // Modbus: from device's ":port"
    int input = 0;      // Modbus: the discrete input's address
    int unit = 1;       // Modbus: the module's unit identifier
    QString line;       // serial: cts, dsr or dcd
    int offset = 0;     // gpio: the line's offset on its chip
    bool pullUp = true; // gpio: pull=up (contact to ground) or pull=down (contact to 3.3 V)
    Contact contact = Contact::NormallyOpen;
    int debounceMs = 50;
    int intervalMs = 200; // Modbus: how often the input is read
    int timeoutMs = 1000; // Modbus: how long an answer may take
    Action action = Action::Emergency;
    QString sound = QStringLiteral("防空警报");
    QString message;
    Release release = Release::Person;

    // The setting, or why `text` is none (for the key `key`, which names it by default).
    static std::variant<ContactInputSetting, QString> parse(const QString& text, const QString& key);
    // "emergency", "drill", "stop-timetable", "supervise"
    static QString actionWord(Action action);

    static constexpr int kMaxDebounceMs = 10000;
    static constexpr int kMinIntervalMs = 20;
    static constexpr int kMaxIntervalMs = 10000;
    static constexpr int kMaxGpioOffset = 1023;
};
