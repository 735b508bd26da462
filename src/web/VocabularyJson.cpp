/*
 * Builds the vocabulary answer from the model's lists: words become an object keyed by the stored
 * text, phrases an array of pattern and shown text, and plain lists arrays of strings.
 */
#include "VocabularyJson.h"

#include "model/Vocabulary.h"

#include <QJsonArray>

namespace vocabularyjson {

namespace {

// Should two words have the same stored text, the later one replaces the earlier.
QJsonObject wordsJson(const QVector<vocabulary::Word>& words)
{
    QJsonObject object;
    for (const vocabulary::Word& word : words)
        object.insert(word.stored, word.shown);
    return object;
}

// An array keeps the list's order, which an object, sorted by its keys, would lose; the order
// counts for a reader that takes the first matching pattern.
QJsonArray phrasesJson(const QVector<vocabulary::Phrase>& phrases)
{
    QJsonArray array;
    for (const vocabulary::Phrase& phrase : phrases)
        array.append(QJsonObject{{QStringLiteral("pattern"), phrase.pattern},
                                 {QStringLiteral("shown"), phrase.shown}});
    return array;
}

} // namespace

// In the body, vocabulary:: still means the namespace: C++ ignores functions when it looks up a
// name before "::".
QJsonObject vocabulary()
{
    return QJsonObject{
        {QStringLiteral("outcomes"), wordsJson(vocabulary::outcomes())},
        {QStringLiteral("amplifierAnswers"), wordsJson(vocabulary::amplifierAnswers())},
        {QStringLiteral("callers"), phrasesJson(vocabulary::callers())},
        {QStringLiteral("reasons"), phrasesJson(vocabulary::reasons())},
        {QStringLiteral("weekdays"), QJsonArray::fromStringList(vocabulary::weekdays())},
        {QStringLiteral("arrangements"), QJsonArray::fromStringList(vocabulary::arrangements())},
        {QStringLiteral("actions"), QJsonArray::fromStringList(vocabulary::actions())},
    };
}

} // namespace vocabularyjson
