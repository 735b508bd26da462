// Remote-control round trip of command 1 (its reply no longer waits for the amplifier) and
// the upload throughput of 10 MB in 8 KB chunks, against the real executable, each beside
// a plain stop-and-wait TCP server in this process.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "remote/RemoteClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <random>

namespace {

// Answers "1:1" to any message, and "1"/"end" to upload chunks, writing data to memory.
class PlainServer : public QObject
{
public:
    // Stays 0 until run() has listened; port 0 in listen() lets the system pick a free one.
    quint16 port = 0;
    // Must be called on the thread this object lives in: the server is created as its child, and
    // sockets are served by that thread's event loop.
    void run()
    {
        auto* server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [server] {
            QTcpSocket* s = server->nextPendingConnection();
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                static QByteArray sink;
                const QByteArray chunk = s->readAll();
                // Each read is taken as one message. "end" closes an upload, "star" or anything
                // over 4 bytes gets the upload reply, and other short messages, such as "1", get
                // the command reply.
                if (chunk == "end")
                    s->write("end");
                else if (chunk == "star" || chunk.size() > 4)
                    s->write("1"), sink = chunk.right(1);
                else
                    s->write("1:1");
            });
        });
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QThread thread;
    PlainServer plain;
    plain.moveToThread(&thread);
    thread.start();
    // Blocks until run() has returned, so the port is known from here on. The thread must already
    // be running, or this call would wait forever.
    QMetaObject::invokeMethod(
        &plain, [&] { plain.run(); }, Qt::BlockingQueuedConnection);

    InstalledSystem sys(QStringLiteral(QCRING_STAGE_DIR));
    if (!sys.controller.start() || !sys.start()) {
        std::printf("qcring did not start\n");
        return 1;
    }
    // The controller answers from this thread's event loop; run it while the client waits.
    QThread clientThread;
    QList<double> ours, reference;
    double oursMBps = 0, referenceMBps = 0;
    // Has no behaviour of its own; it lives on the client thread so that work invoked on it is
    // queued there, leaving this thread free to go on to waitFor.
    QObject worker;
    worker.moveToThread(&clientThread);
    clientThread.start();
    bool done = false;
    QMetaObject::invokeMethod(&worker, [&] {
        auto roundTrip = [](quint16 port) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            s.waitForConnected(5000);
            // Starts once connected, so the handshake is left out and only request and reply are
            // timed.
            QElapsedTimer t;
            t.start();
            s.write("1");
            // The reply may arrive in pieces, so this reads on until the 3 bytes of "1:1" are
            // there. A wait that fails or times out ends the loop too.
            while (s.bytesAvailable() < 3 && s.waitForReadyRead(5000)) {
            }
            return t.nsecsElapsed() / 1e6;
        };
        for (int i = 0; i < 50; ++i) {
            ours << roundTrip(19762);
            reference << roundTrip(plain.port);
        }
        QByteArray data(10 * 1024 * 1024, '\0');
        // The fixed seed yields the same bytes on every run, and both servers receive the same
        // buffer.
        std::mt19937 random(7);
        for (char& c : data)
            c = static_cast<char>(random());
        auto throughput = [&](quint16 port) {
            QElapsedTimer t;
            t.start();
            const QString error = remote::upload({QStringLiteral("127.0.0.1"), port, 10000}, data, 8192);
            if (!error.isEmpty())
                std::printf("upload failed: %s\n", qPrintable(error));
            // Bytes to MiB, nanoseconds to seconds: 10 MiB in 0.5 s gives 20.
            return data.size() / 1048576.0 / (t.nsecsElapsed() / 1e9);
        };
        oursMBps = throughput(19760);
        referenceMBps = throughput(plain.port);
        done = true;
    });
    waitFor([&] { return done; }, 600000);
    // The lambda uses locals of main by reference, so the thread is ended and joined before the
    // results are read.
    clientThread.quit();
    clientThread.wait();
    printStats("command 1 round trip (qcring)", ours);
    printStats("reply round trip (plain TCP server)", reference);
    std::printf("upload 10 MB in 8 KB chunks: qcring %.1f MB/s, plain stop-and-wait server %.1f MB/s\n",
                oursMBps, referenceMBps);
    // The plain server's thread has to finish before its QThread object is destroyed at the end of
    // main.
    thread.quit();
    thread.wait();
    return 0;
}
