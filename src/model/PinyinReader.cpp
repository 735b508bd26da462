/*
 * Turns text into numbered pinyin in one pass. Runs of Chinese characters are split into words by
 * lowest total cost, while Latin runs and digits go through fixed tables; all of them append
 * syllables to one phrase buffer. Punctuation, white space or the end of the text closes that
 * buffer, and only then are tones adjusted, because the adjustment needs the syllable that
 * follows. The dictionary keeps its table as one byte array with line offsets, and a lookup tries
 * the overrides before a binary search over the lines.
 */
#include "PinyinReader.h"

#include "SpokenText.h"

#include <QFile>
#include <QHash>
#include <QResource>
#include <algorithm>
#include <cstring>
#include <limits>

// School words that the dictionary lacks or reads otherwise; each has a case in tst_pinyinreader.
const PinyinOverride kPinyinOverrides[] = {
    {u"还书", "huan2 shu1"},
    {u"还书处", "huan2 shu1 chu4"},
    {u"大课间", "da4 ke4 jian1"},
    {u"课间操", "ke4 jian1 cao1"},
    {u"眼保健操", "yan3 bao3 jian4 cao1"},
    {u"疏散", "shu1 san4"},
    {u"值日生", "zhi2 ri4 sheng1"},
    {u"晨读", "chen2 du2"},
    {u"午读", "wu3 du2"},
    {u"校长室", "xiao4 zhang3 shi4"},
    {u"年级长", "nian2 ji2 zhang3"},
    {u"班长", "ban1 zhang3"},
    {u"家长会", "jia1 zhang3 hui4"},
    {u"教学楼", "jiao4 xue2 lou2"},
    {u"音乐教室", "yin1 yue4 jiao4 shi4"},
    {u"升旗仪式", "sheng1 qi2 yi2 shi4"},
    {u"一日", "yi1 ri4"},
    {u"长得", "zhang3 de5"},
    {u"得", "de5"},
    // 一点 of a time or a number is yi1 dian3; the package knows only 一点 "a little".
    {u"一点整", "yi1 dian3 zheng3"},
    {u"一点半", "yi1 dian3 ban4"},
    {u"一点钟", "yi1 dian3 zhong1"},
    {u"一点零", "yi1 dian3 ling2"},
    {u"一点一", "yi1 dian3 yi1"},
    {u"一点二", "yi1 dian3 er4"},
    {u"一点三", "yi1 dian3 san1"},
    {u"一点四", "yi1 dian3 si4"},
    {u"一点五", "yi1 dian3 wu3"},
    {u"一点六", "yi1 dian3 liu4"},
    {u"一点七", "yi1 dian3 qi1"},
    {u"一点八", "yi1 dian3 ba1"},
    {u"一点九", "yi1 dian3 jiu3"},
    {u"一点十", "yi1 dian3 shi2"},
    {u"零一分", "ling2 yi1 fen1"}, // 8:01
};
// The header declares the array without a size, so code elsewhere needs this count to walk it.
const int kPinyinOverrideCount = int(std::size(kPinyinOverrides));

