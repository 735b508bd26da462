/*
 * Turns the digits, units and signs in a Chinese text into the words to be spoken. `spokenText`
 * folds full-width characters to their plain forms, then runs an ordered list of pattern rules
 * over the whole text, each working on what the one before it left. The order therefore carries
 * meaning: dates, clock times and telephone numbers become words before ranges and units are
 * looked at, and the last rule reads whatever digits remain. The rules share a few small readers;
 * `cardinalNumber` reads counts and `digitByDigit` reads numbers that serve as names.
 */
#include "SpokenText.h"

#include <QRegularExpression>

namespace {

const QString kDigits = QStringLiteral("零一二三四五六七八九");

// `d` must be one of 0 to 9, since its distance from '0' is its index in `kDigits`.
QChar digitName(QChar d, bool phoneStyle)
{
    // On the telephone and for rooms 1 is 幺, so that it is not heard as 七.
    if (phoneStyle && d == u'1')
        return u'幺';
    return kDigits.at(d.unicode() - u'0');
}

// Skips what is no digit, so the hyphen of 0571-88886666 is not read: 零五七幺八八八八六六六六 in the
// telephone style.
QString digitByDigit(QStringView digits, bool phoneStyle)
{
    QString out;
    for (const QChar d : digits)
        if (d.isDigit())
            out += digitName(d, phoneStyle);
    return out;
}

// Up to 9999 (a 4-digit group).
QString group(int value, bool leadingTen)
{
    // Goes from the thousands down to the ones. 1005 gives 一千, then two zeros that are only
    // remembered, then 零五: 一千零五. Zeros at the end are followed by no digit and stay unsaid: 1200
    // is 一千二百. The value 0 gives an empty text.
    static const QString units[] = {QString(), QStringLiteral("十"), QStringLiteral("百"),
                                    QStringLiteral("千")};
    QString out;
    bool zero = false;
    for (int place = 3; place >= 0; --place) {
        int p = 1;
        for (int i = 0; i < place; ++i)
            p *= 10;
        const int d = (value / p) % 10;
        if (d == 0) {
            // Zeros before the first spoken digit do not count; the 零 between two groups, as in
            // 一万零五十, is the caller's to add.
            zero = !out.isEmpty();
            continue;
        }
        if (zero)
            out += u'零';
        zero = false;
        // Drops the 一 of a leading ten: 15 is 十五, but 115 is 一百一十五. The caller passes false for a
        // group that follows another, so 10010 ends in 一十.
        if (!(leadingTen && out.isEmpty() && place == 1 && d == 1))
            out += kDigits.at(d);
        out += units[place];
    }
    return out;
}

// Which character in `text` follows a match: measure words that count take 两.
bool countsThings(const QString& after)
{
    // Compared with the very start of `after`, so a space in front hides the measure word.
    static const QStringList measures = {
        QStringLiteral("个"),   QStringLiteral("节"), QStringLiteral("位"),   QStringLiteral("名"),
        QStringLiteral("次"),   QStringLiteral("天"), QStringLiteral("周"),   QStringLiteral("小时"),
        QStringLiteral("分钟"), QStringLiteral("岁"), QStringLiteral("本"),   QStringLiteral("张"),
        QStringLiteral("种"),   QStringLiteral("人"), QStringLiteral("排"),   QStringLiteral("列"),
        QStringLiteral("遍"),   QStringLiteral("条"), QStringLiteral("点"),   QStringLiteral("公里"),
        QStringLiteral("千米"), QStringLiteral("米"), QStringLiteral("公斤"), QStringLiteral("份"),
        QStringLiteral("项"),   QStringLiteral("所"), QStringLiteral("家"),   QStringLiteral("辆"),
        QStringLiteral("件"),   QStringLiteral("支"), QStringLiteral("队"),   QStringLiteral("组"),
        QStringLiteral("万"),   QStringLiteral("千")};
    for (const QString& m : measures)
        if (after.startsWith(m))
            return true;
    return false;
}

QString halfWidth(const QString& text)
{
    // U+FF01 to U+FF5E lie 0xFEE0 above their ASCII forms: ３, U+FF13, becomes U+0033. The patterns
    // can thus count on plain brackets and tildes. The folded text is also what the rules pass on,
    // so a ， comes out as an ASCII comma.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            out += QChar(char16_t(u - 0xFEE0));
        else if (u == 0x3000)
            out += u' ';
        else
            out += c;
    }
    return out;
}

