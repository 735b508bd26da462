/*
 * Checks a list of stations, stores it in table 电台 and reads it back. Both public saves go through
 * write(), which refuses a bad list before opening the database and then does the rest inside one
 * write transaction: compare the revision if one was given, replace the table, read it again for
 * the new revision, commit. A DbError on the way becomes a Failed outcome carrying its text, so
 * callers of the saves get a result to look at, not that exception.
 */
#include "StationsStore.h"

#include "platform/ControlCharacters.h"
#include "platform/Database.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("电台");
const QString kName = QStringLiteral("电台");
const QString kAddress = QStringLiteral("地址");

// A leading '/' selects the file rules, anything else the URL rules, so a relative path such as
// "music/a.mp3" fails for want of a scheme.
bool isPlayableAddress(const QString& address)
{
    // Surrounding blanks are refused, not trimmed, because the address is stored exactly as given.
    if (address.trimmed() != address || address.isEmpty() || address.startsWith('-') ||
        hasControlCharacter(address))
        return false;
    if (address.startsWith('/')) {
        // A sound file or a playlist, by its name: not any file the program can read.
        static const QStringList kSoundSuffixes{
            QStringLiteral("mp3"),  QStringLiteral("wav"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
            QStringLiteral("opus"), QStringLiteral("flac"), QStringLiteral("m4a"),  QStringLiteral("aac"),
            QStringLiteral("wma"),  QStringLiteral("m3u"),  QStringLiteral("m3u8"), QStringLiteral("pls")};
        const QFileInfo file(address);
        // The suffix is what follows the last dot, lowercased: "/m/a.b.MP3" gives "mp3" and passes
        // if the file exists; a directory fails isFile().
        return file.isFile() && kSoundSuffixes.contains(file.suffix().toLower());
    }
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

} // namespace

std::optional<QString> StationsStore::check(const QVector<Stations::Station>& stations)
{
    for (qsizetype i = 0; i < stations.size(); ++i) {
        const Stations::Station& station = stations.at(i);
        if (station.name.trimmed().isEmpty())
            return QStringLiteral("第 %1 个电台没有名称，电台没有改变。").arg(i + 1);
        if (hasControlCharacter(station.name))
            return QStringLiteral("第 %1 个电台的名称含有控制字符（如换行），电台没有改变。").arg(i + 1);
        // The address is not repeated: it may hold the very characters that are refused.
        if (!isPlayableAddress(station.url))
            return QStringLiteral("第 %1 个电台“%2”的地址不是 http://、https:// 地址，也不是本机已有文件的"
                                  "完整路径（以 / 开头），电台没有改变。")
                .arg(i + 1)
                .arg(station.name);
    }
    return std::nullopt;
}

QVector<Stations::Station> StationsStore::readFrom(Connection& db)
{
    QVector<Stations::Station> stations;
    // A missing table reads as an empty list, so its revision equals that of an empty table.
    if (!db.hasTable(kTable))
        return stations;
    Recordset rs = db.query(QStringLiteral("select * from %1").arg(kTable));
    for (; !rs.eof(); rs.moveNext())
        stations << Stations::Station{rs.field(kName).toString(), rs.field(kAddress).toString()};
    return stations;
}

QString StationsStore::revisionOf(const QVector<Stations::Station>& stations)
{
    TableRevision revision;
    for (const Stations::Station& station : stations)
        revision.add(station.name).add(station.url);
    return revision.text();
}

TableSave StationsStore::write(const QString& databaseFile, const std::optional<QString>& revision,
                               const QVector<Stations::Station>& stations)
{
    // Runs before the database is opened, so a refused list costs no transaction.
    if (auto bad = check(stations))
        return {TableSave::Kind::Failed, *bad, {}};
    QList<QVariantList> rows;
    for (const Stations::Station& station : stations)
        rows << QVariantList{station.name, station.url};
    TableSave outcome;
    try {
        Connection db;
        db.open(databaseFile);
        db.beginWriteTransaction();
        // Compared after the write transaction has begun: an earlier comparison would leave a gap
        // in which another writer could change the table. Without a revision the table is replaced
        // whatever it holds.
        if (revision) {
            if (const QString current = revisionOf(readFrom(db)); current != *revision) {
                db.close(); // rolls back: nothing was written
                qCInfo(lcDb) << "stations not saved: the stored ones were changed elsewhere";
                return {TableSave::Kind::Conflict, {}, current};
            }
        }
        db.replaceTable(kTable, QStringLiteral("%1 varchar,%2 varchar").arg(kName, kAddress), rows);
        // Taken from the rows read back, not from `stations`, so it matches what a later read of
        // the same table yields.
        outcome.revision = revisionOf(readFrom(db));
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "stations not saved:" << e.what();
        return {TableSave::Kind::Failed,
                QStringLiteral("电台保存失败，原来的电台保持不变：%1").arg(QString::fromStdString(e.what())),
                {}};
    }
    qCInfo(lcDb) << "stations saved," << stations.size() << "stations";
    return outcome;
}

std::optional<QString> StationsStore::save(const QString& databaseFile,
                                           const QVector<Stations::Station>& stations)
{
    TableSave outcome = write(databaseFile, std::nullopt, stations);
    // With no revision passed, write() cannot answer Conflict, so any other kind here is Failed
    // and has a message.
    if (outcome.kind == TableSave::Kind::Saved)
        return std::nullopt;
    return std::move(outcome.failure);
}

TableSave StationsStore::saveOver(const QString& databaseFile, const QString& revision,
                                  const QVector<Stations::Station>& stations)
{
    return write(databaseFile, revision, stations);
}
