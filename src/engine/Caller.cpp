/*
 * Words a caller for logs and records, with the address or input name where the source has one.
 */
#include "Caller.h"

// ContactLinkage::alarmEnded compares this text with an emergency's startedBy, so both must be
// worded alike.
QString Caller::text() const
{
    switch (source) {
    case Source::Timetable:
        return QStringLiteral("timetable");
    case Source::Desktop:
        return QStringLiteral("desktop");
    case Source::Web:
        return QStringLiteral("web ") + address.toString();
    case Source::Remote:
        return QStringLiteral("remote ") + address.toString();
    case Source::CommandLine:
        return QStringLiteral("command line");
    case Source::Input:
        return QStringLiteral("input ") + inputName;
    }
    return {};
}