struct Rule
{
    QRegularExpression pattern;
    // A plain function pointer: a rule's lambda can capture nothing and works from the match and
    // the few characters after it.
    QString (*say)(const QRegularExpressionMatch& m, const QString& after);
};

QString number(QStringView digits, const QString& after)
{
    return cardinalNumber(digits, countsThings(after));
}

// 3.5 -> 三点五; the decimals are read digit by digit.
QString decimal(QStringView text, const QString& after = QString())
{
    // The following text matters only for a whole number: 2 before 个 is 两, while 2.5 is 二点五
    // whatever comes next. The decimals keep their zeros, so 0.05 is 零点零五.
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return number(text, after);
    return cardinalNumber(text.left(dot)) + u'点' + digitByDigit(text.mid(dot + 1), false);
}

QString signedDecimal(QStringView text, const QString& after = QString())
{
    // A minus is said as 零下, the way temperatures are read: -3.5 is 零下三点五.
    if (text.startsWith(u'-'))
        return QStringLiteral("零下") + decimal(text.mid(1), after);
    return decimal(text, after);
}

QString year(QStringView digits)
{
    return digitByDigit(digits, false) + u'年';
}

QString clock(QStringView hour, QStringView minute, QStringView second)
{
    // The `true` turns 2:00 into 两点整, while 12 and 22 stay 十二 and 二十二. 8:05 gives 八点零五分 and
    // 7:40:15 gives 七点四十分十五秒.
    QString out = cardinalNumber(hour, true) + u'点';
    const int m = minute.toInt();
    // 整 needs the seconds to be absent, not just zero: 8:00:00 is 八点零分零秒.
    if (m == 0 && second.isEmpty())
        return out + u'整';
    if (m > 0 && m < 10)
        out += u'零';
    out += cardinalNumber(QString::number(m)) + u'分';
    if (!second.isEmpty())
        out += cardinalNumber(QString::number(second.toInt())) + u'秒';
    return out;
}

QString unitName(QStringView unit)
{
    static const QHash<QString, QString> names = {{QStringLiteral("km"), QStringLiteral("公里")},
                                                  {QStringLiteral("m"), QStringLiteral("米")},
                                                  {QStringLiteral("cm"), QStringLiteral("厘米")},
                                                  {QStringLiteral("mm"), QStringLiteral("毫米")},
                                                  {QStringLiteral("kg"), QStringLiteral("公斤")},
                                                  {QStringLiteral("g"), QStringLiteral("克")},
                                                  {QStringLiteral("h"), QStringLiteral("小时")},
                                                  {QStringLiteral("min"), QStringLiteral("分钟")},
                                                  {QStringLiteral("s"), QStringLiteral("秒")},
                                                  {QStringLiteral("℃"), QStringLiteral("摄氏度")},
                                                  {QStringLiteral("°C"), QStringLiteral("摄氏度")},
                                                  {QStringLiteral("°"), QStringLiteral("度")},
                                                  {QStringLiteral("km/h"), QStringLiteral("公里每小时")},
                                                  {QStringLiteral("m/s"), QStringLiteral("米每秒")},
                                                  {QStringLiteral("mg/m³"), QStringLiteral("毫克每立方米")}};
    return names.value(unit.toString().toLower(), unit.toString());
}

