// libFuzzer target over the .ics import: the bytes of a calendar file through the encoding
// check, libical's parser, time zones, the recurrence expansion and the holiday rules, as
// --import-calendar and the calendar window run them. The first byte picks the box's zone.
#include "model/HolidayImport.h"
#include "platform/IcsEvents.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QTimeZone zones[] = {QTimeZone("Asia/Shanghai"), QTimeZone::utc(),
                                      QTimeZone("America/New_York")};
    const QTimeZone& zone = zones[data[0] % 3];
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QDate today(2026, 12, 15);
    QString error;
    if (const std::optional<IcsCalendar> calendar = readIcsCalendar(
            text, zone, holidays::firstRecurrenceDate(today), holidays::lastRecurrenceDate(today), &error)) {
        const holidays::Import imported = holidays::importOf(*calendar, std::nullopt);
        const QVector<holidays::Change> changes =
            holidays::changes(imported.days, holidays::importOf(*calendar, Weekday::Saturday).days);
        for (const holidays::LeftOut& entry : imported.leftOut)
            (void)holidays::asHolidays(entry);
        (void)holidays::previewLines(changes, imported.leftOut, {});
    }
    return 0;
}
