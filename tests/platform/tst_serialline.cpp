// The serial line on a pseudo-terminal pair: bytes both ways unaltered whatever mode the line
// was left in, the mode given back at close, one holder at a time, stale and endless input,
// and every way an open can fail.
#include "TestSupport.h"
#include "platform/SerialLine.h"

#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The line's mode as another opener of the device sees it (-1 fields when it cannot open it).
termios modeOf(const QString& device)
{
    termios mode{};
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::tcgetattr(fd, &mode);
        ::close(fd);
    }
    return mode;
}

// Bytes that arrived on the line and wait to be read (-1 when it cannot open it).
int waitingInput(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    ::close(fd);
    return waiting;
}

// Puts the line in a terminal's cooked mode, as a getty or a console program leaves it: line
// editing, CR/LF translation, signals from ^C, XON/XOFF flow control.
bool cook(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios mode{};
    ::tcgetattr(fd, &mode);
    mode.c_iflag |= ICRNL | IXON;
    mode.c_oflag |= OPOST | ONLCR;
    mode.c_lflag |= ICANON | ISIG | ECHO;
    const bool done = ::tcsetattr(fd, TCSANOW, &mode) == 0;
    ::close(fd);
    return done;
}

} // namespace

class TestSerialLine : public QObject
{
    Q_OBJECT
private slots:
    void bytesPassUnalteredAndTheModeIsGivenBack()
    {
        TestFolder folder;
        FakeController controller(folder.file(QStringLiteral("ttyAmp")));
        controller.answerOn = {};
        QVERIFY(controller.start());
        QVERIFY(cook(controller.devicePath()));
        const termios cooked = modeOf(controller.devicePath());
        QVERIFY(cooked.c_lflag & ICANON);

        SerialLine line;
        QVERIFY2(line.open(controller.devicePath()), qPrintable(line.errorString()));
        // Out: no LF turned into CR LF. In: no CR turned into LF, ^C and XOFF kept as bytes,
        // and no line editing holding the bytes back until a line end.
        QVERIFY(line.output(QByteArray("B\n", 2)));
        QVERIFY(waitFor([&] { return controller.received.size() >= 2; }, 5000));
        QTest::qWait(100);
        QCOMPARE(controller.received, QByteArray("B\n", 2));
        const QByteArray answer("B\r\x03\x13\x11", 5);
        QVERIFY(controller.send(answer));
        QByteArray arrived;
        QVERIFY(waitFor([&] { return (arrived += line.input()).size() >= answer.size(); }, 5000));
        QCOMPARE(arrived, answer);
        line.close();

        const termios after = modeOf(controller.devicePath());
        QCOMPARE(after.c_iflag, cooked.c_iflag);
        QCOMPARE(after.c_oflag, cooked.c_oflag);
        QCOMPARE(after.c_lflag, cooked.c_lflag);
        QCOMPARE(after.c_cflag, cooked.c_cflag);
    }

    void oneHolderAtATime()
    {
        TestFolder folder;
        FakeController controller(folder.file(QStringLiteral("ttyAmp")));
        QVERIFY(controller.start());
        SerialLine first, second;
        QVERIFY(first.open(controller.devicePath()));
        QVERIFY(!first.open(controller.devicePath()));
        QVERIFY(!second.open(controller.devicePath()));
        QVERIFY(!second.errorString().isEmpty());
        first.close();
        QVERIFY2(second.open(controller.devicePath()), qPrintable(second.errorString()));
        second.close();

        // Another program that locks the device (its own open of it) keeps the line out until
        // it lets go.
        const int other = ::open(QFile::encodeName(controller.devicePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        QVERIFY(!first.open(controller.devicePath()));
        QVERIFY2(first.errorString().contains(QLatin1String("in use")), qPrintable(first.errorString()));
        ::close(other);
        QVERIFY2(first.open(controller.devicePath()), qPrintable(first.errorString()));
    }

    void inputIsFreshAndBounded()
    {
        TestFolder folder;
        FakeController controller(folder.file(QStringLiteral("ttyAmp")));
        QVERIFY(controller.start());
        SerialLine line;
        QVERIFY(line.open(controller.devicePath()));
        line.close();
        // An answer that came after its command's window is not the next command's answer.
        QVERIFY(controller.send("A"));
        QVERIFY(waitFor([&] { return waitingInput(controller.devicePath()) > 0; }, 5000));
        QVERIFY(line.open(controller.devicePath()));
        QTest::qWait(100);
        QCOMPARE(line.input(), QByteArray());

        // A controller that never stops talking: a read still ends, with at most the limit.
        std::atomic<bool> talking = true;
        std::atomic<qint64> sent = 0;
        std::thread babbler([&] {
            const QByteArray chunk(512, 'x');
            while (talking) {
                if (controller.send(chunk))
                    sent += chunk.size();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        const auto stop = qScopeGuard([&] {
            talking = false;
            babbler.join();
        });
        QVERIFY(waitFor([&] { return sent > 8 * SerialLine::kInputLimit; }, 10000));
        qint64 taken = 0;
        for (int i = 0; i < 20; ++i) {
            const QByteArray read = line.input();
            QVERIFY(read.size() <= SerialLine::kInputLimit);
            taken += read.size();
        }
        QVERIFY(taken > 0);
    }

    void openFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("why");
        QTest::addRow("missing") << QStringLiteral("/dev/ttyQC-none") << QStringLiteral("No such file");
        QTest::addRow("a plain file") << QStringLiteral("plain") << QStringLiteral("not a serial line");
        QTest::addRow("/dev/null") << QStringLiteral("/dev/null") << QStringLiteral("not a serial line");
        QTest::addRow("a folder") << QStringLiteral(".") << QStringLiteral("directory");
    }

    void openFailuresSayWhy()
    {
        QFETCH(QString, device);
        QFETCH(QString, why);
        TestFolder folder;
        QFile plain(folder.file(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("B");
        plain.close();
        const QString path = device.startsWith(QLatin1Char('/')) ? device : folder.file(device);
        SerialLine line;
        QVERIFY(!line.open(path));
        QVERIFY(!line.isOpen());
        QVERIFY2(line.errorString().contains(why, Qt::CaseInsensitive), qPrintable(line.errorString()));
        QVERIFY(!line.output("B"));
        QCOMPARE(line.input(), QByteArray());
        QCOMPARE(QFile(folder.file(QStringLiteral("plain"))).size(), 1); // nothing written to it
    }
};

QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serialline.moc"