// The first alternative that fits wins, so km/h stands before km; otherwise 5km/h would match as
// km and leave "/h" behind. The look-ahead refuses a unit that runs on into a word: in 5minutes
// neither min nor m is taken. The brackets add one capture group, which the rules that append this
// text read as their last.
const QString kUnits = QStringLiteral(R"((km/h|m/s|km|cm|mm|kg|min|℃|°C|°|m|g|h|s)(?![A-Za-z]))");

const std::vector<Rule>& rules()
{
    // Built once, at the first call. A new rule has to stand above those that would take a part of
    // its text.
    static const std::vector<Rule> list = {
        // 2027-01-05, 2027/1/5, 2027.1.5
        {QRegularExpression(QStringLiteral(R"((\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?!\d))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // Left to the later rules, 2027.1.5 would be read as the decimal 2027.1 and a
             // separate 5.
             return year(m.capturedView(1)) + cardinalNumber(QString::number(m.capturedView(2).toInt())) +
                    u'月' + cardinalNumber(QString::number(m.capturedView(3).toInt())) + u'日';
         }},
        // 12:30, 8:05, 7:40:15
        {QRegularExpression(QStringLiteral(R"((?<!\d)(\d{1,2})[:：](\d{2})(?::(\d{2}))?(?!\d))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // Without seconds the third group is empty, which `clock` tests for 整. The result
             // ends in 整, 分 or 秒, and the later rule for ranges of times looks for these:
             // 8:00-8:45 is first 八点整-八点四十五分, then its hyphen becomes 到.
             return clock(m.capturedView(1), m.capturedView(2), m.capturedView(3));
         }},
        // A telephone number: 0571-88886666, 13800138000, 12345 hotlines are left to the cardinal rule.
        {QRegularExpression(QStringLiteral(R"((?<![\d.])(\d{3,4}-\d{7,8}|1\d{10}|\d{7,8})(?![\d.]))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // As a cardinal, 0571 would lose its leading zero and be said as 五百七十一.
             return digitByDigit(m.capturedView(1), true);
         }},
        // A number that is dialled: 拨打110, 电话12345
        {QRegularExpression(
             QStringLiteral(R"((?<=拨打|电话|热线|号码|请拨|电话是|热线是)\s*(\d{3,12})(?![\d.]))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // The word before the number is only looked at and stays in the text, but spaces
             // between them belong to the match and go: "拨打 110" becomes 拨打幺幺零.
             return digitByDigit(m.capturedView(1), true);
         }},
        // A year: 2027年
        {QRegularExpression(QStringLiteral(R"((?<!\d)(\d{4})年)")),
         [](const QRegularExpressionMatch& m, const QString&) { return year(m.capturedView(1)); }},
        // Rooms and numbers that are names: 301室, 502教室, 1203房间, 3号楼 is a count (below).
        {QRegularExpression(QStringLiteral(
             R"((?<![\d.])(\d{3,5})(?=室|教室|房|宿舍|寝室|办公室|实验室|考场|号房|车次|次列车))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // 301室 is 三零幺室. The pattern needs three digits or more, so 12室 is left for the last
             // rule and becomes 十二室.
             return digitByDigit(m.capturedView(1), true);
         }},
        // A class: 高一(3)班, 初二（12）班
        {QRegularExpression(QStringLiteral(R"(\((\d{1,2})\)(?=班))")),
         [](const QRegularExpressionMatch& m, const QString&) { return cardinalNumber(m.capturedView(1)); }},
        // A range with the unit on both ends, as the forecast page writes it: 12℃~16℃, -3℃~5℃
        {QRegularExpression(QStringLiteral(
             R"((-?\d+(?:\.\d+)?)\s*(℃|°C)\s*(?:~|-|—|至|到)\s*(-?\d+(?:\.\d+)?)\s*(?:℃|°C))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // The unit is said once, after the second number: 12℃~16℃ is 十二到十六摄氏度.
             return signedDecimal(m.capturedView(1)) + u'到' + signedDecimal(m.capturedView(3)) +
                    unitName(m.capturedView(2));
         }},
        // A bound: 微风<3级, >35℃
        {QRegularExpression(QStringLiteral(R"(([<>≤≥])\s*(?=\d))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // Only the sign is replaced. The digits behind it are left for the rules below, so
             // 微风<3级 is 微风小于3级 for now.
             static const QHash<QChar, QString> words = {{u'<', QStringLiteral("小于")},
                                                         {u'>', QStringLiteral("大于")},
                                                         {u'≤', QStringLiteral("不超过")},
                                                         {u'≥', QStringLiteral("不低于")}};
             return words.value(m.capturedView(1).at(0));
         }},
        // A range with its unit: 3~8℃, -2~5℃, 3-8度, 3-4级, 5-10km
        {QRegularExpression(
             QStringLiteral(R"((-?\d+(?:\.\d+)?)\s*(?:~|-|—|－|至|到)\s*(-?\d+(?:\.\d+)?)\s*)") + kUnits),
         [](const QRegularExpressionMatch& m, const QString&) {
             // Group 3 is the unit, from the brackets in `kUnits`: 5-10km is 五到十公里.
             return signedDecimal(m.capturedView(1)) + u'到' + signedDecimal(m.capturedView(2)) +
                    unitName(m.capturedView(3));
         }},
        {QRegularExpression(QStringLiteral(
             R"((-?\d+(?:\.\d+)?)\s*(?:~|-|—|至|到)\s*(-?\d+(?:\.\d+)?)(?=\s*(?:度|级|摄氏度|公里|米|分|个|人|岁|月|日|号|点|节|天|小时|分钟|%)))")),
         [](const QRegularExpressionMatch& m, const QString& after) {
             if (after.trimmed().startsWith(u'%'))
                 return QStringLiteral("百分之") + decimal(m.capturedView(1)) + u'到' +
                        QStringLiteral("百分之") + decimal(m.capturedView(2));
             // Only the second number has the measure word after it, so 1-2个 is 一到两个. The pattern
             // allows spaces before that word, hence the trimming.
             return signedDecimal(m.capturedView(1)) + u'到' +
                    signedDecimal(m.capturedView(2), after.trimmed());
         }},
        // A fraction: 3/4 is 四分之三
        {QRegularExpression(QStringLiteral(R"((?<![\d/])(\d+)/(\d+)(?![\d/]))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // The denominator is said first, and neither number counts things: 1/2 is 二分之一.
             return cardinalNumber(m.capturedView(2)) + QStringLiteral("分之") +
                    cardinalNumber(m.capturedView(1));
         }},
        // A relay or a product: 4×100米 is 四乘一百米
        {QRegularExpression(QStringLiteral(R"((?<=\d)\s*[×xX*]\s*(?=\d))")),
         [](const QRegularExpressionMatch&, const QString&) { return QStringLiteral("乘"); }},
        // 3%-5%, 3%~5%
        {QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)\s*%\s*(?:~|-|—|至|到)\s*(\d+(?:\.\d+)?)\s*%)")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // Has to come before the rule for a single percentage, which would turn both ends
             // into words and leave the hyphen standing between them.
             return QStringLiteral("百分之") + decimal(m.capturedView(1)) + QStringLiteral("到百分之") +
                    decimal(m.capturedView(2));
         }},
        // 60%, 3.5%
        {QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)\s*%)")),
         [](const QRegularExpressionMatch& m, const QString&) {
             return QStringLiteral("百分之") + decimal(m.capturedView(1));
         }},
        // A value and its unit: 5km, 2h, -3℃, 1.5m
        {QRegularExpression(QStringLiteral(R"((?<![A-Za-z\d])(-?\d+(?:\.\d+)?)\s*)") + kUnits),
         [](const QRegularExpressionMatch& m, const QString&) {
             const QString unit = unitName(m.capturedView(2));
             // The unit's spoken name stands in for the following text, so the measure words
             // decide here as well: 2h is 两小时, but 2cm is 二厘米, as 厘米 is not among them.
             return signedDecimal(m.capturedView(1), unit) + unit;
         }},
        // A range of times or dates: 8:00-8:45, 1月5日-1月8日
        {QRegularExpression(QStringLiteral("(?<=[分整秒日号])\\s*[-—]\\s*(?=[\\d零一二三四五六七八九十两])")),
         [](const QRegularExpressionMatch&, const QString&) { return QStringLiteral("到"); }},
        // A ~ left between words: 小雨~中雨
        {QRegularExpression(QStringLiteral("~")),
         [](const QRegularExpressionMatch&, const QString&) { return QStringLiteral("到"); }},
        // An ordinal: 第2节 is 第二节, never 两
        {QRegularExpression(QStringLiteral(R"(第(\d+))")),
         [](const QRegularExpressionMatch& m, const QString&) {
             // Has to come before the last rule, which would see the 节 after the 2 and say 两.
             return u'第' + cardinalNumber(m.capturedView(1));
         }},
        // Any other number: 3号楼, 2个, 1200人, 3.5
        {QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?))")),
         [](const QRegularExpressionMatch& m, const QString& after) {
             // Takes all digits still left, so a rule placed after this one would find none.
             return decimal(m.capturedView(1), after);
         }},
    };
    return list;
}

} // namespace

