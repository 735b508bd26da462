#include "BellFolder.h"

#include <QDir>
#include <QFileInfo>

namespace bells {

namespace {

const QString kExtension = QStringLiteral(".mp3");

bool isBellFile(const QString& fileName)
{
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

} // namespace bells
