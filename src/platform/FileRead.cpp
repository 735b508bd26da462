/*
 * Checks a path before reading it, so that a missing file, a folder and a lack of permission each
 * get their own message in *error, which must not be null and is left alone on success.
 */
#include "FileRead.h"

#include <QFile>
#include <QFileInfo>

std::optional<QByteArray> readWholeFile(const QString& path, qsizetype largest, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("找不到文件 %1。").arg(path);
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = QStringLiteral("%1 是文件夹，不是文件。").arg(path);
        return std::nullopt;
    }
    if (!info.isReadable()) {
        *error = QStringLiteral("没有读取 %1 的权限。").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取 %1。").arg(path);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that is too large without reading all of it.
    QByteArray bytes = file.read(largest + 1);
    if (bytes.size() > largest) {
        *error = QStringLiteral("%1 太大（超过 %2 MB）。").arg(path).arg(largest / 1024 / 1024);
        return std::nullopt;
    }
    // A failed read can also return few or no bytes, so the error state is what tells it from a
    // short or empty file.
    if (file.error() != QFile::NoError) {
        *error = QStringLiteral("无法读取 %1。").arg(path);
        return std::nullopt;
    }
    return bytes;
}
