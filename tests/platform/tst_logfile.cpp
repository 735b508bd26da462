#include "platform/LogFile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

Q_LOGGING_CATEGORY(lcTest, "qcring.test")

class TestLogFile : public QObject
{
    Q_OBJECT
private slots:
    void theFileIsCappedAndRotated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path, 2000, 2);
        for (int i = 0; i < 200; ++i)
            qCWarning(lcTest) << "line" << i << QString(20, QChar(0x94C3));
        qInstallMessageHandler(nullptr);
        QVERIFY(QFileInfo(path).size() <= 2000);
        QVERIFY(QFile::exists(path + ".1"));
        QVERIFY(QFile::exists(path + ".2"));
        QVERIFY(!QFile::exists(path + ".3"));
        QFile last(path);
        QVERIFY(last.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(last.readAll());
        QVERIFY(text.contains(QStringLiteral("qcring.test: line 199 \"铃")));
        QVERIFY(text.contains(QStringLiteral(" warning ")));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
