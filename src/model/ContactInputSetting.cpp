/*
 * Parses the text of one contact input into a setting, or into a message about the first thing
 * wrong with it. The fields are first gathered in a map, where unknown and repeated names are
 * refused. The kind is settled next, because it decides which fields may appear and how device and
 * line are read; the fields common to the kinds follow. Most optional fields are converted only
 * when present, so the struct's defaults stand for those left out.
 */
#include "ContactInputSetting.h"

#include <QMap>
#include <QStringList>
#include <optional>

namespace {

// Names parse() accepts, in lower case because it lowers a name before looking it up. A new field
// has to be added here or it is refused as unknown.
const QStringList kFields{
    QStringLiteral("name"),    QStringLiteral("kind"),     QStringLiteral("device"),
    QStringLiteral("input"),   QStringLiteral("unit"),     QStringLiteral("line"),
    QStringLiteral("contact"), QStringLiteral("debounce"), QStringLiteral("interval"),
    QStringLiteral("timeout"), QStringLiteral("action"),   QStringLiteral("sound"),
    QStringLiteral("message"), QStringLiteral("release"),  QStringLiteral("pull"),
};

// Both bounds are included. Text that is empty or not a whole decimal number gives nullopt like a
// value out of range: with 1 to 65535, "65535" passes while "65536" and "0x10" do not.
std::optional<int> numberIn(const QString& text, int least, int most)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

// The comparison is case-sensitive, and parse() lowers field names but not values: "KIND=gpio" is
// accepted, "kind=GPIO" is not.
template <typename T>
std::optional<T> wordOf(const QString& text, const QList<std::pair<const char*, T>>& words)
{
    for (const auto& [word, value] : words)
        if (text == QLatin1String(word))
            return value;
    return std::nullopt;
}

} // namespace

// These words have to match the ones parse() takes for action, so that a word given out here can
// be read back. A value outside the enumerators gives a null string.
QString ContactInputSetting::actionWord(Action action)
{
    switch (action) {
    case Action::Emergency:
        return QStringLiteral("emergency");
    case Action::Drill:
        return QStringLiteral("drill");
    case Action::StopTimetable:
        return QStringLiteral("stop-timetable");
    case Action::Supervise:
        return QStringLiteral("supervise");
    }
    return {};
}

