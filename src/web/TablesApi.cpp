/*
 * Serves the timetable, the calendar and the stations as JSON with a revision, and takes edited
 * ones back. The three saves follow the same steps: refuse a request without If-Match, read the
 * body into rows, have the store check them, save through Operations over the revision that was
 * edited, and let answerToSave word the outcome. A step that fails answers and returns, so nothing
 * is saved from a table that is refused on the way. Running the timetable and overriding the
 * weekday act on the program directly and need no revision.
 */
#include "TablesApi.h"

#include "engine/Operations.h"
#include "model/BellFolder.h"
#include "model/CalendarStore.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/StationsStore.h"
#include "model/Timetable.h"
#include "model/TimetableStore.h"
#include "web/JsonBody.h"
#include "web/WebAnswers.h"
#include "web/WebTables.h"

#include <QJsonArray>
#include <QJsonDocument>

using webanswers::answerToSave;
using webanswers::badRequest;
using webanswers::withRevision;

namespace {

// The refusal of a save of `what` that names no revision to save over: an editor saving a
// table it never loaded would silently undo whatever the table holds.
std::optional<HttpResponse> refuseUnloaded(const WebRequest& request, const QString& what)
{
    // Only a missing or empty header is refused here. One with an unusable value passes, and
    // editedRevision then turns it into an empty revision for the save to judge.
    if (!request.header("if-match").isEmpty())
        return std::nullopt;
    return HttpResponse::error(428, QStringLiteral("请先载入%1再保存（请求缺少 If-Match）。").arg(what));
}

// The revision a save names (If-Match: "<revision>"); anything else, "*" included, names
// none that a table has.
QString editedRevision(const WebRequest& request)
{
    const QByteArray asked = request.header("if-match");
    // "a1" in quotes gives a1, while a weak tag such as W/"a1" gives an empty string. The size
    // test is for a lone quote, which both starts and ends with one and would otherwise pass as a
    // pair.
    if (asked.size() < 2 || !asked.startsWith('"') || !asked.endsWith('"'))
        return {};
    return QString::fromLatin1(asked.mid(1, asked.size() - 2));
}

} // namespace

TablesApi::TablesApi(Operations& operations, QObject* parent) : QObject(parent), m_operations(operations) {}

// Sends the rows with up to two fields added for the page: "warning" where the action would make
// no sound, and "unread" where the stored time could not be read. The revision is computed from
// the timetable itself and not from these rows, so the added fields have no part in it.
void TablesApi::getTimetable(const WebCall& call)
{
    const Timetable& timetable = m_operations.timetable();
    const QJsonArray table = webtables::encode(timetable);
    QJsonArray shown;
    for (const QJsonValue& value : table) {
        QJsonObject row = value.toObject();
        const QString action = row.value(QStringLiteral("action")).toString();
        if (const std::optional<QString> why = m_operations.whySilent(action))
            row.insert(QStringLiteral("warning"), *why);
        shown.append(row);
    }
    // A row whose time the load could not read says so where it stands.
    for (const Timetable::UnreadRow& unread : timetable.unreadRows()) {
        // Row numbers count from 1 and the array from 0, so unread row 3 is shown[2]. toObject
        // gives a copy, which is why the changed row has to be put back with replace.
        QJsonObject row = shown.at(unread.number - 1).toObject();
        row.insert(QStringLiteral("unread"),
                   QStringLiteral("sys.mdb 里这一行的时间 %1 无法读取，这一行不会响：请改正时间或删除这一行")
                       .arg(unread.storedTime));
        shown.replace(unread.number - 1, row);
    }
    call.respond(withRevision(shown, webtables::revisionOf(timetable)));
}

void TablesApi::putTimetable(const WebCall& call)
{
    const QString what = QStringLiteral("作息表");
    if (std::optional<HttpResponse> unloaded = refuseUnloaded(call.request, what))
        return call.respond(*unloaded);
    QString refusal;
    const std::optional<QList<EditedRow>> rows = webtables::timetableRows(call.body.toArray(), &refusal);
    if (!rows)
        return call.respond(badRequest(refusal));
    if (const std::optional<QString> invalid = TimetableStore::checkRows(*rows))
        return call.respond(badRequest(*invalid));
    // A silent action does not stop the save: its warning goes back with the answer, under the
    // row's index counted from 0.
    QJsonArray warnings;
    for (int i = 0; i < rows->size(); ++i)
        if (const std::optional<QString> why = m_operations.whySilent(rows->at(i).action))
            warnings.append(QJsonObject{{QStringLiteral("row"), i}, {QStringLiteral("text"), *why}});
    QString backupFailure;
    // The backup's failure comes back apart from the outcome of the save, so the answer can report
    // both.
    const TableSave outcome =
        m_operations.saveTimetableOver(editedRevision(call.request), *rows, call.caller, &backupFailure);
    QJsonObject answer{{QStringLiteral("warnings"), warnings}};
    if (!backupFailure.isEmpty())
        answer.insert(QStringLiteral("backupFailure"), backupFailure);
    call.respond(answerToSave(outcome, what, answer));
}

