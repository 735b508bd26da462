#pragma once
// Chinese text to toneless pinyin by the code-page-936 code of each character: GB2312
// level-1 characters give their syllable, ASCII passes through, everything else is dropped.
#include <QString>

QString ToPinyin(const QString& text);
