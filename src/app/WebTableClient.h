#pragma once
// qcring-remote's client of the web console: logs in with the console's password, reads the
// timetable or the school calendar (GET /api/timetable, /api/calendar) and, for a push, PUTs
// a whole table in its place with the revision just read (If-Match), then logs out. A shell
// loop over many boxes runs one of these per box. Qt Core and Qt Network only; every step
// is a reply's signal, so the one event loop of qcring-remote drives it.
#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class WebTableClient : public QObject
{
    Q_OBJECT
public:
    enum class Table
    {
        Timetable,
        Calendar
    };
    // The exit codes of qcring-remote's web commands.
    enum Outcome
    {
        Done = 0,
        Failed = 1,       // the box could not be reached, or answered something unexpected
        LoginRefused = 3, // wrong password, too many tries, no password set on the box
        TableRefused = 4, // the box refused the table (400 with its reason, 409, 500)
    };

    struct Options
    {
        QUrl console; // http://host:port or https://host:port
        Table table = Table::Timetable;
        QByteArray password;            // UTF-8, as typed
        std::optional<QJsonArray> push; // the table to store; none: read it
        bool insecure = false;          // accept any certificate (a box's self-signed one)
        int timeoutMs = 30000;          // a step that moves no byte for this long fails
    };

    explicit WebTableClient(Options options, QObject* parent = nullptr);

    // Starts the exchange; `finished` follows, once.
    void start();

    // A table file's JSON array: the text a GET answered, as saved by the read command or a
    // browser (a UTF-8 byte-order mark is allowed), or none with the reason in *error.
    static std::optional<QJsonArray> readTableFile(const QByteArray& bytes, QString* error);

signals:
    // `message`: one line for stderr on a failure, else empty; `warnings`: the box's remarks
    // on a stored timetable (a row whose bell has no file there), one line each; `table`: the
    // table read (indented JSON) when reading.
    void finished(int outcome, const QString& message, const QStringList& warnings, const QByteArray& table);

private:
    QNetworkRequest requestFor(const QString& path) const;
    void loggedIn(QNetworkReply* reply);
    void tableRead(QNetworkReply* reply);
    void tableStored(QNetworkReply* reply);
    // Logs out (its answer does not matter), then reports.
    void finishAfterLogout(int outcome, const QString& message);
    void finish(int outcome, const QString& message);
    // Why `reply` failed: the network's error, or the status and the box's own message.
    QString problemWith(QNetworkReply* reply) const;
    // "400 <the box's message>" (or the status's reason phrase when the box said nothing).
    static QString statusAndReason(QNetworkReply* reply);
    QString tablePath() const;

    Options m_options;
    QNetworkAccessManager* m_network;
    QStringList m_warnings;
    QByteArray m_table;
    bool m_finished = false;
};