namespace {

// Costs add up along a split and the lowest sum wins: a two-character override costs 1000 in all,
// two unknown characters 8000.
constexpr int kOverrideCost = 1000; // below every dictionary word: an override wins its span
constexpr int kUnknownCost = 4000;  // a character in neither table: above every word

// Built on the first call and only read afterwards. Keyed by the whole word, so an override
// applies to exactly that span and not to longer words containing it.
const QHash<QString, QByteArray>& overrides()
{
    static const QHash<QString, QByteArray> table = [] {
        QHash<QString, QByteArray> t;
        for (const PinyinOverride& o : kPinyinOverrides)
            t.insert(QString::fromUtf16(o.word), QByteArray(o.pinyin));
        return t;
    }();
    return table;
}

// The bytes before the first tab from `offset`, which must be the start of a line. The view points
// into `table` and lives no longer than it; with no tab the key is empty.
QByteArrayView keyOf(const QByteArray& table, int offset)
{
    const char* line = table.constData() + offset;
    const char* tab = static_cast<const char*>(memchr(line, '\t', size_t(table.size() - offset)));
    return QByteArrayView(line, tab ? tab - line : 0);
}

// 〇 is named apart because it lies outside both ranges. Surrogate halves are in neither, so
// characters beyond the BMP never reach the dictionary.
bool isHan(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || u == u'〇';
}

// Latin letters as a Chinese teacher names them.
const char* const kLetters[26] = {
    "ei1",     "bi4",  "xi1",     "di4",     "yi4",          "ai2 fu5",     "ji4",  "ei1 qi1", "ai4",
    "zhei4",   "kei4", "ai2 ou5", "ai2 mu5", "en1",          "ou1",         "pi1",  "kiu1",    "a4 er5",
    "ai2 si5", "ti4",  "you1",    "wei1",    "da2 bu5 liu5", "ai2 ke4 si5", "wai4", "zei4"};

// Latin words that a school says as words, not letter by letter.
const QHash<QString, QByteArray>& latinWords()
{
    // Keys are lower case because readLatin() lowers the word before the lookup.
    static const QHash<QString, QByteArray> words = {{QStringLiteral("wifi"), "wai1 fai1"},
                                                     {QStringLiteral("wi-fi"), "wai1 fai1"},
                                                     {QStringLiteral("ok"), "ou1 kei4"},
                                                     {QStringLiteral("app"), "ai4 pu5"},
                                                     {QStringLiteral("ppt"), "pi1 pi1 ti4"}};
    return words;
}

const char* const kDigitNames[10] = {"ling2", "yi1",  "er4", "san1", "si4",
                                     "wu3",   "liu4", "qi1", "ba1",  "jiu3"};

// The last three fields are filled by readHan() alone; syllables of digits and Latin letters leave
// them null, so the 一 and 不 rules pass them by.
struct Syllable
{
    QByteArray text; // "yin1"; a character the voice reads itself stays as it is
    QChar alone;     // the character when it was a word of its own (一, 不), else null
    QChar before;    // the character before that one in the text
    QChar after;     // and after it