QString cardinalNumber(QStringView digits, bool countsThings)
{
    // Leading zeros go, but one digit is kept: 007 is read as 7 and 000 as 0.
    QStringView d = digits;
    while (d.size() > 1 && d.front() == u'0')
        d = d.mid(1);
    if (d.isEmpty())
        return QString();
    // Twelve digits are the most that three groups of four can hold; a longer number is read digit
    // by digit.
    if (d.size() > 12)
        return digitByDigit(d, false);
    // Answered here because 0 would leave all three groups empty.
    if (d == u"0")
        return QStringLiteral("零");
    if (countsThings && d == u"2")
        return QStringLiteral("两");
    // Splits the number into groups of four digits: 10050 has 1 in `wan` and 50 in `rest`, which
    // gives 一万 and then 零五十.
    const qint64 value = d.toLongLong();
    const int yi = int(value / 100000000);
    const int wan = int((value / 10000) % 10000);
    const int rest = int(value % 10000);
    QString out;
    if (yi)
        out += group(yi, true) + u'亿';
    if (wan) {
        if (yi && wan < 1000)
            out += u'零';
        out += group(wan, out.isEmpty()) + u'万';
    }
    // A group below 1000 that follows another has no thousands digit, and 零 marks the gap.
    // `out.isEmpty()` lets only the first group shorten 一十 to 十.
    if (rest) {
        if ((yi || wan) && rest < 1000)
            out += u'零';
        out += group(rest, out.isEmpty());
    }
    // 两千, 两万, 两亿 as they are said; 二百 stays.
    if (countsThings || out.startsWith(QStringLiteral("二千")) || out.startsWith(QStringLiteral("二万")) ||
        out.startsWith(QStringLiteral("二亿")))
        if (out.startsWith(u'二') && out.size() > 1 && out.at(1) != u'十' && out.at(1) != u'百')
            out[0] = u'两';
    // Only the first character has been changed: 22000 is 两万二千, while 200 and 22 stay 二百 and 二十二.
    return out;
}

QString spokenText(const QString& text)
{
    QString rest = halfWidth(text);
    for (const Rule& rule : rules()) {
        QString out;
        qsizetype from = 0;
        // The matches and their positions belong to `rest` as this rule found it, so the result is
        // gathered in `out` and `rest` is replaced only after the loop.
        for (auto it = rule.pattern.globalMatch(rest); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(rest).mid(from, m.capturedStart() - from);
            // Four characters are enough for the longest measure words, which have two, with some
            // room for spaces before them.
            out += rule.say(m, rest.mid(m.capturedEnd(), 4));
            from = m.capturedEnd();
        }
        out += QStringView(rest).mid(from);
        rest = out;
    }
    return rest;
}
