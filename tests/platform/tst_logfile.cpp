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

    // Texts from outside (a calendar note, a station address, a request) reach the log
    // as they are: whatever they hold, one message stays one line.
    void aMessageIsOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::addRow("a forged line")
            << QStringLiteral("note 校庆\n2026-01-01 00:00:00.000 info qcring.net: web: forged")
            << QStringLiteral("note 校庆\\n2026-01-01 00:00:00.000 info qcring.net: web: forged");
        QTest::addRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
        QTest::addRow("a tab stays") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
        QTest::addRow("a terminal escape") << QStringLiteral("\x1b[2Jx") << QStringLiteral("\\x1b[2Jx");
        QTest::addRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                             << QStringLiteral("a\\x00b");
        QTest::addRow("DEL and a vertical tab")
            << QStringLiteral("a\x7f\vb") << QStringLiteral("a\\x7f\\x0bb");
        QTest::addRow("a backslash stays") << QStringLiteral("C:\\x") << QStringLiteral("C:\\x");
    }
    void aMessageIsOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qcring.log"));
        installLogFile(path);
        qCWarning(lcTest).noquote() << message;
        qInstallMessageHandler(nullptr);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QCOMPARE(text.count('\n'), 1);
        QVERIFY2(text.endsWith(QStringLiteral(" warning qcring.test: ") + written + '\n'), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
