#include "IniFile.h"

#include "Gbk.h"
#include "Log.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

namespace {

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

bool sameName(const QByteArray& bytes, const QString& name)
{
    return gbk::decode(trimmed(bytes)).compare(name, Qt::CaseInsensitive) == 0;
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

// Cuts to the 259 bytes a 260-byte buffer holds, without splitting a double-byte character.
QByteArray fitBuffer(const QByteArray& value)
{
    const int limit = IniFile::kBufferSize - 1;
    if (value.size() <= limit)
        return value;
    int end = 0;
    while (end < limit) {
        const int width = (static_cast<unsigned char>(value.at(end)) >= 0x81) ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    return value.left(end);
}

} // namespace

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QList<Line> lines = splitLines(file.readAll());
    bool inSection = false;
    for (const Line& line : lines) {
        QByteArray name;
        if (sectionHeader(line.text, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (inSection) {
            const QByteArray k = keyOf(line.text);
            if (!k.isEmpty() && sameName(k, key))
                return gbk::decode(fitBuffer(valueOf(line.text)));
        }
    }
    return defaultValue;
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
    QList<Line> lines = splitLines(content);
    const QByteArray newLine = gbk::encode(key) + '=' + gbk::encode(value);

    int sectionAt = -1;
    int lastContentInSection = -1;
    int keyAt = -1;
    for (int i = 0; i < lines.size() && keyAt < 0; ++i) {
        QByteArray name;
        if (sectionHeader(lines[i].text, &name)) {
            if (sectionAt >= 0)
                break;
            if (sameName(name, section)) {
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
        if (!k.isEmpty() && sameName(k, key))
            keyAt = i;
    }

    if (!lines.isEmpty() && lines.last().ending.isEmpty())
        lines.last().ending = "\r\n";
    if (keyAt >= 0) {
        lines[keyAt].text = newLine;
    } else if (sectionAt >= 0) {
        lines.insert(lastContentInSection + 1, Line{newLine, "\r\n"});
    } else {
        lines.append(Line{'[' + gbk::encode(section) + ']', "\r\n"});
        lines.append(Line{newLine, "\r\n"});
    }

    QByteArray out;
    for (const Line& line : lines)
        out += line.text + line.ending;

    // Written beside the old file and renamed over it, so a crash never leaves half a file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        qCWarning(lcApp) << "cannot write" << m_path << file.errorString();
        return false;
    }
    return true;
}
