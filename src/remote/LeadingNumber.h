#pragma once
// The lenient reading of a number at the start of a text that remote messages rely on:
// leading blanks skipped, blanks, tabs and line feeds inside ignored, optional sign,
// fraction and exponent, "&H"/"&O" forms; reading stops at the first other character.
// A text without a number reads 0.
#include <QString>
#include <optional>

double leadingNumber(const QString& text);

// Rounded to the nearest integer, halves to the even neighbour; nullopt outside the range.
std::optional<int> roundToInt16(double value);
std::optional<qint32> roundToInt32(double value);