std::variant<ContactInputSetting, QString> ContactInputSetting::parse(const QString& text, const QString& key)
{
    QMap<QString, QString> fields;
    // Empty parts are dropped, so a semicolon at the end does no harm. A part of blanks alone is
    // not empty and is refused below for lack of an equals sign.
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The first equals sign divides name from value and later ones stay in the value:
        // "message=a=b" gives "a=b". A value cannot contain a semicolon, since the text was split
        // there already.
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString field = part.left(equals).trimmed().toLower();
        if (equals < 0 || !kFields.contains(field))
            return QStringLiteral("“%1”不是可用的项").arg(part.trimmed());
        if (fields.contains(field))
            return QStringLiteral("“%1”写了两次").arg(field);
        fields.insert(field, part.mid(equals + 1).trimmed());
    }
    const auto bad = [](const QString& field, const QString& value) {
        return QStringLiteral("%1=%2 不对").arg(field, value);
    };

    ContactInputSetting s;
    s.name = fields.value(QStringLiteral("name"), key);
    // The default above covers a missing name; this covers one written without a value, as in
    // "name=".
    if (s.name.isEmpty())
        s.name = key;
    const QString kind = fields.value(QStringLiteral("kind"));
    const std::optional<Kind> k =
        wordOf<Kind>(kind, {{"modbus", Kind::Modbus}, {"serial", Kind::ModemLine}, {"gpio", Kind::Gpio}});
    // An absent kind and an empty "kind=" both count as missing; another unknown word is quoted
    // back. An empty text as a whole ends here too.
    if (!k)
        return kind.isEmpty() ? QStringLiteral("缺少 kind") : bad(QStringLiteral("kind"), kind);
    s.kind = *k;
    s.device = fields.value(QStringLiteral("device"));
    if (s.device.isEmpty())
        return QStringLiteral("缺少 device");

    // Fields of the other kind are refused, so a mistyped kind does not pass unnoticed.
    const QStringList modbusOnly{QStringLiteral("input"), QStringLiteral("unit"), QStringLiteral("interval"),
                                 QStringLiteral("timeout")};
    for (const QString& field : modbusOnly)
        if (s.kind != Kind::Modbus && fields.contains(field))
            return QStringLiteral("%1 只用于 kind=modbus").arg(field);
    if (s.kind == Kind::Modbus && fields.contains(QStringLiteral("line")))
        return QStringLiteral("line 只用于 kind=serial 和 kind=gpio");
    if (s.kind != Kind::Gpio && fields.contains(QStringLiteral("pull")))
        return QStringLiteral("pull 只用于 kind=gpio");

    if (s.kind == Kind::Modbus) {
        const qsizetype colon = s.device.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            const std::optional<int> port = numberIn(s.device.mid(colon + 1), 1, 65535);
            if (!port)
                return bad(QStringLiteral("device"), s.device);
            s.port = *port;
            s.device = s.device.left(colon);
        }
        // Ties each field's name to the member it fills and to its bounds. The pointers lead into
        // s, so the loop below writes straight into the setting, and a field that is absent leaves
        // its default.
        const struct
        {
            const char* field;
            int* value;
            int least, most;
        } numbers[] = {{"input", &s.input, 0, 65535},
                       {"unit", &s.unit, 0, 247},
                       {"interval", &s.intervalMs, kMinIntervalMs, kMaxIntervalMs},
                       {"timeout", &s.timeoutMs, kMinIntervalMs, kMaxIntervalMs}};
        for (const auto& n : numbers) {
            const QString field = QString::fromLatin1(n.field);
            if (!fields.contains(field))
                continue;
            const std::optional<int> value = numberIn(fields.value(field), n.least, n.most);
            if (!value)
                return bad(field, fields.value(field));
            *n.value = *value;
        }
    } else if (s.kind == Kind::Gpio) {
        const QString line = fields.value(QStringLiteral("line"));
        const std::optional<int> offset = numberIn(line, 0, kMaxGpioOffset);
        // Offset 0 is a valid line, so a missing one has to be refused here; otherwise the
        // struct's default of 0 would silently select that line.
        if (!offset)
            return line.isEmpty() ? QStringLiteral("缺少 line") : bad(QStringLiteral("line"), line);
        s.offset = *offset;
        // Leaving pull out means up, but an empty "pull=" is present, matches neither word and is
        // refused.
        const QString pull = fields.value(QStringLiteral("pull"), QStringLiteral("up"));
        const std::optional<bool> up = wordOf<bool>(pull, {{"up", true}, {"down", false}});
        if (!up)
            return bad(QStringLiteral("pull"), pull);
        s.pullUp = *up;
    } else {
        s.line = fields.value(QStringLiteral("line"));
        if (!QStringList{QStringLiteral("cts"), QStringLiteral("dsr"), QStringLiteral("dcd")}.contains(
                s.line))
            return s.line.isEmpty() ? QStringLiteral("缺少 line") : bad(QStringLiteral("line"), s.line);
    }

    if (fields.contains(QStringLiteral("contact"))) {
        const QString v = fields.value(QStringLiteral("contact"));
        const std::optional<Contact> c =
            wordOf<Contact>(v, {{"no", Contact::NormallyOpen}, {"nc", Contact::NormallyClosed}});
        if (!c)
            return bad(QStringLiteral("contact"), v);
        s.contact = *c;
    }
    if (fields.contains(QStringLiteral("debounce"))) {
        // Zero is accepted as a debounce time.
        const std::optional<int> d = numberIn(fields.value(QStringLiteral("debounce")), 0, kMaxDebounceMs);
        if (!d)
            return bad(QStringLiteral("debounce"), fields.value(QStringLiteral("debounce")));
        s.debounceMs = *d;
    }
    if (fields.contains(QStringLiteral("action"))) {
        const QString v = fields.value(QStringLiteral("action"));
        const std::optional<Action> a = wordOf<Action>(v, {{"emergency", Action::Emergency},
                                                           {"drill", Action::Drill},
                                                           {"stop-timetable", Action::StopTimetable},
                                                           {"supervise", Action::Supervise}});
        if (!a)
            return bad(QStringLiteral("action"), v);
        s.action = *a;
    }
    // Has to come after both contact and action are read. As the contact defaults to normally
    // open, action=supervise without contact=nc is refused even when contact is not mentioned at
    // all.
    if (s.action == Action::Supervise && s.contact != Contact::NormallyClosed)
        return QStringLiteral("action=supervise 要 contact=nc：常开的线路断了看不出来");
    if (fields.contains(QStringLiteral("sound")))
        s.sound = fields.value(QStringLiteral("sound"));
    // Leaving sound out keeps the default, while "sound=" empties it and is refused. This holds
    // whatever the action is.
    if (s.sound.isEmpty())
        return bad(QStringLiteral("sound"), {});
    // Assigned without a test for presence: the message is optional, and a missing one simply
    // stays empty.
    s.message = fields.value(QStringLiteral("message"));
    if (fields.contains(QStringLiteral("release"))) {
        const QString v = fields.value(QStringLiteral("release"));
        const std::optional<Release> r =
            wordOf<Release>(v, {{"person", Release::Person}, {"contact", Release::Contact}});
        if (!r)
            return bad(QStringLiteral("release"), v);
        s.release = *r;
    }
    return s;
}
