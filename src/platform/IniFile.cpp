#include "IniFile.h"

#include "Gbk.h"
#include "Log.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace {

const QByteArray kUtf8Mark = "\xEF\xBB\xBF";

// The encoding a file was read in, so a write keeps it: code page 936 as deployed, or
// UTF-8 (with or without a byte-order mark) as Linux editors write it.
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

// Tells the file's encoding and strips a byte-order mark from `content`. Plain ASCII is
// the same in both; it stays code page 936, the deployment's encoding.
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

bool sameName(const QByteArray& bytes, const QString& name, const Encoding& e)
{
    return e.decode(trimmed(bytes)).compare(name, Qt::CaseInsensitive) == 0;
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

// The value of the first `key` line in a `section`, as stored; nullopt without one.
std::optional<QByteArray> findValue(const QList<Line>& lines, const QString& section, const QString& key,
                                    const Encoding& e)
{
    bool inSection = false;
    for (const Line& line : lines) {
        QByteArray name;
        if (sectionHeader(line.text, &name)) {
            inSection = sameName(name, section, e);
            continue;
        }
        if (inSection) {
            const QByteArray k = keyOf(line.text);
            if (!k.isEmpty() && sameName(k, key, e))
                return valueOf(line.text);
        }
    }
    return std::nullopt;
}

bool ownerAlone(QFileDevice::Permissions permissions)
{
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    return !(permissions & others);
}

// Makes `path` readable and writable by its owner alone before a secret is written to it: an
// existing file is narrowed, a missing one is created empty with mode 0600 (umask can only
// narrow it further). QSaveFile then makes its temporary file with the mode of this one, so
// the secret is never in a file that others can open, not even through a descriptor opened
// while the file was still empty.
bool makePrivate(const QString& path)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        return true;
    return file.exists() && file.setPermissions(ownerOnly);
}

} // namespace

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    QByteArray content = file.readAll();
    const Encoding e = detect(&content, m_path);
    const std::optional<QByteArray> value = findValue(splitLines(content), section, key, e);
    return value ? e.decode(fitBuffer(*value, e)) : defaultValue;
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

bool IniFile::write(const QString& section, const QString& key, const QString& value) const
{
    QByteArray content;
    {
        QFile file(m_path);
        if (file.exists() && !file.open(QIODevice::ReadOnly)) {
            qCWarning(lcApp) << "cannot read" << m_path << file.errorString();
            return false;
        }
        if (file.isOpen())
            content = file.readAll();
    }
    const Encoding e = detect(&content, m_path);
    QList<Line> lines = splitLines(content);
    const QByteArray newLine = e.encode(key) + '=' + e.encode(value);

    int sectionAt = -1;
    int lastContentInSection = -1;
    int keyAt = -1;
    for (int i = 0; i < lines.size() && keyAt < 0; ++i) {
        QByteArray name;
        if (sectionHeader(lines[i].text, &name)) {
            if (sectionAt >= 0)
                break;
            if (sameName(name, section, e)) {
                sectionAt = i;
                lastContentInSection = i;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (!trimmed(lines[i].text).isEmpty())
            lastContentInSection = i;
        const QByteArray k = keyOf(lines[i].text);
        if (!k.isEmpty() && sameName(k, key, e))
            keyAt = i;
    }

    if (!lines.isEmpty() && lines.last().ending.isEmpty())
        lines.last().ending = "\r\n";
    if (keyAt >= 0) {
        lines[keyAt].text = newLine;
    } else if (sectionAt >= 0) {
        lines.insert(lastContentInSection + 1, Line{newLine, "\r\n"});
    } else {
        lines.append(Line{'[' + e.encode(section) + ']', "\r\n"});
        lines.append(Line{newLine, "\r\n"});
    }

    QByteArray out = e.mark ? kUtf8Mark : QByteArray();
    for (const Line& line : lines)
        out += line.text + line.ending;

    const bool secret = !m_secretKey.isEmpty() &&
                        !findValue(lines, m_secretSection, m_secretKey, e).value_or(QByteArray()).isEmpty();
    if (secret && !makePrivate(m_path)) {
        qCWarning(lcApp).noquote() << "cannot make" << m_path << "readable by its owner alone;" << key
                                   << "not written";
        return false;
    }
    // Written beside the old file and renamed over it, so a crash never leaves half a file.
    // The new file takes the old one's mode.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcApp) << "cannot write" << m_path << file.errorString();
        return false;
    }
    if (secret && !ownerAlone(file.permissions())) {
        qCWarning(lcApp).noquote() << m_path << "could be read by others;" << key << "not written";
        return false; // the temporary file is removed with `file`
    }
    if (file.write(out) != out.size() || !file.commit()) {
        qCWarning(lcApp) << "cannot write" << m_path << file.errorString();
        return false;
    }
    return true;
}
