#pragma once
// The internet radio stations of table 电台, in table order, and which one the radio button
// plays next (a reload keeps that choice). UI thread; `changed` after every replacement.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class Stations : public QObject
{
    Q_OBJECT
public:
    struct Station
    {
        QString name;
        QString url;
    };

    using QObject::QObject;

    int size() const { return static_cast<int>(m_stations.size()); }
    bool isEmpty() const { return m_stations.isEmpty(); }
    const Station& at(int i) const { return m_stations.at(i); }
    QStringList names() const;
    // The first station named `name` (exact), or 0 when none is.
    int indexOf(const QString& name) const;

    void replace(QVector<Station> stations);

    // The station the radio button plays next.
    int next() const { return m_next; }
    void setNext(int index) { m_next = index; }

signals:
    void changed();

private:
    QVector<Station> m_stations;
    int m_next = 0;
};