    // Returns 0 for a character passed through unread: its last UTF-8 byte is never an ASCII
    // digit. Such a syllable takes part in no tone change.
    int tone() const
    {
        const char last = text.isEmpty() ? 0 : text.back();
        return last >= '1' && last <= '5' ? last - '0' : 0;
    }
    // Overwrites the last byte, so the text must already end in a tone digit.
    void setTone(int tone) { text.back() = char('0' + tone); }
};

void addSyllables(std::vector<Syllable>& out, const QByteArray& pinyin)
{
    for (const QByteArray& s : pinyin.split(' '))
        if (!s.isEmpty())
            out.push_back({s, QChar(), QChar(), QChar()});
}

// The cheapest split of a run of Chinese characters into dictionary words.
void readHan(QStringView run, QChar before, QChar after, const PinyinDictionary& dictionary,
             std::vector<Syllable>& out)
{
    // best[k] is the lowest cost of splitting the first k characters, from[k] where the last word
    // of that split starts, and reading[k] that word's pinyin. 大课间 as one override gives best[3] =
    // 1000 and from[3] = 0.
    const qsizetype n = run.size();
    std::vector<long> best(size_t(n) + 1, std::numeric_limits<long>::max());
    std::vector<qsizetype> from(size_t(n) + 1, 0);
    std::vector<QByteArray> reading(size_t(n) + 1);
    best[0] = 0;
    for (qsizetype end = 1; end <= n; ++end) {
        // Looks back no further than the longest known word, so longestWord() has to cover the
        // overrides too.
        for (qsizetype start = std::max<qsizetype>(0, end - dictionary.longestWord()); start < end; ++start) {
            // Adding a cost to the maximum, which marks a position not reached, would overflow.
            if (best[size_t(start)] == std::numeric_limits<long>::max())
                continue;
            PinyinDictionary::Entry e;
            const bool known = dictionary.find(run.mid(start, end - start), &e);
            // A single character passes even when unknown, so every position can be reached and a
            // split always exists.
            if (!known && end - start > 1)
                continue;
            const long cost = best[size_t(start)] + (known ? e.cost : kUnknownCost);
            // Strictly less: at equal cost the earlier start stays, which is the longer last word.
            if (cost < best[size_t(end)]) {
                best[size_t(end)] = cost;
                from[size_t(end)] = start;
                reading[size_t(end)] = known ? e.pinyin : run.mid(start, 1).toUtf8();
            }
        }
    }
    // from[] leads from the end back to the start, so the word ends are collected backwards and
    // then reversed.
    std::vector<qsizetype> ends;
    for (qsizetype end = n; end > 0; end = from[size_t(end)])
        ends.push_back(end);
    std::reverse(ends.begin(), ends.end());
    qsizetype start = 0;
    for (const qsizetype end : ends) {
        const size_t first = out.size();
        addSyllables(out, reading[size_t(end)]);
        // Only a one-character word with one syllable is marked, so 一 inside a listed word such as
        // 一日 keeps the tone written there. At the edges of the run the neighbours come from the
        // surrounding text.
        if (end - start == 1 && out.size() == first + 1) {
            out.back().alone = run.at(start);
            out.back().before = start > 0 ? run.at(start - 1) : before;
            out.back().after = end < n ? run.at(end) : after;
        }
        start = end;
    }
}

// The whole word is looked up first, so PPT becomes pi1 pi1 ti4 from the word table; VIP is not
// there and is spelled wei1 ai4 pi1.
void readLatin(const QString& word, std::vector<Syllable>& out)
{
    const auto known = latinWords().constFind(word.toLower());
    if (known != latinWords().constEnd()) {
        addSyllables(out, *known);
        return;
    }
    // Drops hyphens, and keeps the index into kLetters between 0 and 25.
    for (const QChar c : word)
        if (c.isLetter() && c.unicode() < 128)
            addSyllables(out, kLetters[c.toUpper().unicode() - 'A']);
}

// 一 and 不 by the tone that follows; runs of third tones all but the last as second.
void applySandhi(std::vector<Syllable>& phrase)
{
    // Characters before 一 (numeric) or after it (counted) that mark it as part of a number, an
    // ordinal or a date, where it keeps yi1.
    static const QString numeric = QStringLiteral("第零一二三四五六七八九十百千万亿两幺初高");
    static const QString counted = QStringLiteral("月日号点分秒楼层班年级等届到至");
    for (size_t i = 0; i < phrase.size(); ++i) {
        Syllable& s = phrase[i];
        // 0 at the end of the phrase or before an unread character: neither 一 nor 不 changes there.
        const int next = i + 1 < phrase.size() ? phrase[i + 1].tone() : 0;
        // Neutral tone 5 is already excluded, so `next >= 4` means the fourth tone: yi2 before
        // tone 4, yi4 before tones 1 to 3.
        if (s.alone == u'一' && next && next < 5 && !numeric.contains(s.before) && !counted.contains(s.after))
            s.setTone(next >= 4 ? 2 : 4);
        else if (s.alone == u'不' && next == 4)
            s.setTone(2);
    }
    // Going left to right, each syllable is compared with a neighbour not yet changed, so 3-3-3
    // becomes 2-2-3. Digits take part as well: 55 reads wu2 wu3.
    for (size_t i = 0; i + 1 < phrase.size(); ++i)
        if (phrase[i].tone() == 3 && phrase[i + 1].tone() == 3)
            phrase[i].setTone(2);
}

} // namespace

const PinyinDictionary& PinyinDictionary::builtIn()
{
    static const PinyinDictionary dictionary = [] {
        // Built in uncompressed: its bytes are read where the program is mapped, not copied.
        const QResource table(QStringLiteral(":/speech/pinyin-words.tsv"));
        return PinyinDictionary(table.uncompressedData());
    }();
    return dictionary;
}

// Indexes the lines that end in a newline and skips empty ones. The offsets keep the table's
// order, which find() relies on for its binary search.
PinyinDictionary::PinyinDictionary(QByteArray table) : m_table(std::move(table))
{
    int lineStart = 0;
    for (int i = 0; i < m_table.size(); ++i) {
        if (m_table.at(i) != '\n')
            continue;
        if (i > lineStart) {
            m_lines.push_back(lineStart);
            int chars = 0; // UTF-8 lead bytes: the table's characters are all in the BMP
            // 音乐 takes six bytes, four of them continuation bytes, so it counts as 2.
            for (const char b : keyOf(m_table, lineStart))
                chars += (uchar(b) & 0xC0) != 0x80;
            m_longest = std::max(m_longest, chars);
        }
        lineStart = i + 1;
    }
    // Without this readHan() would never try an override longer than the longest word of the
    // table.
    for (const PinyinOverride& o : kPinyinOverrides)
        m_longest = std::max(m_longest, int(std::char_traits<char16_t>::length(o.word)));
}

