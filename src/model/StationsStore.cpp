#include "StationsStore.h"

#include "platform/Database.h"
#include "platform/Log.h"

#include <QUrl>

namespace {

bool isPlayableAddress(const QString& address)
{
    if (address.trimmed() != address || address.isEmpty() || address.contains(QChar(0)))
        return false;
    if (!address.contains(QStringLiteral("://")))
        return true; // a file path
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
        if (!isPlayableAddress(station.url))
            return QStringLiteral("电台“%1”的地址“%2”不是 http、https 地址或文件路径，电台没有改变。")
                .arg(station.name, station.url);
    }
    return std::nullopt;
}

std::optional<QString> StationsStore::save(const QString& connectionText,
                                           const QVector<Stations::Station>& stations)
{
    if (auto bad = check(stations))
        return bad;
    try {
        Connection db;
        db.open(connectionText);
        db.beginTransaction();
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS 电台(电台 varchar,地址 varchar)"));
        db.execute(QStringLiteral("DELETE FROM 电台"));
        Recordset rs = db.query(QStringLiteral("select * from 电台"));
        for (const Stations::Station& station : stations) {
            rs.addNew();
            rs.setField(QStringLiteral("电台"), station.name);
            rs.setField(QStringLiteral("地址"), station.url);
        }
        rs.update();
        rs.close();
        db.commit();
        db.close();
    } catch (const DbError& e) {
        qCWarning(lcDb) << "stations not saved:" << e.what();
        return QStringLiteral("电台保存失败，原来的电台保持不变：%1").arg(QString::fromStdString(e.what()));
    }
    qCInfo(lcDb) << "stations saved," << stations.size() << "stations";
    return std::nullopt;
}
