#pragma once
// Reads a whole file that a person named (a calendar to import, say), with a message in
// Chinese for each way it can fail, instead of the C library's English texts. Any thread.
#include <QByteArray>
#include <QString>
#include <optional>

// The bytes of `path` when it is a readable file of at most `largest` bytes; none with
// *error ("找不到文件 …", "… 是文件夹", "没有读取 … 的权限", "… 太大", "无法读取 …") when not.
[[nodiscard]] std::optional<QByteArray> readWholeFile(const QString& path, qsizetype largest, QString* error);
