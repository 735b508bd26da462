/*
 * Reads the number at the start of a text and ignores whatever follows it; text without a number
 * gives 0. Decimal input is first copied into a cleaned string that Qt can convert, while &H and
 * &O literals are computed digit by digit. The two rounding functions then narrow such a value to
 * an integer, or give none when it does not fit.
 */
#include "LeadingNumber.h"

#include <cmath>
#include <limits>

namespace {

bool ignorable(QChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Digits of a &H / &O literal; a value that fits 16 bits reads as signed 16 bits (&HFFFF is -1).
double radixValue(const QString& digits, int radix)
{
    quint64 value = 0;
    for (QChar c : digits) {
        value = value * radix +
                static_cast<quint64>(c.isDigit() ? c.unicode() - '0' : c.toUpper().unicode() - 'A' + 10);
        // Checked after each digit, so the sum cannot overflow 64 bits however long the literal
        // is. Infinity is later refused by both rounding functions.
        if (value > 0xFFFFFFFFull)
            return std::numeric_limits<double>::infinity();
    }
    if (value <= 0xFFFF)
        return static_cast<qint16>(static_cast<quint16>(value));
    // Wider values read as signed 32 bits: &H10000 is 65536, &HFFFFFFFF is -1.
    return static_cast<qint32>(static_cast<quint32>(value));
}

} // namespace

double leadingNumber(const QString& text)
{
    // The characters that count, with ignorable blanks removed, up to the first other one.
    QString s;
    qsizetype i = 0;
    while (i < text.size() && ignorable(text.at(i)))
        ++i;

    if (i + 1 < text.size() && text.at(i) == '&') {
        const QChar kind = text.at(i + 1).toUpper();
        const int radix = kind == 'H' ? 16 : (kind == 'O' ? 8 : 0);
        if (radix == 0)
            return 0;
        QString digits;
        for (i += 2; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // Blanks inside the literal are skipped too: "&H F F" is 255.
            if (ignorable(c))
                continue;
            const bool ok =
                radix == 16 ? (c.isDigit() && c.unicode() < 128) || (c.toUpper() >= 'A' && c.toUpper() <= 'F')
                            : (c >= '0' && c <= '7');
            if (!ok)
                break;
            digits += c;
        }
        return digits.isEmpty() ? 0 : radixValue(digits, radix);
    }

    bool digitsSeen = false;
    bool pointSeen = false;
    bool exponentSeen = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (ignorable(c))
            continue;
        const QChar last = s.isEmpty() ? QChar() : s.back();
        if (c >= '0' && c <= '9') {
            s += c;
            digitsSeen = true;
        } else if ((c == '+' || c == '-') && (s.isEmpty() || last == 'e')) {
            s += c;
        } else if (c == '.' && !pointSeen && !exponentSeen) {
            s += c;
            pointSeen = true;
        } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D') && digitsSeen && !exponentSeen) {
            s += 'e';
            exponentSeen = true;
        } else {
            break;
        }
    }
    // An exponent without digits counts as none.
    while (!s.isEmpty() && (s.back() == 'e' || s.back() == '+' || s.back() == '-'))
        s.chop(1);
    // Conversion fails for an empty string, a lone point or an overflow such as "1e999"; all of
    // them give 0.
    bool ok = false;
    const double value = s.toDouble(&ok);
    return ok ? value : 0;
}

std::optional<int> roundToInt16(double value)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The
    // range is tested after rounding, so 32767.5 becomes 32768 and is refused.
    const double r = std::nearbyint(value);
    if (!std::isfinite(r) || r < -32768 || r > 32767)
        return std::nullopt;
    return static_cast<int>(r);
}

std::optional<qint32> roundToInt32(double value)
{
    const double r = std::nearbyint(value);
    // NaN passes both comparisons, hence the finite test; casting a value out of range would be
    // undefined.
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
        return std::nullopt;
    return static_cast<qint32>(r);
}
