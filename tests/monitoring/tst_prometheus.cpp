// Debian's Prometheus scraping the real qcring executable: a metrics token set with
// `qcring --set-metrics-token`, a Prometheus server on a free port with a one-second scrape
// interval and the token in a credentials file, and a timetable row due a few seconds after
// start. Through Prometheus' own query API: the box is up and has rung nothing before the
// row, and exactly one bell rang after it, and its version is known; jobs with a wrong token
// or none see the box down.
// The bell rings into a sound server of the test's own: without an output it would fail.
#include "ProcessCount.h"
#include "SoundServer.h"
#include "TestSupport.h"
#include "Version.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace {

const QString kStage = QStringLiteral(QCRING_STAGE_DIR);
const QString kPrometheus = QStringLiteral("/usr/bin/prometheus");
const QByteArray kToken = "scrape-token-0123456789abcdef";

// A TCP port that nothing listens on now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether something on 127.0.0.1:`port` answers an HTTP request with a status line.
bool answersHttp(quint16 port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 2000))
        return false;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    waitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer.startsWith("HTTP/1.1 ");
}

// Writes `text` to `path`; false when it could not.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The last `lines` lines of a text file, for a failure's message.
QString tail(const QString& path, int lines = 30)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(path);
    const QStringList all = QString::fromUtf8(file.readAll()).split('\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n');
}

// A scrape job of the generated configuration: its name and the credentials file it sends
// (empty: no authorization at all), and whether Prometheus must see the box up through it.
struct Job
{
    QString name;
    QString credentialsFile;
    int up;
};

// The Prometheus configuration: every job scrapes 127.0.0.1:`target` each second.
QByteArray prometheusConfig(quint16 target, const QList<Job>& jobs)
{
    QByteArray yml = "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                     "scrape_configs:\n";
    for (const Job& job : jobs) {
        yml += "  - job_name: " + job.name.toUtf8() + "\n    metrics_path: /metrics\n";
        if (!job.credentialsFile.isEmpty())
            yml += "    authorization:\n      type: Bearer\n      credentials_file: " +
                   job.credentialsFile.toUtf8() + "\n";
        yml += "    static_configs:\n      - targets: [\"127.0.0.1:" + QByteArray::number(target) + "\"]\n";
    }
    return yml;
}

// Prometheus' HTTP query API on 127.0.0.1:`port`.
class PrometheusQuery
{
public:
    explicit PrometheusQuery(quint16 port) : m_port(port) { m_network.setProxy(QNetworkProxy::NoProxy); }

    // The value of the one series `expr` selects now; nullopt when it selects none (not yet
    // scraped), several, or the query failed. `raw` receives the answer for messages.
    std::optional<double> value(const QString& expr, QByteArray* raw = nullptr)
    {
        const QUrl url = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_port) +
                                           "/api/v1/query?query=" + QUrl::toPercentEncoding(expr));
        std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(url)));
        if (!waitFor([&] { return reply->isFinished(); }, 5000))
            return std::nullopt;
        const QByteArray body = reply->readAll();
        if (raw)
            *raw = body;
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        if (answer.value(QStringLiteral("status")).toString() != QStringLiteral("success"))
            return std::nullopt;
        const QJsonArray result =
            answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
        if (result.size() != 1)
            return std::nullopt;
        bool ok = false;
        const double v =
            result.at(0).toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    }

    // Polls until `expr` reads `expected` or `ms` pass; returns the last value read.
    std::optional<double> until(const QString& expr, double expected, int ms, QByteArray* raw = nullptr)
    {
        std::optional<double> last;
        waitFor(
            [&] {
                last = value(expr, raw);
                if (last && *last == expected)
                    return true;
                QTest::qWait(250);
                return false;
            },
            ms);
        return last;
    }

private:
    quint16 m_port;
    QNetworkAccessManager m_network;
};

QString shown(const std::optional<double>& v)
{
    return v ? QString::number(*v) : QStringLiteral("no single series");
}

} // namespace

