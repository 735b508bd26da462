#pragma once
// A GPIO line of the kernel's GPIO character device (/dev/gpiochipN, a line offset) as a
// contact, as single-board boxes offer it: requested with both edges through libgpiod (the 1.6
// API) and read again at every edge on the input's own thread; the wait for an edge ends every
// kEdgeWaitMs to see a stop. A chip that is missing, a line that is taken, or a chip that goes
// away is a fault, requested again every `retryMs`. The bias is set on the request: with
// Pull::Up the contact is wired to ground and closed reads low; with Pull::Down it is wired to
// 3.3 V and closed reads high. Debouncing is ContactDebounce's, as for every input.
#include "platform/ContactInput.h"

#include <memory>

class GpioInput : public ContactInput
{
    Q_OBJECT
public:
    enum class Pull
    {
        Up,
        Down,
    };
    // libgpiod's calls on one line. Tests put a double here where the kernel has no gpio-sim.
    class Line
    {
    public:
        virtual ~Line() = default;
        // Requests the line with both edges; empty when it is held, else why not.
        virtual QString request(const QString& chip, int offset, Pull pull) = 0;
        virtual int edgeWithin(int ms) = 0; // 1: an edge, 0: none within ms, -1: failed (errno)
        virtual bool readEdge() = 0;        // takes the edge that waits
        virtual int value() = 0;            // 1: closed, 0: open, -1: failed (errno)
        virtual void release() = 0;
    };
    static std::unique_ptr<Line> libgpiod();

    GpioInput(const QString& chip, int offset, Pull pull, int retryMs,
              std::unique_ptr<Line> line = libgpiod(), QObject* parent = nullptr);
    ~GpioInput() override;

    void start() override;

    static constexpr int kEdgeWaitMs = 200;

private:
    void run();

    const QString m_chip;
    const int m_offset;
    const Pull m_pull;
    const int m_retryMs;
    const std::unique_ptr<Line> m_line;
};
