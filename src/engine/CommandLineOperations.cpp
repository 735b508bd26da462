/*
 * Carries out the command line's writes to a program folder: the school calendar in the database
 * and two values in the settings file. Each public function hands its work to run as a closure.
 * That admits the caller, does the work and logs the result, so a refusal is logged just as a
 * success is.
 */
#include "CommandLineOperations.h"

#include "engine/OperationTable.h"
#include "model/ProgramFolder.h"
#include "model/SettingsFile.h"
#include "platform/Log.h"

#include <functional>

namespace commandlineoperations {

namespace {

// `operation` for `caller`: admitted by its row, then `action`, then its one line.
OperationResult run(Operation operation, const Caller& caller, const QString& detail,
                    const std::function<OperationResult()>& action)
{
    const OperationRow& row = operationtable::row(operation);
    const std::optional<QString> refused = operationtable::refusedCaller(row, caller);
    // A refused caller's action is never called, so nothing is read or written for it.
    const OperationResult result = refused ? OperationResult::refused(*refused) : action();
    const QString line = operationtable::line(caller, QString::fromLatin1(row.name) + detail, result);
    if (result.kind() == OperationResult::Kind::Failed)
        qCWarning(lcOps).noquote() << line;
    else
        qCInfo(lcOps).noquote() << line;
    return result;
}

OperationResult writeSetting(const ProgramFolder& folder, SettingsFile::Key key, const QString& value)
{
    if (!SettingsFile(folder.path()).write(key, value))
        return OperationResult::failed(QStringLiteral("无法写入 %1。").arg(folder.iniFile()));
    return OperationResult::done();
}

} // namespace

OperationResult saveCalendarOver(const ProgramFolder& folder, const QString& revision,
                                 const QVector<CalendarDay>& days, const Caller& caller,
                                 CalendarStore::Outcome* outcome)
{
    return run(Operation::SaveCalendarOver, caller, QStringLiteral(", %1 days").arg(days.size()), [&] {
        // Checked before the store is touched; on this return, as on a refused caller, `outcome`
        // keeps what the caller put in it.
        if (const std::optional<QString> invalid = CalendarStore::check(days))
            return OperationResult::invalid(*invalid);
        const CalendarStore::Outcome saved = CalendarStore::saveOver(folder.databaseFile(), revision, days);
        // Filled in before the kinds are told apart, so a conflict or a failure reaches the
        // command line too.
        if (outcome)
            *outcome = saved;
        switch (saved.kind) {
        case TableSave::Kind::Saved:
            break;
        case TableSave::Kind::Conflict:
            return OperationResult::refused(QStringLiteral("已在别处更改，没有保存。"));
        case TableSave::Kind::Failed:
            return OperationResult::failed(saved.failure);
        }
        return OperationResult::done();
    });
}

OperationResult setWebPasswordHash(const ProgramFolder& folder, const QString& hash, const Caller& caller)
{
    // The detail is left empty and a failure names just the ini file, so the hash is not handed to
    // the log line.
    return run(Operation::SetWebPassword, caller, {},
               [&] { return writeSetting(folder, SettingsFile::Key::WebPassword, hash); });
}

OperationResult setMetricsTokenDigest(const ProgramFolder& folder, const QString& digest,
                                      const Caller& caller)
{
    // As with the password, the digest is kept out of the detail that is logged.
    return run(Operation::SetMetricsToken, caller, {},
               [&] { return writeSetting(folder, SettingsFile::Key::MetricsToken, digest); });
}

} // namespace commandlineoperations
