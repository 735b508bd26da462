#pragma once
// The weather forecast: `fetch` fetches the weather widget page for the configured city
// (asynchronously, with a time-out) and keeps the forecast text (the main window shows it); the
// announcement `天气预报` speaks that text inside its fixed frame. A failed fetch keeps
// the previous text. UI thread; nothing here blocks it.
#include <QObject>
#include <QString>

class Settings;
class SpeechVoice;
class QNetworkAccessManager;
class QNetworkReply;

class WeatherReport : public QObject
{
    Q_OBJECT
public:
    WeatherReport(const Settings& settings, SpeechVoice& voice, QObject* parent = nullptr);

    void fetch();
    // The fetch nobody asked for (at start, at 6:00): none while no city is set (天气预报城市
    // blank, as it ships), since the page would only answer for no place.
    void refresh();
    void announce();

    // The forecast text of the last successful fetch; empty before one.
    QString forecast() const { return m_forecast; }
    QString pageUrl() const;
    QString announcementText() const;

    // The text of the first div inside the element with id "header_demo1"; *ok is false
    // when the page holds no such div.
    static QString forecastFromPage(const QByteArray& html, const QByteArray& contentType, bool* ok);

    static constexpr int kTimeoutMs = 10000;

signals:
    void fetched(bool ok);
    void forecastChanged(const QString& forecast);

private:
    void fetch(bool announceAfter);
    void finished(QNetworkReply* reply, bool announceAfter);

    const Settings& m_settings;
    QString m_forecast;
    SpeechVoice& m_voice;
    QNetworkAccessManager* m_network;
};
