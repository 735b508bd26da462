/*
 * Measures the clock against the Date header of one HTTP response and sets it when that is called
 * for. sync() starts the request and returns; its reply handler rebuilds the headers as text,
 * extracts the instant and passes it to checked(), which records and announces the offset before
 * deciding. Each completed request ends in one finished() signal, false when no instant could be
 * read.
 */
#include "TimeSync.h"

#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>

const char* const TimeSync::kDefaultUrl = "http://www.example.com/special/time";

TimeSync::TimeSync(const Settings& settings, Clock& clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_network(new QNetworkAccessManager(this))
{}

// Cuts out the text between the first comma after "date:" and the next " GMT", which drops the
// weekday and leaves day, month, year and time.
QDateTime TimeSync::timeFromHeaders(const QByteArray& rawHeaders)
{
    const QString headers = QString::fromLatin1(rawHeaders);
    const qsizetype date = headers.indexOf(QStringLiteral("date:"), 0, Qt::CaseInsensitive);
    if (date < 0)
        return {};
    const qsizetype comma = headers.indexOf(',', date);
    if (comma < 0)
        return {};
    QString rest = headers.mid(comma + 1).trimmed();
    const qsizetype gmt = rest.indexOf(QStringLiteral(" GMT"), 0, Qt::CaseInsensitive);
    if (gmt < 0)
        return {};
    rest = rest.left(gmt).simplified();
    // The C locale reads English month names whatever the system's language; the second pattern
    // takes a day or hour of one digit.
    QDateTime utc = QLocale::c().toDateTime(rest, QStringLiteral("dd MMM yyyy HH:mm:ss"));
    if (!utc.isValid())
        utc = QLocale::c().toDateTime(rest, QStringLiteral("d MMM yyyy H:mm:ss"));
    if (!utc.isValid())
        return {};
    utc.setTimeZone(QTimeZone::utc()); // read as local time: the same fields, now in UTC
    return utc;
}

QString TimeSync::pageUrl(const QString& setting)
{
    return setting.trimmed().isEmpty() ? QString::fromLatin1(kDefaultUrl) : setting.trimmed();
}

void TimeSync::sync()
{
    const QString url = pageUrl(m_settings.timeUrl());
    QNetworkRequest request{QUrl(url)};
    // A cached answer would carry the Date of an earlier moment, so caches are asked not to serve
    // one.
    request.setRawHeader("If-Modified-Since", "0");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Connection", "close");
    request.setTransferTimeout(kTimeoutMs);
    // A redirect response can carry a Date header of its own, so it serves as it stands and is not
    // followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        // Any response with a Date header serves, whatever its status.
        QByteArray raw;
        for (const auto& [name, value] : reply->rawHeaderPairs())
            raw += name + ": " + value + "\r\n";
        const QDateTime server = timeFromHeaders(raw);
        if (!server.isValid()) {
            qCWarning(lcNet) << "time sync: no usable Date header from" << url << reply->errorString();
            emit finished(false);
            return;
        }
        checked(server, url);
    });
}

ClockState TimeSync::clockState() const
{
    return m_clock.state();
}

void TimeSync::checked(const QDateTime& server, const QString& url)
{
    const QDateTime now = m_clock.now();
    const qint64 offset = server.msecsTo(now);
    m_lastOffsetMs = offset;
    m_lastCheckedAt = now;
    emit offsetMeasured(offset);
    const bool within = std::abs(offset) <= kToleranceMs;
    const ClockState state = m_clock.state();
    bool set = false;
    // Tested first, so that a clock kept by NTP is not set here: 2300 ms off logs a warning and
    // reports false. Without NTP the same offset makes the code set the clock, and 300 ms counts
    // as right without setting it.
    if (state.ntpSynchronising()) {
        set = within;
        if (std::abs(offset) > kNtpWarningMs)
            qCWarning(lcNet) << "time sync: NTP keeps the clock, yet it is" << offset << "ms off" << url
                             << "(kernel's maximum error" << state.maxErrorMs
                             << "ms); the clock is left alone";
        else
            qCInfo(lcNet) << "time sync: NTP keeps the clock;" << offset << "ms off" << url;
    } else if (within) {
        set = true;
        qCInfo(lcNet) << "time sync: the clock is within" << kToleranceMs << "ms of" << url;
    } else {
        set = m_clock.setSystemDateTime(server);
        qCInfo(lcNet) << "time sync: the clock was" << offset << "ms off;" << server.toString(Qt::ISODate)
                      << (set ? "set" : "refused");
    }
    emit finished(set);
}
