#pragma once
// Whether a text holds a control character (U+0000-U+001F, U+007F): a name that holds one
// (a station's, a timetable row's bell) would break the lines, cells and files it is shown in,
// so the stores refuse it.
#include <QString>
#include <algorithm>

inline bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}
