#pragma once
// Chinese text to the tone-numbered pinyin that espeak-ng's cmn-latn-pinyin voice reads,
// word by word, so that the voice never guesses a reading (音乐 yin1 yue4, 银行 yin2 hang2).
//
// The words and their readings come from the @pinyin-pro/data npm package (its frequencies
// choose between splits), built into the program as a sorted table (scripts/pinyin_words.py);
// school words it lacks are in kPinyinOverrides. Tone sandhi is applied as Mandarin speaks
// it: 一 and 不 by the tone after them, 3-3 as 2-3. Immutable once loaded: any thread.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

struct PinyinOverride
{
    const char16_t* word;
    const char* pinyin;
};
extern const PinyinOverride kPinyinOverrides[];
extern const int kPinyinOverrideCount;

class PinyinDictionary
{
public:
    // The table built into the program (resource :/speech/pinyin-words.tsv), loaded once.
    static const PinyinDictionary& builtIn();
    // A table in the form scripts/pinyin_words.py writes: word TAB pinyin TAB cost, sorted.
    explicit PinyinDictionary(QByteArray table);

    struct Entry
    {
        QByteArray pinyin; // "yin1 yue4"
        int cost = 0;      // -ln(frequency) * 100
    };
    // The entry for `word`, overrides first; false when neither has it.
    bool find(QStringView word, Entry* entry) const;
    int longestWord() const { return m_longest; }
    qsizetype size() const { return qsizetype(m_lines.size()); }
    qsizetype bytes() const { return m_table.size() + qsizetype(m_lines.size() * sizeof(int)); }

private:
    QByteArray m_table;
    std::vector<int> m_lines; // offsets of the lines in m_table
    int m_longest = 1;
};

// `text` (best passed through spokenText() first) as tone-numbered pinyin: syllables apart
// by spaces, phrases ended by "," or "."; Latin letters read as Chinese says them (A ei1),
// school abbreviations as words (WiFi wai1 fai1); anything else unspoken is dropped.
QString pinyinReading(const QString& text, const PinyinDictionary& dictionary = PinyinDictionary::builtIn());

// What the voice is handed for an announcement: spokenText() then pinyinReading().
QString speechPinyin(const QString& text);
