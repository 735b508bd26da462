#include "app/Restart.h"

#include <QCoreApplication>
#include <QTest>
#include <cerrno>

// main() hands the event loop's exit code to the restart request: only the restart's code
// replaces the process, with this program and the arguments it was started with.
class TestRestart : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheRestartsCodeStartsTheProgramAgain_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<int>("returned");
        QTest::addRow("quit") << 0 << false << 0;
        QTest::addRow("refused") << 1 << false << 1;
        QTest::addRow("runs elsewhere") << 3 << false << 3;
        QTest::addRow("restart; the replacement failed") << restart::kExitCode << true << 1;
    }
    void onlyTheRestartsCodeStartsTheProgramAgain()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, replaced);
        QFETCH(int, returned);
        // As main() got them; QApplication later takes "-platform offscreen" out of its copy.
        char a0[] = "/usr/bin/qcring", a1[] = "--folder", a2[] = "/srv/学校 铃声", a3[] = "-platform",
             a4[] = "offscreen";
        char* argv[] = {a0, a1, a2, a3, a4, nullptr};
        restart::Request request(5, argv);
        argv[3] = nullptr; // what QApplication leaves behind must not matter
        QString path;
        QStringList arguments;
        bool called = false;
        request.replace = [&](const char* program, char* const list[]) {
            path = QString::fromUtf8(program);
            int i = 0;
            for (; list[i]; ++i)
                arguments << QString::fromUtf8(list[i]);
            called = true;
            errno = ENOENT;
            return -1;
        };
        QCOMPARE(request.finish(exitCode), returned);
        QCOMPARE(called, replaced);
        if (!replaced)
            return;
        // The file this process was started from.
        QCOMPARE(path, QCoreApplication::applicationFilePath());
        QCOMPARE(arguments, (QStringList{QStringLiteral("/usr/bin/qcring"), QStringLiteral("--folder"),
                                         QStringLiteral("/srv/学校 铃声"), QStringLiteral("-platform"),
                                         QStringLiteral("offscreen")}));
    }
};

QTEST_GUILESS_MAIN(TestRestart)
#include "tst_restart.moc"
