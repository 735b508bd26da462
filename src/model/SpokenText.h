#pragma once
// What an announcement says, written out as a Chinese listener hears it read: numbers,
// dates, times, ranges, units and class names become Chinese characters; full-width
// digits, letters and punctuation become their half-width forms. Latin letters and
// punctuation stay for the pinyin reader (PinyinReader.h). Pure: no state, any thread.
#include <QString>

QString spokenText(const QString& text);

// `digits` read as a number: 两 for a lone 2 when `countsThings` (两个, 两点), 十二 not 一十二.
QString cardinalNumber(QStringView digits, bool countsThings = false);
