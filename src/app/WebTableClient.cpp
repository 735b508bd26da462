/*
 * Runs one exchange with the web console as a chain of replies: login, read of the table, an
 * optional PUT, logout, report. Each handler checks its reply and either sends the next request or
 * ends the chain with an outcome. Once the login has succeeded, every ending goes through the
 * logout; a failed login reports directly. Warnings and the table read are kept in members until
 * the single finished signal carries them out.
 */
#include "WebTableClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// 0 when no HTTP answer came, as the attribute is then unset; problemWith() relies on this.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A text from the box, kept to one line of stderr.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

WebTableClient::WebTableClient(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{}

std::optional<QJsonArray> WebTableClient::readTableFile(const QByteArray& bytes, QString* error)
{
    QByteArray text = bytes;
    // The mark is cut off before parsing, so the byte offset in the error message counts from the
    // first byte after it.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (document.isNull()) {
        *error = QStringLiteral("not JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return std::nullopt;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("not a JSON array, as GET /api/timetable and /api/calendar answer");
        return std::nullopt;
    }
    return document.array();
}

QString WebTableClient::tablePath() const
{
    return m_options.table == Table::Timetable ? QStringLiteral("/api/timetable")
                                               : QStringLiteral("/api/calendar");
}

QNetworkRequest WebTableClient::requestFor(const QString& path) const
{
    QUrl url = m_options.console;
    url.setPath(path);
    url.setQuery(QString());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(m_options.timeoutMs);
    // A redirect comes back as its own status, which no step takes for success, so neither the
    // password nor the table is sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Set on this request's own copy of the configuration, so the default stays as it was. Over
    // http the option has no effect.
    if (m_options.insecure && url.scheme() == QStringLiteral("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(tls);
    }
    return request;
}

void WebTableClient::start()
{
    const QByteArray login =
        QJsonDocument(QJsonObject{{QStringLiteral("password"), QString::fromUtf8(m_options.password)}})
            .toJson(QJsonDocument::Compact);
    // All requests share m_network, whose cookie jar returns a cookie set at login with the later
    // ones.
    QNetworkReply* reply = m_network->post(requestFor(QStringLiteral("/api/login")), login);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { loggedIn(reply); });
}

void WebTableClient::loggedIn(QNetworkReply* reply)
{
    // Deleted later, not now: this runs inside the reply's own signal, and its body and headers
    // are still read below.
    reply->deleteLater();
    const int status = statusOf(reply);
    if (status != 200) {
        // 401 a wrong password, 429 too many tries or checks, 403 no password set on the box.
        const bool refused = status == 401 || status == 403 || status == 429;
        // No session was opened, so there is none to log out of.
        return finish(refused ? LoginRefused : Failed,
                      refused ? QStringLiteral("%1 refused the login: %2")
                                    .arg(m_options.console.toDisplayString(), statusAndReason(reply))
                              : problemWith(reply));
    }
    QNetworkReply* get = m_network->get(requestFor(tablePath()));
    connect(get, &QNetworkReply::finished, this, [this, get] { tableRead(get); });
}

void WebTableClient::tableRead(QNetworkReply* reply)
{
    reply->deleteLater();
    if (statusOf(reply) != 200)
        return finishAfterLogout(Failed, problemWith(reply));
    const QJsonDocument current = QJsonDocument::fromJson(reply->readAll());
    const QByteArray revision = reply->rawHeader("ETag");
    // Bytes that are not JSON give a document that is no array, so they end here too. The revision
    // is required even for a plain read.
    if (!current.isArray() || revision.isEmpty())
        return finishAfterLogout(Failed, QStringLiteral("%1 answered %2 without a table and its revision")
                                             .arg(m_options.console.toDisplayString(), tablePath()));
    if (!m_options.push) {
        m_table = current.toJson(QJsonDocument::Indented);
        return finishAfterLogout(Done, {});
    }
    // The revision just read: the push replaces the table as it is now, and a save made
    // elsewhere in the moment between is refused (409) rather than silently undone.
    QNetworkRequest request = requestFor(tablePath());
    // The ETag goes back byte for byte, quotes included, since the box compares it with its own.
    request.setRawHeader("If-Match", revision);
    QNetworkReply* put =
        m_network->put(request, QJsonDocument(*m_options.push).toJson(QJsonDocument::Compact));
    connect(put, &QNetworkReply::finished, this, [this, put] { tableStored(put); });
}

void WebTableClient::tableStored(QNetworkReply* reply)
{
    reply->deleteLater();
    const int status = statusOf(reply);
    if (status == 200) {
        const QJsonArray warnings =
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("warnings")).toArray();
        // The box counts rows from 0 and people from 1, so row 4 is reported as "row 5".
        for (const QJsonValue& warning : warnings)
            m_warnings << QStringLiteral("row %1: %2")
                              .arg(warning.toObject().value(QStringLiteral("row")).toInt() + 1)
                              .arg(oneLine(warning.toObject().value(QStringLiteral("text")).toString()));
        return finishAfterLogout(Done, {});
    }
    // 400 the table's first wrong entry, 409 saved elsewhere meanwhile, 413 too large, 500
    // the store could not be written: the box keeps the table it had.
    const bool refused = status == 400 || status == 409 || status == 413 || status == 500;
    const QString what =
        m_options.table == Table::Timetable ? QStringLiteral("timetable") : QStringLiteral("calendar");
    finishAfterLogout(refused ? TableRefused : Failed,
                      refused ? QStringLiteral("%1 refused the %2: %3")
                                    .arg(m_options.console.toDisplayString(), what, statusAndReason(reply))
                              : problemWith(reply));
}

// Takes a finished message, because the reply it came from is already due for deletion. Outcome
// and message are captured by value: the references end with this call, long before the logout is
// answered.
void WebTableClient::finishAfterLogout(int outcome, const QString& message)
{
    QNetworkReply* reply = m_network->post(requestFor(QStringLiteral("/api/logout")), QByteArray());
    connect(reply, &QNetworkReply::finished, this, [this, reply, outcome, message] {
        reply->deleteLater();
        finish(outcome, message);
    });
}

void WebTableClient::finish(int outcome, const QString& message)
{
    // Keeps the promise that finished is emitted once, even if a second path should get here.
    if (m_finished)
        return;
    m_finished = true;
    emit finished(outcome, message, m_warnings, m_table);
}

QString WebTableClient::problemWith(QNetworkReply* reply) const
{
    const int status = statusOf(reply);
    // With no status there is no body from the box to quote, so the network error is the only
    // explanation.
    if (status == 0)
        return QStringLiteral("cannot reach %1: %2")
            .arg(reply->url().toDisplayString(), reply->errorString());
    return QStringLiteral("%1 answered %2 with %3")
        .arg(m_options.console.toDisplayString(), reply->url().path(), statusAndReason(reply));
}

QString WebTableClient::statusAndReason(QNetworkReply* reply)
{
    // Reading empties the reply's body, so this may be called once per reply. A body that is not a
    // JSON object gives an empty text and falls back to the reason phrase; {"error":"row 3"} with
    // status 400 gives "400 row 3".
    const QString said =
        QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("error")).toString();
    const QString reason =
        said.isEmpty() ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString() : said;
    return oneLine(QStringLiteral("%1 %2").arg(statusOf(reply)).arg(reason));
}
