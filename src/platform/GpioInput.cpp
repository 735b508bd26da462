/*
 * Reads a contact on a GPIO line through libgpiod and reports it as closed, open or faulty.
 * start() hands run() to the reader, which requests the line, then alternates between reading its
 * level and waiting for an edge. A failure is reported, the line released and, after a pause,
 * requested afresh.
 */
#include "GpioInput.h"

#include <cerrno>
#include <cstring>
#include <gpiod.h>

namespace {

QString failure(const char* what)
{
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Holds the chip and line handles between request() and release(); the other calls need a
// request() that succeeded.
class LibgpiodLine final : public GpioInput::Line
{
public:
    ~LibgpiodLine() override { release(); }
    QString request(const QString& chip, int offset, GpioInput::Pull pull) override
    {
        m_chip = ::gpiod_chip_open(chip.toLocal8Bit().constData());
        if (!m_chip)
            return failure("cannot open the chip");
        m_line = ::gpiod_chip_get_line(m_chip, static_cast<unsigned>(offset));
        if (!m_line) {
            // The reason is taken from errno before release(), whose calls may change it.
            const QString why = failure("no such line");
            release();
            return why;
        }
        gpiod_line_request_config config{};
        config.consumer = "qcring";
        config.request_type = GPIOD_LINE_REQUEST_EVENT_BOTH_EDGES;
        // Active low inverts the reading, so value() gives 1 for a closed contact with either
        // pull.
        config.flags = pull == GpioInput::Pull::Up
                           ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW | GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP
                           : GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
        if (::gpiod_line_request(m_line, &config, 0) == -1) {
            const QString why = failure("cannot request the line");
            // The request was not granted, so release() must only close the chip.
            m_line = nullptr;
            release();
            return why;
        }
        return {};
    }
    int edgeWithin(int ms) override
    {
        // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
        const timespec limit{ms / 1000, ms % 1000 * 1000000L};
        return ::gpiod_line_event_wait(m_line, &limit);
    }
    bool readEdge() override
    {
        gpiod_line_event edge{};
        return ::gpiod_line_event_read(m_line, &edge) == 0;
    }
    int value() override { return ::gpiod_line_get_value(m_line); }
    void release() override
    {
        // The line goes before its chip, because closing the chip frees its lines.
        if (m_line)
            ::gpiod_line_release(m_line);
        if (m_chip)
            ::gpiod_chip_close(m_chip);
        m_line = nullptr;
        m_chip = nullptr;
    }

private:
    gpiod_chip* m_chip = nullptr;
    gpiod_line* m_line = nullptr;
};

} // namespace

std::unique_ptr<GpioInput::Line> GpioInput::libgpiod()
{
    return std::make_unique<LibgpiodLine>();
}

GpioInput::GpioInput(const QString& chip, int offset, Pull pull, int retryMs, std::unique_ptr<Line> line,
                     QObject* parent)
    : ContactInput(parent), m_chip(chip), m_offset(offset), m_pull(pull), m_retryMs(retryMs),
      m_line(std::move(line))
{}

GpioInput::~GpioInput()
{
    // run() uses this object's members, so the reader is stopped before they are destroyed.
    stopReader();
}

void GpioInput::start()
{
    startReader([this] { run(); });
}

void GpioInput::run()
{
    do {
        if (const QString why = m_line->request(m_chip, m_offset, m_pull); !why.isEmpty()) {
            report(State::Fault, why);
            // In a do-while, `continue` goes to the condition, so the pause still comes before the
            // next request.
            continue;
        }
        while (!stopping()) {
            // The value after each edge, not the edge's kind: an edge lost in a burst does not
            // leave the reading wrong.
            const int value = m_line->value();
            // Tested first, since -1 would otherwise count as true and be reported as closed.
            if (value == -1) {
                report(State::Fault, failure("cannot read the line"));
                break;
            }
            report(value ? State::Closed : State::Open);
            const int edge = m_line->edgeWithin(kEdgeWaitMs);
            // An edge has to be taken from the queue, or the next wait would return at once for
            // the same one. A time-out (0) just leads to another reading.
            if (edge == -1 || (edge == 1 && !m_line->readEdge())) {
                report(State::Fault, failure("cannot wait for the line"));
                break;
            }
        }
        m_line->release();
    } while (pause(m_retryMs));
}
