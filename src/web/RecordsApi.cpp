/*
 * Answers requests for the program's log and for the bell records, the latter as JSON for one day
 * or as a CSV download for a range. Log lines are read straight from the file within the call.
 * Records of past days come from the recorder through a callback, which is given this object and a
 * copy of respond, so the answer follows after the method may have returned. Dates pass through
 * dateParameter(), which tells an absent date from a malformed one.
 */
#include "RecordsApi.h"

#include "engine/BellRecorder.h"
#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "web/WebRecords.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// The last `wanted` of qcring's own lines in the log `path`, oldest first: the media library's
// messages and Qt's own are for the journal. Read back from the end a block at a time, so a
// request costs about what it shows, not the file's size; at most kMaxRead bytes.
QJsonArray lastOwnLogLines(const QString& path, int wanted)
{
    constexpr qint64 kBlock = 16 * 1024;
    constexpr qint64 kMaxRead = 256 * 1024;
    QFile file(path);
    QList<QJsonObject> newestFirst;
    if (file.open(QIODevice::ReadOnly)) {
        // The size is taken once, so lines appended while reading do not shift the blocks.
        const qint64 end = file.size();
        qint64 at = end;
        QByteArray carried; // a line whose start lies in the block before
        // Stops at the start of the file, at the read limit or once enough lines are found. At the
        // read limit fewer lines than wanted may come back.
        while (at > 0 && end - at < kMaxRead && newestFirst.size() < wanted) {
            // A file of 40000 bytes is read from 23616, then from 7232, then from 0, where the
            // last block is the shorter one.
            const qint64 from = std::max<qint64>(0, at - kBlock);
            file.seek(from);
            // The carried piece is the end of a line that begins in this block, so it is joined on
            // behind it. Splitting bytes before decoding also mends a UTF-8 character cut by the
            // block border.
            QList<QByteArray> lines = (file.read(at - from) + carried).split('\n');
            at = from;
            // Unless the block starts the file, its first piece may lack its beginning and waits
            // for the next round. A block without any line feed is carried over whole.
            carried = at > 0 ? lines.takeFirst() : QByteArray(); // cut in the middle
            // Backwards, so that the newest lines are taken first and the count can stop the
            // search early.
            for (qsizetype i = lines.size() - 1; i >= 0 && newestFirst.size() < wanted; --i) {
                const std::optional<LogLine> line = parseLogLine(QString::fromUtf8(lines.at(i)));
                if (!line || !line->category.startsWith(QStringLiteral("qcring.")) ||
                    line->text.startsWith(QStringLiteral("mpv:")))
                    continue;
                newestFirst << QJsonObject{{QStringLiteral("time"), line->time},
                                           {QStringLiteral("level"), line->level},
                                           {QStringLiteral("text"), line->text}};
            }
        }
    }
    // Collected newest first, so the order is turned round for display.
    QJsonArray shown;
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i)
        shown << newestFirst.at(i);
    return shown;
}

// An absent parameter gives `otherwise`, a valid date gives that date, and text that is no date,
// such as 2026-02-30, gives none so that the caller can refuse it.
std::optional<QDate> dateParameter(const QUrlQuery& query, const QString& name, const QDate& otherwise)
{
    const QString text = query.queryItemValue(name);
    if (text.isEmpty())
        return otherwise;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

const QString kRecordsUnreadable = QStringLiteral("无法读取打铃记录。");

} // namespace

RecordsApi::RecordsApi(Operations& operations, QObject* parent) : QObject(parent), m_operations(operations) {}

void RecordsApi::getLog(const WebCall& call)
{
    bool ok = false;
    int lines = call.request.query.queryItemValue(QStringLiteral("lines")).toInt(&ok);
    // Text that is no number, zero and negative values all fall back to 100 instead of being
    // refused; larger requests are capped just below.
    if (!ok || lines <= 0)
        lines = 100;
    lines = std::min(lines, kMaxLogLines);
    call.respond(HttpResponse::json(QJsonDocument(lastOwnLogLines(m_operations.folder().logFile(), lines))));
}

void RecordsApi::getRecords(const WebCall& call)
{
    const QDate today = m_operations.clock().now().date();
    const std::optional<QDate> date = dateParameter(call.request.query, QStringLiteral("date"), today);
    if (!date)
        return call.respond(HttpResponse::error(400, QStringLiteral("日期应写成 2026-09-01 这样。")));
    // The recorder hands over today's records directly, so this answer needs no search and no
    // callback.
    if (*date == today)
        return call.respond(
            HttpResponse::json(QJsonDocument(webrecords::encode(m_operations.recorder().today()))));
    m_operations.recorder().find(
        *date, *date, this, [respond = call.respond](const QVector<BellRecord>& records, bool ok) {
            respond(ok ? HttpResponse::json(QJsonDocument(webrecords::encode(records)))
                       : HttpResponse::error(500, kRecordsUnreadable));
        });
}

void RecordsApi::getRecordsCsv(const WebCall& call)
{
    const QDate today = m_operations.clock().now().date();
    const std::optional<QDate> from = dateParameter(call.request.query, QStringLiteral("from"), today);
    // Without "to" the range is the single day "from". When "from" is malformed, "to" is not
    // looked at, and both cases end in the same refusal.
    const std::optional<QDate> to =
        from ? dateParameter(call.request.query, QStringLiteral("to"), *from) : std::nullopt;
    // Both ends belong to the range, so daysTo() is one less than the days covered: 1 to 30
    // September gives 29 and counts as 30 days. That is why the limit is tested with >=.
    if (!from || !to || *to < *from || from->daysTo(*to) >= kMaxRecordDays)
        return call.respond(HttpResponse::error(
            400, QStringLiteral("请给出起止日期（如 from=2026-09-01&to=2026-09-30），最多 %1 天。")
                     .arg(kMaxRecordDays)));
    // Built from the parsed dates and not from the query's text, so nothing the client typed
    // reaches the response header.
    const QByteArray name = QStringLiteral("records-%1-%2.csv")
                                .arg(from->toString(Qt::ISODate), to->toString(Qt::ISODate))
                                .toLatin1();
    m_operations.recorder().find(*from, *to, this,
                                 [respond = call.respond, name](const QVector<BellRecord>& records, bool ok) {
                                     // A failed search is answered as an error, so that it cannot
                                     // pass for a range without bells.
                                     if (!ok)
                                         return respond(HttpResponse::error(500, kRecordsUnreadable));
                                     HttpResponse response;
                                     response.contentType = "text/csv; charset=utf-8";
                                     response.body = webrecords::csv(records);
                                     response.headers << qMakePair(QByteArray("Content-Disposition"),
                                                                   "attachment; filename=\"" + name + '"');
                                     respond(response);
                                 });
}