void TablesApi::setRunning(const WebCall& call)
{
    const QJsonValue running = call.object().value(QStringLiteral("running"));
    // A missing field is refused here too, as are 0, 1 and "true": none of them is a JSON boolean.
    if (!running.isBool())
        return call.respond(badRequest(QStringLiteral("running 应为 true 或 false。")));
    m_operations.setTimetableRunning(running.toBool(), call.caller);
    // Answered once Set.ini holds it (written off this thread); the timetable runs or stops
    // either way, so a write that fails is a warning, not a refusal.
    const QString iniFile = m_operations.settings().iniFile();
    // The callback can run after this method has returned, so it holds its own copies of respond
    // and of the path instead of a reference to call.
    m_operations.settings().whenWritten(this, [respond = call.respond, iniFile](const QString& failure) {
        if (failure.isEmpty())
            return respond(HttpResponse::ok());
        respond(HttpResponse::json(QJsonDocument(QJsonObject{
            {QStringLiteral("warning"),
             QStringLiteral(
                 "无法写入 "
                 "%1（%2）：已在本次运行中生效，磁盘有空间后会自动写入；写入之前重启会恢复原来的打铃状态。")
                 .arg(iniFile, failure)}})));
    });
}

void TablesApi::setOverride(const WebCall& call)
{
    // Only an explicit null cancels the override. A missing field reads as undefined, for which
    // isNull() is false, so it goes on to intField below.
    if (call.object().value(QStringLiteral("weekday")).isNull()) {
        m_operations.cancelWeekdayOverride(call.caller);
        return call.respond(HttpResponse::ok());
    }
    // The range is handed over with the field, so that the cast to Weekday below only gets a day
    // number from 0 (Sunday) up.
    const std::optional<int> day =
        jsonbody::intField(call.object(), QStringLiteral("weekday"), 0, weekdays::kCount - 1);
    if (!day)
        return call.respond(badRequest(QStringLiteral("weekday 应为 0（周日）到 6（周六）或 null。")));
    m_operations.overrideWeekday(static_cast<Weekday>(*day), call.caller);
    call.respond(HttpResponse::ok());
}

void TablesApi::getCalendar(const WebCall& call)
{
    // Rows and revision come from the same calendar within one call, so the revision sent is that
    // of the rows sent.
    call.respond(withRevision(webtables::encode(m_operations.calendar()),
                              webtables::revisionOf(m_operations.calendar())));
}

void TablesApi::putCalendar(const WebCall& call)
{
    const QString what = QStringLiteral("校历");
    if (std::optional<HttpResponse> unloaded = refuseUnloaded(call.request, what))
        return call.respond(*unloaded);
    QString refusal;
    // Checked in two stages: calendarDays gives nothing, and the reason in refusal, when the JSON
    // cannot be read as days; CalendarStore::check then judges the days that were read.
    const std::optional<QVector<CalendarDay>> days = webtables::calendarDays(call.body.toArray(), &refusal);
    if (!days)
        return call.respond(badRequest(refusal));
    if (const std::optional<QString> invalid = CalendarStore::check(*days))
        return call.respond(badRequest(*invalid));
    call.respond(
        answerToSave(m_operations.saveCalendarOver(editedRevision(call.request), *days, call.caller), what));
}

void TablesApi::getStations(const WebCall& call)
{
    call.respond(withRevision(webtables::encode(m_operations.stations()),
                              webtables::revisionOf(m_operations.stations())));
}

void TablesApi::putStations(const WebCall& call)
{
    // Names the table in the texts of both refuseUnloaded and answerToSave.
    const QString what = QStringLiteral("电台表");
    if (std::optional<HttpResponse> unloaded = refuseUnloaded(call.request, what))
        return call.respond(*unloaded);
    QString refusal;
    const std::optional<QVector<Stations::Station>> stations =
        webtables::stationList(call.body.toArray(), &refusal);
    if (!stations)
        return call.respond(badRequest(refusal));
    if (const std::optional<QString> invalid = StationsStore::check(*stations))
        return call.respond(badRequest(*invalid));
    // The save gets the revision the editor loaded, not the present one; taking the present one
    // here would let an old copy overwrite a newer edit.
    call.respond(answerToSave(
        m_operations.saveStationsOver(editedRevision(call.request), *stations, call.caller), what));
}
