// libFuzzer target over the .ics import: the bytes of a calendar file through libical's
// parser, the event reading and the holiday rules, as --import-calendar and the calendar
// window run them.
#include "model/HolidayImport.h"
#include "platform/IcsEvents.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    if (const std::optional<QVector<IcsEvent>> events = readIcsEvents(text, &error)) {
        const QVector<CalendarDay> days = holidays::daysFrom(*events, std::nullopt);
        (void)holidays::merged(days, holidays::daysFrom(*events, Weekday::Saturday));
    }
    return 0;
}
