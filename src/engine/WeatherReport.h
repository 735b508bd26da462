#pragma once
// The weather forecast: `fetch` fetches the weather widget page for the configured city
// (asynchronously, with a time-out) and puts the forecast text into `Label4`; the
// announcement `天气预报` speaks that text inside its fixed frame. A failed fetch keeps
// the previous text. UI thread; nothing here blocks it.
#include <QObject>
#include <QString>

class State;
class SpeechVoice;
class QNetworkAccessManager;
class QNetworkReply;

class WeatherReport : public QObject
{
    Q_OBJECT
public:
    WeatherReport(State& state, SpeechVoice& voice, QObject* parent = nullptr);

    void fetch();
    void announce();

    QString pageUrl() const;
    QString announcementText() const;

    // The text of the first div inside the element with id "header_demo1"; *ok is false
    // when the page holds no such div.
    static QString forecastFromPage(const QByteArray& html, const QByteArray& contentType, bool* ok);

    static constexpr int kTimeoutMs = 10000;

signals:
    void fetched(bool ok);

private:
    void fetch(bool announceAfter);
    void finished(QNetworkReply* reply, bool announceAfter);

    State& m_state;
    SpeechVoice& m_voice;
    QNetworkAccessManager* m_network;
};
