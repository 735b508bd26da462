// Delay from each row's switch-on second to the "B" byte at the controller, over many
// timetable rows, while remote clients keep the UI thread busy and music plays. Also
// counts missed and doubled switch-ons. Usage: bench_schedule [rows] (default 12, 12 s apart).
#include "BenchSupport.h"
#include "TestSupport.h"
#include "remote/RemoteClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QThread>
#include <atomic>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 12;
    const int spacing = 12; // B at T-5, bell at T, A at T+5: the next B comes at T+7

    InstalledSystem sys(QStringLiteral(QCRING_STAGE_DIR));
    const QString track = sys.folder.file(QStringLiteral("music.mp3"));
    QFile::copy(fixture(QStringLiteral("tone30s.mp3")), track);
    sys.folder.writeMusic({track});
    const QList<QDateTime> due =
        writeBellRows(sys.folder, QDateTime::currentDateTime().addSecs(20), rows, spacing);
    if (!sys.controller.start() || !sys.start()) {
        std::printf("qcring did not start\n");
        return 1;
    }

    // Load: remote clients on their own connections, each sending commands that do not
    // touch the amplifier one after another (5 ms apart, so messages stay separate).
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    QList<QThread*> loaders;
    for (int c = 0; c < 8; ++c) {
        loaders << QThread::create([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, 19762);
            if (!socket.waitForConnected(5000))
                return;
            const QList<QByteArray> commands{"19", "18", "41", "42", "30", "14"};
            for (int i = 0; !stop && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                socket.write(commands.at(i % commands.size()));
                socket.waitForBytesWritten(1000);
                QThread::msleep(5);
                ++sent;
            }
        });
        loaders.last()->start();
    }
    remote::send({QStringLiteral("127.0.0.1"), 19762, 2000}, QStringLiteral("5"), 0);

    waitFor([&] { return QDateTime::currentDateTime() > due.last().addSecs(8); },
            (rows * spacing + 60) * 1000);
    stop = true;
    for (QThread* t : loaders) {
        t->wait();
        delete t;
    }

    const SwitchOns seen = switchOnsFor(sys.controller, due);
    std::printf("switch-on delay over %d rows, %d remote commands during the run, music playing\n", rows,
                sent.load());
    printStats("  scheduled second -> \"B\" at the controller", seen.delaysMs);
    std::printf("  missed %d, doubled %d\n", seen.missed, seen.doubled);
    std::printf("  (the tick runs every 350 ms, so up to ~350 ms is the timer's own granularity)\n");
    return 0;
}
