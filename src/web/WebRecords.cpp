/*
 * Writes bell records out in the order given, either as a JSON array with one object per record or
 * as CSV text whose columns BellRecord itself decides.
 */
#include "WebRecords.h"

#include <QJsonObject>
#include <QString>

namespace webrecords {

namespace {

QJsonObject recordJson(const BellRecord& r)
{
    // A default QJsonValue is null, so a missing time still leaves its key in the object.
    const auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))) : QJsonValue();
    };
    // Lateness is tested for being there, not for being zero, so a bell exactly on time sends 0
    // and one without a measurement sends null.
    return QJsonObject{
        {QStringLiteral("due"), time(r.due)},
        {QStringLiteral("caller"), r.caller},
        {QStringLiteral("what"), r.what},
        {QStringLiteral("amplifier"), BellRecord::amplifierText(r.amplifier)},
        {QStringLiteral("switchOnSent"), time(r.switchOnSentAt)},
        {QStringLiteral("answered"), time(r.answeredAt)},
        {QStringLiteral("sound"), time(r.soundAt)},
        {QStringLiteral("latenessMs"), r.latenessMs ? QJsonValue(double(*r.latenessMs)) : QJsonValue()},
        {QStringLiteral("noSound"), r.noSound},
        {QStringLiteral("stopped"), time(r.stoppedAt)},
        {QStringLiteral("outcome"), BellRecord::outcomeText(r.outcome)},
        {QStringLiteral("output"), r.output},
        {QStringLiteral("plan"), r.plan}};
}

} // namespace

QJsonArray encode(const QVector<BellRecord>& records)
{
    QJsonArray list;
    for (const BellRecord& r : records)
        list.append(recordJson(r));
    return list;
}

// Every line ends in CR LF, the last one too; with no records the file is the mark and the header
// line alone.
QByteArray csv(const QVector<BellRecord>& records)
{
    // The byte order mark lets a spreadsheet read the Chinese names as UTF-8.
    QString text = QChar(0xFEFF) + BellRecord::csvHeader() + QStringLiteral("\r\n");
    for (const BellRecord& r : records)
        text += r.csvLine() + QStringLiteral("\r\n");
    return text.toUtf8();
}

} // namespace webrecords
