#pragma once
// Chinese text to toneless pinyin by the code-page-936 code of each character: GB2312
// level-1 characters give their syllable, ASCII passes through, everything else is dropped.
#include <QString>

QString toPinyin(const QString& text);

struct PinyinSyllable
{
    const char* text;
    int code; // GB2312 code of the first level-1 character of the syllable, as signed 16 bits
};
// The 396 syllables in increasing code order.
const PinyinSyllable* pinyinTable(int* count);
