// qcring --make-certificate of the built program, run on a test folder: the pair it writes is
// one the real web console serves HTTPS with and a browser trusting it accepts for 127.0.0.1;
// Set.ini keeps every other key; the key is its owner's alone; nothing of the school's is
// overwritten.
#include "TestSupport.h"
#include "engine/Engine.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "web/WebServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTest>
#include <sys/stat.h>

namespace {

// What one run of the program left behind. A run that does not finish keeps -1, which matches
// neither the success nor the refusal the tests expect.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the certificate command on the folder in a process of its own and waits up to 60 seconds
// for it. The tests then judge the files it left there, not just its output.
Run makeCertificate(const QString& folder)
{
    QProcess process;
    process.start(QStringLiteral(QCRING_STAGE_DIR "/qcring"),
                  {QStringLiteral("--make-certificate"), QStringLiteral("--folder"), folder});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// For files outside the test folder. One that cannot be opened reads as empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits of a file, or -1 when it cannot be examined, a value no real mode can equal.
int fileMode(const QString& path)
{
    struct stat st = {};
    // st_mode also carries the file type, which the mask takes off: a regular file with 0100600
    // gives 0600. The mask keeps the set-user, set-group and sticky bits, so a comparison with
    // 0600 rules those out as well.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Settings as a school might have them, in GBK. 网页证书 already names another file and has to be
// replaced, 网页私钥 is absent and has to be added, and the other three keys must come through
// unchanged.
const QByteArray kIni = gbk::encode(QStringLiteral(
    "[sysini]\r\n标题=实验小学\r\n远程允许=10.0.0.0/8\r\n网页证书=/etc/old.pem\r\n音乐时长=600\r\n"));

} // namespace

class TestCertificate : public QObject
{
    Q_OBJECT
private slots:
    // Follows the pair from the command to a real connection: first the files and settings, then
    // the certificate's contents, then a server started on the same folder and a TLS client that
    // trusts nothing but this certificate.
    void theConsoleServesThePairAndABrowserTrustingItAcceptsIt()
    {
        TestFolder folder;
        folder.writeTimetable({});
        folder.writeIni(kIni);
        const QString certificateFile = folder.file(QStringLiteral("https-cert.pem"));
        const QString keyFile = folder.file(QStringLiteral("https-key.pem"));
        const Run run = makeCertificate(folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("https://127.0.0.1:19780/")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("sudo systemctl restart qcring")), qPrintable(run.out));
        // The private key may be read and written by its owner and by nobody else.
        QCOMPARE(fileMode(keyFile), 0600);

        const IniFile ini(folder.file(QStringLiteral("Set.ini")));
        // The setting has to hold the full path of the new file, in place of /etc/old.pem.
        QCOMPARE(ini.read("sysini", QStringLiteral("网页证书"), {}), certificateFile);
        QCOMPARE(ini.read("sysini", QStringLiteral("网页私钥"), {}), keyFile);
        QCOMPARE(ini.read("sysini", QStringLiteral("标题"), {}), QStringLiteral("实验小学"));
        QCOMPARE(ini.read("sysini", QStringLiteral("远程允许"), {}), QStringLiteral("10.0.0.0/8"));
        QCOMPARE(ini.read("sysini", QStringLiteral("音乐时长"), {}), QStringLiteral("600"));

        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificateFile);
        // An unreadable file gives an empty list, so this check also guards the call of first()
        // below.
        QCOMPARE(certificates.size(), 1);
        const QSslCertificate& certificate = certificates.first();
        QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName),
                 QStringList{QStringLiteral("青澄铃声系统")});
        const auto altNames = certificate.subjectAlternativeNames();
        QVERIFY(altNames.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
        QVERIFY(altNames.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
        // A lower bound, so the test does not fix the exact lifetime.
        QVERIFY(certificate.expiryDate() > QDateTime::currentDateTimeUtc().addYears(9));

        FakeClock clock;
        RecordingShell shell;
        Engine engine({folder.path(), QStringLiteral("null"), {}}, clock, shell);
        // The engine has to load the folder, with the settings just written, before the web server
        // is built on its operations.
        engine.load();
        WebServer web(engine.operations);
        // Port 0 lets the system choose a free port, which serverPort() tells the client
        // afterwards.
        QVERIFY(web.listenOn(0));
        QVERIFY(web.isSecure());
        // A browser that trusts this certificate, checking the name it asked for.
        QSslSocket socket;
        QSslConfiguration tls = socket.sslConfiguration();
        // This replaces the list of trusted authorities, so the machine's own root certificates
        // have no say in the result.
        tls.setCaCertificates({certificate});
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The settings have to be in place before the connection starts, because the handshake
        // uses them.
        socket.setSslConfiguration(tls);
        QList<QSslError> errors;
        // The errors are recorded and not ignored, so a certificate that fails verification also
        // ends the connection.
        QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& e) { errors << e; });
        QByteArray in;
        QObject::connect(&socket, &QSslSocket::readyRead, [&] { in += socket.readAll(); });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), web.serverPort());
        // Written before the handshake is finished; the socket holds the request back and sends it
        // encrypted.
        socket.write("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Ends at the blank line that closes the response headers or at the first TLS error, so a
        // failed handshake does not use up the 20 seconds.
        QVERIFY(waitFor([&] { return in.contains("\r\n\r\n") || !errors.isEmpty(); }, 20000));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().errorString()));
        QVERIFY(socket.isEncrypted());
        // Any status will do: the test is about the encrypted connection, not about what the
        // console answers.
        QVERIFY2(in.startsWith("HTTP/1.1 "), in.constData());
    }

    // A certificate the command made itself may be replaced, unlike a foreign one, which the last
    // row of the next test protects. The second run must make a new key, keep its mode at 0600 and
    // leave just the two files.
    void aSecondRunReplacesThePairItMade()
    {
        TestFolder folder;
        folder.writeTimetable({});
        QCOMPARE(makeCertificate(folder.path()).exitCode, 0);
        const QByteArray first = folder.readFile(QStringLiteral("https-key.pem"));
        QCOMPARE(makeCertificate(folder.path()).exitCode, 0);
        QVERIFY(folder.readFile(QStringLiteral("https-key.pem")) != first);
        QCOMPARE(fileMode(folder.file(QStringLiteral("https-key.pem"))), 0600);
        // No temporary file is left beside them.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("https-*")}, QDir::AllEntries),
                 (QStringList{QStringLiteral("https-cert.pem"), QStringLiteral("https-key.pem")}));
    }

    // A folder standing under the file's name blocks the write even for root, whom permission bits
    // would not stop. The last row blocks nothing and puts in a foreign certificate instead.
    void whatCannotBeWrittenIsSaidAndLeftAsItWas_data()
    {
        QTest::addColumn<QString>("blocked"); // a folder where a file would go
        QTest::addColumn<bool>("foreignCertificate");
        QTest::addColumn<QString>("says");
        QTest::addRow("the key's place is taken")
            << QStringLiteral("https-key.pem") << false << QStringLiteral("证书没有生成");
        QTest::addRow("the certificate's place is taken")
            << QStringLiteral("https-cert.pem") << false << QStringLiteral("证书没有生成");
        QTest::addRow("a certificate of the school's own") << QString() << true << QStringLiteral("没有覆盖");
    }
    void whatCannotBeWrittenIsSaidAndLeftAsItWas()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, foreignCertificate);
        QFETCH(QString, says);
        TestFolder folder;
        folder.writeTimetable({});
        folder.writeIni(kIni);
        if (!blocked.isEmpty())
            QVERIFY(QDir(folder.path()).mkdir(blocked));
        if (foreignCertificate)
            QVERIFY(QFile::copy(QStringLiteral(QCRING_TEST_CERTIFICATE),
                                folder.file(QStringLiteral("https-cert.pem"))));
        // Taken before the run, to show afterwards that the settings are the same byte for byte.
        // Otherwise a failed command could leave them naming a pair that does not exist.
        const QByteArray ini = folder.readFile(QStringLiteral("Set.ini"));
        const Run run = makeCertificate(folder.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QCOMPARE(folder.readFile(QStringLiteral("Set.ini")), ini);
        // Asks for a regular file and not for mere existence, since in the first row a folder has
        // that name. In the other rows it shows that no key is left without its certificate.
        QVERIFY(!QFileInfo(folder.file(QStringLiteral("https-key.pem"))).isFile());
        if (foreignCertificate)
            QCOMPARE(folder.readFile(QStringLiteral("https-cert.pem")),
                     contents(QStringLiteral(QCRING_TEST_CERTIFICATE)));
    }
};

QTEST_MAIN(TestCertificate)
#include "tst_certificate.moc"
