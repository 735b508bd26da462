#pragma once
// What /api/status and the live socket send, and when it changes: the clock, the timetable's
// state and day, the amplifier, what sounds now, the volume, the next rows of today and the
// three tables' revisions, the health items and how many records today has. `changed` follows each signal of
// the models that alters a field; `ticked` comes once a second (the clock, the progress). UI thread.
#include <QJsonObject>
#include <QObject>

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
    const Operations& m_operations;
};
