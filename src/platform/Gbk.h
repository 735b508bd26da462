#pragma once
// Code page 936 (GBK), the character set of everything that leaves the program:
// the settings file, socket messages and the pinyin conversion's character codes.
// Any thread; never fails (bytes that are no GBK decode to U+FFFD).
#include <QByteArray>
#include <QString>

namespace gbk {
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);
} // namespace gbk
