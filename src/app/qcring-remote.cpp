// qcring-remote: sends one remote-control message to qcring, or uploads a recording.
//   qcring-remote [--host H] [--port P] [--wait MS] send <message>
//   qcring-remote [--host H] [--port P] upload <file>
#include "platform/Gbk.h"
#include "remote/Ports.h"
#include "remote/RemoteClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Remote control of the qcring bell system."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("host"), QStringLiteral("Address of the bell PC."),
                      QStringLiteral("host"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (19762 for send, 19760 for upload)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("wait"),
                      QStringLiteral("Milliseconds to wait for a reply (default 1500)."),
                      QStringLiteral("ms"), QStringLiteral("1500")});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("send <message> | upload <file>"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || (args[0] != QStringLiteral("send") && args[0] != QStringLiteral("upload")))
        parser.showHelp(2);

    remote::Endpoint to;
    to.host = parser.value(QStringLiteral("host"));
    const bool sending = args[0] == QStringLiteral("send");
    to.port = parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toUShort()
                                                   : (sending ? remote::kControlPort : remote::kUploadPort);
    if (sending) {
        const auto reply = remote::send(to, args[1], parser.value(QStringLiteral("wait")).toInt());
        if (!reply) {
            std::fprintf(stderr, "qcring-remote: cannot reach %s:%u\n", qPrintable(to.host), to.port);
            return 1;
        }
        if (!reply->isEmpty())
            std::printf("%s\n", gbk::decode(*reply).toUtf8().constData());
        return 0;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qcring-remote: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString error = remote::upload(to, file.readAll());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qcring-remote: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
