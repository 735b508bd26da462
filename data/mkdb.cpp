// Writes the starter sys.mdb of the program folder: the three tables and a sample timetable.
#include "platform/Database.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qcring-mkdb <sys.mdb>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    struct Row
    {
        const char* time;
        const char* bell;
        const char* days; // Monday .. Sunday, 1 = 是
    };
    // Bells only: a 放音乐 or 天气预报 row would need a music list and a weather city that a
    // new box does not have, and fail every day until someone set them.
    const Row rows[] = {
        {"07:50:00", "预备", "1111100"}, {"08:00:00", "上课", "1111100"}, {"08:40:00", "下课", "1111100"},
        {"08:50:00", "上课", "1111100"}, {"09:30:00", "下课", "1111100"}, {"10:00:00", "上课", "1111100"},
        {"10:40:00", "下课", "1111100"}, {"10:50:00", "上课", "1111100"}, {"11:30:00", "下课", "1111100"},
        {"14:00:00", "预备", "1111100"}, {"14:10:00", "上课", "1111100"}, {"14:50:00", "下课", "1111100"},
        {"15:00:00", "上课", "1111100"}, {"15:40:00", "下课", "1111100"}, {"16:30:00", "放学", "1111100"},
    };
    const char* const dayColumns[7] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    try {
        Connection::createDatabase(path);
        Connection db;
        db.open(path);
        db.execute(
            QStringLiteral("CREATE TABLE lin(时间 datetime,铃声 varchar,周一 varchar,周二 varchar,周三 "
                           "varchar,周四 varchar,周五 varchar,周六 varchar,周日 varchar)"));
        db.execute(QStringLiteral("CREATE TABLE 电台(电台 varchar,地址 varchar)"));
        db.execute(QStringLiteral("CREATE TABLE list(音乐 varchar)"));
        Recordset rs = db.query(QStringLiteral("select * from lin"));
        for (const Row& row : rows) {
            rs.addNew();
            rs.setField(QStringLiteral("时间"), QString::fromLatin1(row.time));
            rs.setField(QStringLiteral("铃声"), QString::fromUtf8(row.bell));
            for (int d = 0; d < 7; ++d)
                rs.setField(QString::fromUtf8(dayColumns[d]),
                            row.days[d] == '1' ? QStringLiteral("是") : QStringLiteral("否"));
        }
        rs.update();
        db.close();
    } catch (const DbError& e) {
        std::fprintf(stderr, "qcring-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