bool PinyinDictionary::find(QStringView word, Entry* entry) const
{
    const auto over = overrides().constFind(word.toString());
    if (over != overrides().constEnd()) {
        *entry = {*over, kOverrideCost};
        return true;
    }
    const QByteArray key = word.toUtf8();
    // Compares UTF-8 bytes, so the table must be sorted by bytes and not by any language's
    // collation.
    const auto at =
        std::lower_bound(m_lines.begin(), m_lines.end(), key, [this](int offset, const QByteArray& k) {
            return keyOf(m_table, offset) < QByteArrayView(k);
        });
    // lower_bound gives the first key not below the word, which may be another word or the end.
    if (at == m_lines.end() || keyOf(m_table, *at) != QByteArrayView(key))
        return false;
    // Wraps the table's bytes without copying the tail, then cuts at the newline, which is there
    // because only lines ending in one are indexed.
    const QList<QByteArray> fields = QByteArray::fromRawData(m_table.constData() + *at, m_table.size() - *at)
                                         .left(m_table.indexOf('\n', *at) - *at)
                                         .split('\t');
    // A line of any other shape counts as no entry.
    if (fields.size() != 3)
        return false;
    *entry = {fields.at(1), fields.at(2).toInt()};
    return true;
}

QString pinyinReading(const QString& text, const PinyinDictionary& dictionary)
{
    QString out;
    std::vector<Syllable> phrase;
    // Closes the phrase. `mark` is the sign to put after it, or 0 for white space and the end of
    // the text, which end a phrase without a sign.
    auto endPhrase = [&](char mark) {
        applySandhi(phrase);
        for (const Syllable& s : phrase) {
            if (!out.isEmpty() && !out.endsWith(u' '))
                out += u' ';
            out += QString::fromUtf8(s.text);
        }
        // A mark needs syllables before it, so repeated or leading punctuation adds nothing; but a
        // stop right after a pause turns the comma already written into a full stop.
        if (mark && !phrase.empty())
            out += QLatin1Char(mark);
        else if (mark == '.' && out.endsWith(u','))
            out.back() = u'.';
        phrase.clear();
    };
    static const QString pauses = QStringLiteral(",，、;；:：");
    static const QString stops = QStringLiteral(".。!！?？…");
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        qsizetype j = i + 1;
        if (isHan(c)) {
            // The whole run goes to readHan() at once, since a word cut in two would not be found.
            while (j < n && isHan(text.at(j)))
                ++j;
            readHan(QStringView(text).mid(i, j - i), i > 0 ? text.at(i - 1) : QChar(),
                    j < n ? text.at(j) : QChar(), dictionary, phrase);
        } else if (c.unicode() < 128 && c.isLetter()) {
            // A hyphen stays in the word when a letter follows, so that "wi-fi" reaches the word
            // table in one piece.
            while (j < n && text.at(j).unicode() < 128 &&
                   (text.at(j).isLetter() || (text.at(j) == u'-' && j + 1 < n && text.at(j + 1).isLetter())))
                ++j;
            readLatin(text.mid(i, j - i), phrase);
        } else if (c.isDigit() && c.unicode() < 128) {
            // Digits are read one by one without place value: 25 gives er4 wu3.
            addSyllables(phrase, kDigitNames[c.unicode() - '0']);
        } else if (pauses.contains(c) || c.isSpace()) {
            endPhrase(c.isSpace() ? 0 : ',');
        } else if (stops.contains(c)) {
            endPhrase('.');
        }
        // A character no branch takes, such as a quotation mark, is dropped without ending the
        // phrase, so tones still adjust across it.
        i = j;
    }
    endPhrase(0);
    return out;
}

QString speechPinyin(const QString& text)
{
    return pinyinReading(spokenText(text));
}
