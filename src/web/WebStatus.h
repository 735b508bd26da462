#pragma once
// What /api/status and the live socket send, and when it changes: the clock, the timetable's
// state and day, the amplifier, what sounds now, the volume, the next rows of today and the
// three tables' revisions, the health items and how many records today has. `changed` follows each signal of
// the models that alters a field; `ticked` comes once a second (the clock, the progress). UI thread.
#include <QJsonObject>
#include <QObject>
#include <QString>

class Operations;

class WebStatus : public QObject
{
    Q_OBJECT
public:
    explicit WebStatus(const Operations& operations, QObject* parent = nullptr);

    QJsonObject status() const;

    static constexpr int kNextRows = 2; // rows still to ring today

signals:
    void changed();
    void ticked();

private:
    // The timetable's revision, hashed again only after its rows were replaced: a status costs
    // the same for 50 rows as for 5,000.
    const QString& timetableRevision() const;

    const Operations& m_operations;
    mutable QString m_timetableRevision;
    mutable quint64 m_revisionOf = 0; // the timetable's replacements it was hashed at
    mutable bool m_revisionKnown = false;
};
