#include "IniFile.h"

#include "FileReplacement.h"
#include "Gbk.h"
#include "Log.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace {

const QByteArray kUtf8Mark = "\xEF\xBB\xBF";

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes); // decoding is lazy until converted
    return !decoder.hasError();
}

bool isValidGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// The encoding a file or a line was written in: code page 936 as deployed, or UTF-8 (with
// or without a byte-order mark) as Linux editors write it. A write keeps the file's.
struct Encoding
{
    bool utf8 = false;
    bool mark = false;

    QString decode(const QByteArray& bytes) const
    {
        return utf8 ? QString::fromUtf8(bytes) : gbk::decode(bytes);
    }
    QByteArray encode(const QString& text) const { return utf8 ? text.toUtf8() : gbk::encode(text); }
};

// A line that is valid UTF-8 is UTF-8 whatever the file: code page 936 text that holds a
// Chinese key is never valid UTF-8 (its first character's bytes are no UTF-8 sequence),
// while a line a Linux terminal appended is. Plain ASCII is the same in both.
Encoding lineEncoding(const QByteArray& line)
{
    return {!isAscii(line) && isValidUtf8(line), false};
}

// Tells the file's encoding and strips a byte-order mark from `content`. Plain ASCII
// stays code page 936, the deployment's encoding.
Encoding detect(QByteArray* content, const QString& path)
{
    Encoding e;
    if (content->startsWith(kUtf8Mark)) {
        content->remove(0, kUtf8Mark.size());
        e = {true, true};
    } else if (!isAscii(*content) && isValidUtf8(*content)) {
        e = {true, false};
    }
    static QMutex mutex;
    static QSet<QString> logged;
    const QMutexLocker lock(&mutex);
    if (!logged.contains(path)) {
        logged.insert(path);
        qCInfo(lcApp).noquote() << path << "is"
                                << (e.utf8 ? (e.mark ? "UTF-8 with a byte-order mark" : "UTF-8")
                                           : "code page 936");
    }
    return e;
}

QByteArray trimmed(const QByteArray& bytes)
{
    return bytes.trimmed();
}

// A line without its line end; `ending` receives "\r\n", "\n" or "".
struct Line
{
    QByteArray text;
    QByteArray ending;
};

QList<Line> splitLines(const QByteArray& content)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype nl = content.indexOf('\n', start);
        if (nl < 0) {
            lines.append({content.mid(start), {}});
            break;
        }
        qsizetype end = nl;
        QByteArray ending = "\n";
        if (end > start && content.at(end - 1) == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.append({content.mid(start, end - start), ending});
        start = nl + 1;
    }
    return lines;
}

// A name read from `line` (a section's or a key's bytes) in the line's own encoding.
bool sameName(const QByteArray& bytes, const QByteArray& line, const QString& name)
{
    return lineEncoding(line).decode(trimmed(bytes)).compare(name, Qt::CaseInsensitive) == 0;
}

// "[name]" with optional blanks; returns true and the name when the line opens a section.
bool sectionHeader(const QByteArray& line, QByteArray* name)
{
    const QByteArray t = trimmed(line);
    if (!t.startsWith('['))
        return false;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1);
    return true;
}

// The key of a "key=value" line, or an empty array when the line holds none.
QByteArray keyOf(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {};
    const QByteArray key = trimmed(line.left(eq));
    if (key.startsWith(';'))
        return {};
    return key;
}

