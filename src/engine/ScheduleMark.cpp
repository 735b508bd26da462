#include "ScheduleMark.h"

#include "platform/Log.h"

#include <QFile>
#include <QSaveFile>

std::optional<QDateTime> ScheduleMark::load() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> words = file.read(64).simplified().split(' ');
    bool ok = false;
    const qint64 ms = words.value(0).toLongLong(&ok);
    if (!ok || ms <= 0) {
        qCWarning(lcSchedule) << "schedule mark" << m_file << "unreadable; taken as none";
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(ms);
}

bool ScheduleMark::save(const QDateTime& second) const
{
    QSaveFile file(m_file);
    const QByteArray text = QByteArray::number(second.toMSecsSinceEpoch()) + ' ' +
                            second.toLocalTime().toString(Qt::ISODate).toLatin1() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qCWarning(lcSchedule) << "schedule mark" << m_file << "not written:" << file.errorString();
        return false;
    }
    return true;
}