class TestPrometheus : public QObject
{
    Q_OBJECT
private slots:
    void prometheusScrapesTheBellOfARow()
    {
        QVERIFY2(QFile::exists(kPrometheus), "Debian's prometheus is not installed (scripts/deps.sh)");
        // Another copy would hold the machine's lock and this one would end at once.
        QVERIFY2(countProcessesNamed(QStringLiteral("qcring")) == 0,
                 "another qcring is running on this machine; stop it first");

        // The row is due well after start: qcring and Prometheus start meanwhile, and
        // Prometheus reads the box before the bell.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime due = now.addSecs(25).addMSecs(-now.time().msec());
        if (due.date() != now.date())
            QSKIP("the row would fall after midnight; run again in a minute");

        InstalledSystem sys(kStage);
        const quint16 webPort = freePort();
        const quint16 prometheusPort = freePort();
        QVERIFY(webPort != 0 && prometheusPort != 0 && webPort != prometheusPort);
        sys.folder.writeIni(
            gbk::encode(QStringLiteral("[sysini]\r\n串口设备=%1\r\n网页端口=%2\r\n远程允许=127.0.0.1/32\r\n"
                                       "天气网址=http://127.0.0.1:1/\r\n校时网址=http://127.0.0.1:1/\r\n"
                                       "是否校时=0\r\n关机命令=true\r\n重启命令=true\r\n")
                            .arg(sys.controller.devicePath())
                            .arg(webPort)));
        sys.folder.writeTimetable(
            {TimetableRow{due.time().toString(QStringLiteral("H:mm:ss")), QStringLiteral("上课")}});

        // The token through the real command line, as an administrator sets it.
        QProcess setToken;
        setToken.start(
            sys.folder.file(QStringLiteral("qcring")),
            {QStringLiteral("--folder"), sys.folder.path(), QStringLiteral("--set-metrics-token")});
        QVERIFY(setToken.waitForStarted(5000));
        setToken.write(kToken + "\n");
        setToken.closeWriteChannel();
        QVERIFY(setToken.waitForFinished(20000));
        QVERIFY2(setToken.exitStatus() == QProcess::NormalExit && setToken.exitCode() == 0,
                 setToken.readAllStandardError().constData());
        QVERIFY(gbk::decode(sys.folder.readFile(QStringLiteral("Set.ini")))
                    .contains(QStringLiteral("指标令牌=sha256:")));

        // Prometheus' side: the token file, a wrong one, and the configuration.
        QTemporaryDir prometheusDir;
        QVERIFY(prometheusDir.isValid());
        const QString tokenFile = prometheusDir.filePath(QStringLiteral("qcring-metrics-token"));
        const QString wrongTokenFile = prometheusDir.filePath(QStringLiteral("wrong-token"));
        QVERIFY(writeFile(tokenFile, kToken + "\n"));
        QVERIFY(writeFile(wrongTokenFile, "not-the-token-0123456789\n"));
        const QList<Job> jobs{{QStringLiteral("qcring"), tokenFile, 1},
                              {QStringLiteral("qcring_wrong_token"), wrongTokenFile, 0},
                              {QStringLiteral("qcring_no_token"), QString(), 0}};
        const QString configFile = prometheusDir.filePath(QStringLiteral("prometheus.yml"));
        QVERIFY(writeFile(configFile, prometheusConfig(webPort, jobs)));
        QVERIFY(QDir(prometheusDir.path()).mkdir(QStringLiteral("data")));

        SoundServer sound;
        QVERIFY(sound.start());
        sys.environment.insert(QStringLiteral("PULSE_SERVER"), sound.address());
        QVERIFY(sys.controller.start());
        sys.process = sys.launch();
        QVERIFY(sys.process->state() == QProcess::Running);

        const QString prometheusLog = prometheusDir.filePath(QStringLiteral("prometheus.log"));
        QProcess prometheus;
        prometheus.setStandardOutputFile(prometheusLog);
        prometheus.setStandardErrorFile(prometheusLog, QIODevice::Append);
        // Killed with this test even when the test itself is killed (a timeout).
        prometheus.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        prometheus.start(
            kPrometheus,
            {QStringLiteral("--config.file=") + configFile,
             QStringLiteral("--storage.tsdb.path=") + prometheusDir.filePath(QStringLiteral("data")),
             QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort),
             QStringLiteral("--log.level=warn")});
        const auto stopPrometheus = qScopeGuard([&] {
            if (prometheus.state() != QProcess::NotRunning) {
                prometheus.kill();
                prometheus.waitForFinished(5000);
            }
        });
        const auto explain = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("prometheus.log:\n%s\nqcring.log:\n%s", qPrintable(tail(prometheusLog)),
                         qPrintable(tail(sys.folder.file(QStringLiteral("qcring.log")))));
        });
        QVERIFY(prometheus.waitForStarted(5000));

        QVERIFY2(waitFor([&] { return answersHttp(webPort, "/"); }, 30000),
                 "the web console did not answer within 30 s");
        QVERIFY2(waitFor([&] { return answersHttp(prometheusPort, "/-/ready"); }, 30000),
                 "Prometheus did not answer within 30 s");

        // Before the row: each job sees the box as it must, and no bell is on record.
        PrometheusQuery query(prometheusPort);
        for (const Job& job : jobs) {
            const QString expr = QStringLiteral("up{job=\"%1\"}").arg(job.name);
            const std::optional<double> up = query.until(expr, job.up, 15000);
            QVERIFY2(up && *up == job.up,
                     qPrintable(QStringLiteral("%1 reads %2, not %3").arg(expr, shown(up)).arg(job.up)));
        }
        const QString rang = QStringLiteral("qcring_bells_total{job=\"qcring\",outcome=\"rang\"}");
        QByteArray answer;
        const std::optional<double> before = query.value(rang, &answer);
        QVERIFY2(before && *before == 0, answer.constData());
        QVERIFY2(QDateTime::currentDateTime().msecsTo(due) > 1000,
                 "qcring and Prometheus took so long to start that the row's second has come; "
                 "the counts before it cannot be read");

        // After the row: one bell heard on time, and nothing failed, late or missed.
        const int untilDue = int(QDateTime::currentDateTime().msecsTo(due));
        const std::optional<double> after = query.until(rang, 1, untilDue + 60000);
        QByteArray outcomes;
        query.value(QStringLiteral("qcring_bells_total{job=\"qcring\"}"), &outcomes);
        QVERIFY2(after && *after == 1, qPrintable(QStringLiteral("%1 reads %2; every outcome: %3")
                                                      .arg(rang, shown(after), QString::fromUtf8(outcomes))));
        const std::optional<double> every =
            query.value(QStringLiteral("sum(qcring_bells_total{job=\"qcring\"})"), &answer);
        QVERIFY2(every && *every == 1, outcomes.constData());
        const std::optional<double> up = query.value(QStringLiteral("up{job=\"qcring\"}"), &answer);
        QVERIFY2(up && *up == 1, answer.constData());
        // The server knows which build each box runs.
        const std::optional<double> build =
            query.value(QStringLiteral("qcring_build_info{job=\"qcring\",version=\"%1\"}")
                            .arg(QString::fromLatin1(kVersion)),
                        &answer);
        QVERIFY2(build && *build == 1, answer.constData());
        QVERIFY(sys.process->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestPrometheus)
#include "tst_prometheus.moc"