QByteArray valueOf(const QByteArray& line)
{
    QByteArray value = trimmed(line.mid(line.indexOf('=') + 1));
    // Like the Windows functions: one pair of matching surrounding quotes is removed.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// Cuts to the 259 bytes a 260-byte buffer holds, without splitting a character.
QByteArray fitBuffer(const QByteArray& value, const Encoding& e)
{
    const int limit = IniFile::kBufferSize - 1;
    if (value.size() <= limit)
        return value;
    int end = 0;
    if (e.utf8) {
        end = limit;
        while (end > 0 && (static_cast<unsigned char>(value.at(end)) & 0xC0) == 0x80)
            --end; // value[end] continues a character: cut before that character
        return value.left(end);
    }
    while (end < limit) {
        const int width = (static_cast<unsigned char>(value.at(end)) >= 0x81) ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    return value.left(end);
}

// Calls `visit(index, keyBytes)` for each key line of `section`, in order.
template <typename Visit> void forEachKey(const QList<Line>& lines, const QString& section, Visit visit)
{
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (sectionHeader(lines[i].text, &name)) {
            inSection = sameName(name, lines[i].text, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const QByteArray k = keyOf(lines[i].text); !k.isEmpty())
            visit(i, k);
    }
}

// The first `key` line of a `section`, or -1.
int findKey(const QList<Line>& lines, const QString& section, const QString& key)
{
    int found = -1;
    forEachKey(lines, section, [&](int i, const QByteArray& k) {
        if (found < 0 && sameName(k, lines[i].text, key))
            found = i;
    });
    return found;
}

// Sets `key` of `section` in `lines`: the first line of the key is replaced, or the key is
// added after the section's last line that is not blank, or the section is added at the end.
void setKey(QList<Line>* lines, const QString& section, const QString& key, const QByteArray& newLine,
            const Encoding& e)
{
    if (const int at = findKey(*lines, section, key); at >= 0) {
        (*lines)[at].text = newLine;
        return;
    }
    int sectionAt = -1;
    int lastContent = -1;
    for (int i = 0; i < lines->size(); ++i) {
        QByteArray name;
        if (sectionHeader(lines->at(i).text, &name)) {
            if (sectionAt >= 0)
                break;
            if (sameName(name, lines->at(i).text, section))
                sectionAt = lastContent = i;
            continue;
        }
        if (sectionAt >= 0 && !trimmed(lines->at(i).text).isEmpty())
            lastContent = i;
    }
    if (sectionAt >= 0) {
        lines->insert(lastContent + 1, Line{newLine, "\r\n"});
        return;
    }
    lines->append(Line{'[' + e.encode(section) + ']', "\r\n"});
    lines->append(Line{newLine, "\r\n"});
}

// A byte no text holds (line ends and tabs aside).
bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F;
}

bool ownerAlone(QFileDevice::Permissions permissions)
{
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    return !(permissions & others);
}

} // namespace

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    QByteArray content = file.readAll();
    detect(&content, m_path);
    const QList<Line> lines = splitLines(content);
    const int at = findKey(lines, section, key);
    if (at < 0)
        return defaultValue;
    const Encoding e = lineEncoding(lines[at].text);
    return e.decode(fitBuffer(valueOf(lines[at].text), e));
}

bool IniFile::keepSecretPrivate() const
{
    if (m_secretKey.isEmpty() || read(m_secretSection, m_secretKey, {}).isEmpty())
        return true;
    QFile file(m_path);
    if (ownerAlone(file.permissions()))
        return true;
    if (file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCInfo(lcApp).noquote() << m_path << "holds" << m_secretKey
                                << "and could be read by others: now its owner's alone";
        return true;
    }
    qCWarning(lcApp).noquote() << m_path << "holds" << m_secretKey
                               << "and can be read by others:" << file.errorString();
    return false;
}

bool IniFile::write(const QString& section, const QString& key, const QString& value, QString* failure) const
{
    return write(section, Values{{key, value}}, failure);
}

bool IniFile::write(const QString& section, const Values& values, QString* failure) const
{
    auto failed = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return false;
    };
    QByteArray content;
    {
        QFile file(m_path);
        if (file.exists() && !file.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("read: ") + file.errorString());
        if (file.isOpen())
            content = file.readAll();
    }
    const Encoding e = detect(&content, m_path);
    QList<Line> lines = splitLines(content);
    if (!lines.isEmpty() && lines.last().ending.isEmpty())
        lines.last().ending = "\r\n";
    for (const auto& [key, value] : values)
        setKey(&lines, section, key, e.encode(key) + '=' + e.encode(value), e);

    QByteArray out = e.mark ? kUtf8Mark : QByteArray();
    for (const Line& line : lines)
        out += line.text + line.ending;

    bool secret = false;
    if (!m_secretKey.isEmpty())
        if (const int at = findKey(lines, m_secretSection, m_secretKey); at >= 0)
            secret = !valueOf(lines[at].text).isEmpty();
    const std::optional<QString> why = FileReplacement::replace(
        m_path, out, secret ? FileReplacement::Access::OwnerOnly : FileReplacement::Access::AsBefore);
    return why ? failed(*why) : true;
}

QList<IniFile::Problem> IniFile::problems(const QString& section, const QStringList& known) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content = file.readAll();
    detect(&content, m_path);
    const QList<Line> lines = splitLines(content);
    for (int i = 0; i < lines.size(); ++i)
        if (std::any_of(lines[i].text.begin(), lines[i].text.end(), isControl))
            return {Problem{Problem::Kind::NotText, i + 1, {}, 0}};
    QList<Problem> found;
    QHash<QString, int> firstLine; // a key in lower case: the line it first stood on
    forEachKey(lines, section, [&](int i, const QByteArray& k) {
        const QByteArray& text = lines[i].text;
        const QString key = lineEncoding(text).decode(trimmed(k));
        if (!isAscii(text) && !isValidUtf8(text) && !isValidGbk(text))
            found << Problem{Problem::Kind::NotEncoded, i + 1, key, 0};
        else if (!known.contains(key, Qt::CaseInsensitive))
            found << Problem{Problem::Kind::UnknownKey, i + 1, key, 0};
        else if (const int first = firstLine.value(key.toLower()); first > 0)
            found << Problem{Problem::Kind::RepeatedKey, i + 1, key, first};
        else
            firstLine.insert(key.toLower(), i + 1);
    });
    return found;
}
