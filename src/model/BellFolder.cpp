/*
 * Maps bell names to files and files to names, listing the folder afresh for each lookup that
 * needs it. The lookup and the list share one extension test and one way of cutting the extension,
 * so they agree on what a bell is. `fileFor` joins a name into the path unchecked, so a name from
 * outside has to pass `isPlainName` first.
 */
#include "BellFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bells {

namespace {

const QString kExtension = QStringLiteral(".mp3");

bool isBellFile(const QString& fileName)
{
    // The strict size test keeps out a file called just ".mp3", whose bell name would be empty.
    return fileName.size() > kExtension.size() && fileName.endsWith(kExtension, Qt::CaseInsensitive);
}

QString nameOf(const QString& fileName)
{
    return fileName.chopped(kExtension.size());
}

QStringList bellFiles(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    files.removeIf([](const QString& f) { return !isBellFile(f); });
    return files;
}

} // namespace

QString fileFor(const QString& folder, const QString& name)
{
    const QString exact = folder + '/' + name + kExtension;
    if (QFileInfo(exact).isFile())
        return exact;
    for (const QString& file : bellFiles(folder))
        if (nameOf(file) == name)
            return folder + '/' + file;
    return exact;
}

QStringList names(const QString& folder)
{
    QStringList result;
    for (const QString& file : bellFiles(folder))
        result << nameOf(file);
    result.removeDuplicates();
    return result;
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains(QChar(0)) &&
           !name.contains(QStringLiteral(".."));
}

QString unplayableReason(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return QStringLiteral("文件不存在");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("文件无法读取");
    // Twelve bytes reach exactly to the end of "WAVE", which sits at offset 8 of a RIFF file.
    const QByteArray head = file.read(12);
    if (head.isEmpty())
        return QStringLiteral("文件是空的");
    const auto byte = [&head](int i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    // An MPEG frame starts with eleven set bits: FF FB passes (FB & E0 is E0), FF 1B does not. A
    // one-byte file reads 0 as its second byte and fails.
    const bool mpegFrame = byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0;
    const bool known = head.startsWith("ID3") || mpegFrame ||
                       (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") || head.startsWith("OggS") ||
                       head.startsWith("fLaC");
    return known ? QString() : QStringLiteral("不是声音文件");
}

} // namespace bells
