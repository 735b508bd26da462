// Contact inputs: a Modbus TCP module's discrete input read from a real libmodbus server on
// loopback (flipped, stopped, started again), a serial port's modem-status line through a
// test double of the kernel's modem-status calls (a pseudo-terminal has no modem lines), and
// the debounce that takes bounces out of their readings.
#include "ModbusModule.h"
#include "TestSupport.h"
#include "platform/ContactDebounce.h"
#include "platform/GpioInput.h"
#include "platform/ModbusInput.h"
#include "platform/ModemLineInput.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Upper bound for the waits in this file, in milliseconds. They end as soon as their condition
// holds, so a generous value costs time only when a test fails.
constexpr int kWaitMs = 10000;

// Waits until `input` reports `state`; the readings seen on the way stay in `spy`.
bool waitFor(QSignalSpy& spy, ContactInput::State state, int from = 0)
{
    // Looks at the readings from index `from` onwards. A test that expects a state for the second
    // time passes the current size, or the earlier reading of that state would satisfy it at once.
    const auto seen = [&] {
        for (int i = from; i < spy.size(); ++i)
            if (spy.at(i).at(0).value<ContactInput::State>() == state)
                return true;
        return false;
    };
    // Looks before waiting, so a reading already in the spy returns immediately. spy.wait runs the
    // event loop, which lets readings sent from another thread arrive. It also returns early on a
    // signal while `waited` still grows by 50, so the limit is 200 turns rather than an exact
    // time.
    for (int waited = 0; !seen() && waited < kWaitMs; waited += 50)
        spy.wait(50);
    // Looks once more, for a reading that came in during the last turn.
    return seen();
}

// Test double of the kernel's modem-status calls: the lines as the test sets them, a port
// that can be "unplugged" (the calls fail with ENODEV), and a wait that ends at each change.
class ModemLinesDouble
{
public:
    // Hands out three callables, to read the lines, wait for a change and interrupt a wait. They
    // capture this object by pointer, so it must outlive the input that uses them; the tests
    // declare it before the input, which is then destroyed first.
    ModemLineInput::ModemStatus status()
    {
        return {
            [this](int, int* bits) {
                std::lock_guard lock(m_lock);
                if (m_unplugged) {
                    errno = ENODEV;
                    return -1;
                }
                *bits = m_bits;
                return 0;
            },
            // As the kernel's: changes count from the start of the wait.
            [this](int, int mask, int limitMs) {
                std::unique_lock lock(m_lock);
                // Remembers the lines as they are when the wait begins. Comparing by XOR and then
                // masking ends the wait for a watched line alone: with DCD watched, raising CTS
                // gives a difference of CTS, the mask leaves 0 and the wait goes on. A change made
                // before this point goes unnoticed here and has to be found by reading the lines
                // again.
                const int bits = m_bits;
                const bool ended = m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
                    return m_interrupted || m_unplugged || ((m_bits ^ bits) & mask);
                });
                // Tested first, so unplugging wins over a change or an interruption that comes
                // with it. The wait fails with EIO, while a read of an unplugged port fails with
                // ENODEV; the input has to treat both as a fault.
                if (m_unplugged) {
                    errno = EIO;
                    return -1;
                }
                // Reaching the time limit and being interrupted look the same to the caller, a
                // failure with EINTR. Clearing the flag makes one interruption end one wait.
                if (!ended || m_interrupted) {
                    m_interrupted = false;
                    errno = EINTR;
                    return -1;
                }
                return 0;
            },
            [this](pthread_t) {
                // The thread handle is ignored, since a flag and a wake-up stand in for a signal.
                // The flag stays set until a wait consumes it, so an interruption sent between two
                // waits ends the next one instead of being lost.
                std::lock_guard lock(m_lock);
                m_interrupted = true;
                m_changed.notify_all();
            },
        };
    }
    // Replaces the whole set of lines, so a line missing from `bits` is dropped.
    void setBits(int bits)
    {
        std::lock_guard lock(m_lock);
        m_bits = bits;
        m_changed.notify_all();
    }
    // Leaves the line values alone: a port that is plugged in again reads as it did before.
    void setUnplugged(bool unplugged)
    {
        std::lock_guard lock(m_lock);
        m_unplugged = unplugged;
        m_changed.notify_all();
    }

private:
    // Guards the three values below, which the test changes while the input may be reading or
    // waiting on another thread.
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_bits = 0;
    bool m_unplugged = false;
    bool m_interrupted = false;
};

// Test double of the kernel's modem-status calls that returns `bits` one per read, each wait
// ending at once until the last is read, then blocking until interrupted.
class ChatteringModemLines
{
public:
    // Needs at least one value, because reading falls back to the last element of the list.
    explicit ChatteringModemLines(QList<int> bits) : m_bits(std::move(bits)) {}
    ModemLineInput::ModemStatus status()
    {
        return {
            [this](int, int* bits) {
                // Once the list is used up, further reads repeat its last value: with 100 values
                // and m_read at 100, min(100, 99) picks index 99. The counter keeps growing past
                // the end.
                std::lock_guard lock(m_lock);
                *bits = m_bits.at(std::min(m_read, int(m_bits.size()) - 1));
                // Wakes waitUntilAllRead at the moment the last value is handed out.
                if (++m_read == m_bits.size())
                    m_changed.notify_all();
                return 0;
            },
            [this](int, int, int) {
                std::unique_lock lock(m_lock);
                // Unread values count as a change that has already happened, so the input reads
                // again without a pause. The mask and time limit play no part in this double.
                if (m_read < m_bits.size())
                    return 0;
                // Has no time limit, so once the list is used up nothing but the interrupt
                // callable ends this wait, and an input must call it before it can stop.
                m_changed.wait(lock, [&] { return m_interrupted; });
                m_interrupted = false;
                errno = EINTR;
                return -1;
            },
            [this](pthread_t) {
                std::lock_guard lock(m_lock);
                m_interrupted = true;
                m_changed.notify_all();
            },
        };
    }
    // Blocks this thread (no events) until every value was read.
    bool waitUntilAllRead()
    {
        // Gives up with false after kWaitMs. It shares the condition variable with the blocked
        // wait above, which is why the notifications wake all waiters and each checks its own
        // condition.
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_read >= m_bits.size(); });
    }

private:
    const QList<int> m_bits;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_read = 0;
    bool m_interrupted = false;
};

// Test double at the libgpiod boundary (this machine's kernel has no gpio-sim): a chip that
// can be missing or go away, a line whose value the test sets, an edge at each change.
class GpioLineDouble final : public GpioInput::Line
{
public:
    // The state behind the line, kept apart from it because the input takes ownership of the line
    // object. The test holds a second shared pointer and goes on changing the board through that.
    struct Board
    {
        std::mutex lock;
        std::condition_variable changed;
        bool chipPresent = true;
        int value = 0;
        // Edges that have happened but have not been read yet.
        int edges = 0;
        int requests = 0;
        // Runs the change under the lock and then wakes the waiter, so several fields altered
        // together are seen together. The change must not call set() itself: the mutex is not
        // recursive.
        void set(const std::function<void(Board&)>& change)
        {
            std::lock_guard guard(lock);
            change(*this);
            changed.notify_all();
        }
    };
    explicit GpioLineDouble(std::shared_ptr<Board> board) : m_board(std::move(board)) {}

    // An empty string means success, any other text is the error. A successful request discards
    // pending edges, so after a chip returns, the line's state has to come from value() and not
    // from an old edge.
    QString request(const QString&, int, GpioInput::Pull) override
    {
        std::lock_guard guard(m_board->lock);
        ++m_board->requests;
        if (!m_board->chipPresent)
            return QStringLiteral("cannot open the chip: No such file or directory");
        m_board->edges = 0;
        return {};
    }
    // Returns 1 for a pending edge, 0 when the time passes without one, and -1 with errno set when
    // the chip is gone. The missing chip is checked first, so it hides edges still pending.
    int edgeWithin(int ms) override
    {
        std::unique_lock guard(m_board->lock);
        m_board->changed.wait_for(guard, std::chrono::milliseconds(ms),
                                  [&] { return m_board->edges > 0 || !m_board->chipPresent; });
        if (!m_board->chipPresent) {
            errno = ENODEV;
            return -1;
        }
        return m_board->edges > 0 ? 1 : 0;
    }
    // Takes one pending edge without waiting. Call it after edgeWithin() returned 1, or the count
    // drops below zero and the next real edge is swallowed.
    bool readEdge() override
    {
        std::lock_guard guard(m_board->lock);
        --m_board->edges;
        return true;
    }
    int value() override
    {
        std::lock_guard guard(m_board->lock);
        if (!m_board->chipPresent) {
            errno = ENODEV;
            return -1;
        }
        return m_board->value;
    }
    // Nothing to give back: the double holds no kernel handle, and the board lives as long as a
    // shared pointer to it.
    void release() override {}

private:
    std::shared_ptr<GpioLineDouble::Board> m_board;
};

// A pseudo-terminal's far end: a device that opens as a serial port does.
class PseudoTerminal
{
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. The far end can
    // be opened by name after grantpt and unlockpt have run on the master.
    PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        ::grantpt(m_master);
        ::unlockpt(m_master);
    }
    // Closing the master hangs up the far end, so the tests declare the terminal before the input
    // that opens it.
    ~PseudoTerminal() { ::close(m_master); }
    // ptsname returns a static buffer that a later call may overwrite; the conversion copies it at
    // once.
    QString device() const { return QString::fromLocal8Bit(::ptsname(m_master)); }

private:
    int m_master;
};

} // namespace

// Each input test attaches its spy before start(), so that the first reading cannot be missed. In
// a recorded reading, argument 0 is the state, argument 1 the explanation of a fault and argument
// 2 the number of changes folded into it.
class TestContactInput : public QObject
{
    Q_OBJECT
private slots:
    void modbusInputFollowsTheModuleAndItsAbsence();
    void modbusInputOutsideTheModuleIsAFault();
    void modemLineFollowsItsLineOnly();
    void modemLineUnpluggedIsAFaultUntilBack();
    void modemLineOfAPortWithoutModemLinesIsAFault();
    void modemLineOfAMissingDeviceIsAFault();
    void aChatteringLineIsHandedOverAsOneReading();
    void gpioLineFollowsItsValueAndItsChip();
    void gpioOfAMissingChipIsAFault();
    void gpioOnTheKernelsSimulator();
    void debounce_data();
    void debounce();
};

void TestContactInput::modbusInputFollowsTheModuleAndItsAbsence()
{
    // Held by pointer so that the test can destroy the server and later build another one while
    // the same input keeps running.
    auto module = std::make_unique<ModbusModule>();
    QVERIFY(module->listening());
    // Kept because the input is tied to this port for its whole life; the second server has to
    // listen on the same one to be found again.
    const int port = module->port();
    ModbusInput input({QStringLiteral("127.0.0.1"), port, 1, 3, 20, 500});
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Open));

    module->setInput(3, true);
    QVERIFY(waitFor(readings, ContactInput::State::Closed));
    module->setInput(2, false); // another input of the module changes nothing
    module->setInput(3, false);
    QVERIFY(waitFor(readings, ContactInput::State::Open, readings.size()));

    module->setInput(3, true);
    QVERIFY(waitFor(readings, ContactInput::State::Closed, readings.size()));
    module.reset(); // the module is gone: a fault, not the last reading kept
    int from = readings.size();
    QVERIFY(waitFor(readings, ContactInput::State::Fault, from));
    // A fault must say why, and this text is what carries the cause.
    QVERIFY(!readings.last().at(1).toString().isEmpty());

    module = std::make_unique<ModbusModule>(port);
    QVERIFY(module->listening());
    module->setInput(3, true);
    from = readings.size();
    QVERIFY(waitFor(readings, ContactInput::State::Closed, from));
    // Each change is reported once, not at every poll.
    QTest::qWait(200);
    QCOMPARE(readings.size(), from + 1);
}

void TestContactInput::modbusInputOutsideTheModuleIsAFault()
{
    ModbusModule module;
    QVERIFY(module.listening());
    // Asks for input 200, which the module does not offer. The connection works and the module
    // itself refuses the request, so the fault has to carry libmodbus' message about an illegal
    // data address.
    ModbusInput input({QStringLiteral("127.0.0.1"), module.port(), 1, 200, 20, 500});
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
    QVERIFY2(readings.last().at(1).toString().contains(QStringLiteral("address")),
             qPrintable(readings.last().at(1).toString()));
}

void TestContactInput::modemLineFollowsItsLineOnly()
{
    PseudoTerminal port;
    ModemLinesDouble lines;
    ModemLineInput input(port.device(), ModemLineInput::Line::Dcd, 50, lines.status());
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Open));

    // Set at once: perhaps before the first wait starts, when only the recheck sees it.
    lines.setBits(TIOCM_CAR);
    QVERIFY(waitFor(readings, ContactInput::State::Closed));
    lines.setBits(TIOCM_CAR | TIOCM_CTS); // another line
    lines.setBits(0);
    QVERIFY(waitFor(readings, ContactInput::State::Open, readings.size()));
    // Open, closed, open: the change of CTS in between must not have added a reading.
    QCOMPARE(readings.size(), 3);
}

void TestContactInput::modemLineUnpluggedIsAFaultUntilBack()
{
    PseudoTerminal port;
    ModemLinesDouble lines;
    // Set before the input starts, so its first reading is already closed.
    lines.setBits(TIOCM_DSR);
    ModemLineInput input(port.device(), ModemLineInput::Line::Dsr, 20, lines.status());
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Closed));

    lines.setUnplugged(true);
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
    lines.setUnplugged(false);
    // The double kept DSR raised while unplugged, so closed is expected again. Counting from the
    // current size demands a new reading, since the first one was closed too.
    QVERIFY(waitFor(readings, ContactInput::State::Closed, readings.size()));
}

void TestContactInput::modemLineOfAPortWithoutModemLinesIsAFault()
{
    PseudoTerminal port; // the kernel's own calls: a pseudo-terminal has no modem lines
    // Without the last argument the input uses the real system calls. The terminal opens normally,
    // so the fault comes from asking for modem lines and not from opening, unlike in the next
    // test.
    ModemLineInput input(port.device(), ModemLineInput::Line::Cts, 1000);
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
}

void TestContactInput::modemLineOfAMissingDeviceIsAFault()
{
    // The double would answer every call, which leaves the failed open as the one possible cause
    // of the fault.
    ModemLinesDouble lines;
    ModemLineInput input(QStringLiteral("/dev/ttyUSB-none"), ModemLineInput::Line::Cts, 20, lines.status());
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
    QVERIFY(readings.last().at(1).toString().startsWith(QStringLiteral("cannot open")));
}

void TestContactInput::aChatteringLineIsHandedOverAsOneReading()
{
    PseudoTerminal port;
    // One hundred alternating values: index 0 is 0, which is open, and index 99 is odd, so the
    // last is CTS, which is closed. Between 100 values lie 99 changes, the number expected below.
    QList<int> bits;
    for (int i = 0; i < 100; ++i)
        bits << (i % 2 ? TIOCM_CTS : 0);
    ChatteringModemLines lines(bits);
    ModemLineInput input(port.device(), ModemLineInput::Line::Cts, 1000, lines.status());
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    // Blocks on a condition variable instead of running the event loop. Waiting with qWait here
    // would let readings be delivered one after another, and nothing would be left to fold
    // together.
    QVERIFY(lines.waitUntilAllRead()); // the owner's thread takes no events meanwhile
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 1, kWaitMs);
    // Leaves time for a second reading to show up, which the next line would then catch.
    QTest::qWait(50);
    QCOMPARE(readings.size(), 1);
    QCOMPARE(readings.at(0).at(0).value<ContactInput::State>(), ContactInput::State::Closed); // the last
    QCOMPARE(readings.at(0).at(2).toInt(), 99);

    ContactDebounce debounce(50);
    // The folded count is passed on with the reading, so the changes hidden in it still count as
    // bounces. As the debounce's first reading it takes effect without a wait.
    debounce.feed(ContactInput::State::Closed, {}, 99);
    QCOMPARE(debounce.bounces(), 99);
}

void TestContactInput::gpioLineFollowsItsValueAndItsChip()
{
    auto board = std::make_shared<GpioLineDouble::Board>();
    // The chip is missing from the start, so the input has to keep trying until it appears rather
    // than give up after the first failure.
    board->chipPresent = false;
    GpioInput input(QStringLiteral("/dev/gpiochip0"), 17, GpioInput::Pull::Up, 20,
                    std::make_unique<GpioLineDouble>(board));
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Fault)); // no chip yet
    board->set([](auto& b) { b.chipPresent = true; });
    QVERIFY(waitFor(readings, ContactInput::State::Open));

    // Value and edge change in one step under the lock; a waiter woken by the edge therefore finds
    // the new value.
    board->set([](auto& b) {
        b.value = 1;
        ++b.edges;
    });
    QVERIFY(waitFor(readings, ContactInput::State::Closed));
    board->set([](auto& b) { b.chipPresent = false; }); // the expander unplugged
    int from = readings.size();
    QVERIFY(waitFor(readings, ContactInput::State::Fault, from));
    board->set([](auto& b) { b.chipPresent = true; });
    from = readings.size();
    // The value is still 1, but the new request has cleared the edges. Closed can come only from
    // reading the line after the request, not from waiting for an edge.
    QVERIFY(waitFor(readings, ContactInput::State::Closed, from));
}

void TestContactInput::gpioOfAMissingChipIsAFault()
{
    // libgpiod itself, on a chip that is not there.
    GpioInput input(QStringLiteral("/dev/gpiochip-none"), 0, GpioInput::Pull::Up, 1000);
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
    // The double's request() reports a missing chip with the same opening words.
    QVERIFY2(readings.last().at(1).toString().startsWith(QStringLiteral("cannot open the chip")),
             qPrintable(readings.last().at(1).toString()));
}

// The kernel's gpio-sim through configfs (root, a kernel with CONFIG_GPIO_SIM): a simulated
// chip whose line is pulled down by the test, which reads as closed with the pull-up request.
void TestContactInput::gpioOnTheKernelsSimulator()
{
    const QString sim = QStringLiteral("/sys/kernel/config/gpio-sim");
    if (!QFileInfo(sim).isDir())
        QSKIP("this kernel has no gpio-sim (no configfs gpio-sim: CONFIG_GPIO_SIM is off and modules "
              "cannot be loaded); the GPIO input is tested through the double at the libgpiod boundary");
    const QString device = sim + QStringLiteral("/qcring-test");
    // The file object closes on return, which passes the buffered text to the kernel before the
    // next step.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // Kernel attributes end in a newline, which would spoil the paths built from them. An
    // unreadable file gives an empty string.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    };
    // In configfs, making a directory creates the object: the outer one is the simulated device,
    // the inner one its bank of lines.
    QVERIFY(QDir().mkpath(device + QStringLiteral("/bank0")));
    // Runs on every way out from here, including a failed QVERIFY. The inner directory goes before
    // the outer one. Because the guard is declared before the input, the input is destroyed first
    // and lets go of the line before the chip disappears.
    const auto removed = qScopeGuard([&] {
        write(device + QStringLiteral("/live"), "0");
        QDir().rmdir(device + QStringLiteral("/bank0"));
        QDir().rmdir(device);
    });
    QVERIFY(write(device + QStringLiteral("/bank0/num_lines"), "8"));
    QVERIFY(write(device + QStringLiteral("/live"), "1"));
    // The kernel chooses the chip's name when the device goes live, so it can be read no earlier.
    const QString chip = read(device + QStringLiteral("/bank0/chip_name"));
    const QString pull = QStringLiteral("/sys/devices/platform/%1/%2/sim_gpio3/pull")
                             .arg(read(device + QStringLiteral("/dev_name")), chip);
    GpioInput input(QStringLiteral("/dev/") + chip, 3, GpioInput::Pull::Up, 100);
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Open));
    QVERIFY(write(pull, "pull-down"));
    QVERIFY(waitFor(readings, ContactInput::State::Closed));
    QVERIFY(write(pull, "pull-up"));
    QVERIFY(waitFor(readings, ContactInput::State::Open, readings.size()));
}

// The first reading and anything to or from a fault take effect at once; other changes are held
// first. A return to the settled state during the hold cancels the change and counts one bounce.
void TestContactInput::debounce_data()
{
    using S = ContactInput::State;
    QTest::addColumn<QList<S>>("fed"); // in one turn of the event loop
    QTest::addColumn<S>("settled");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("bounces");
    QTest::addRow("first reading at once") << QList{S::Open} << S::Open << 1 << 0;
    QTest::addRow("held change") << QList{S::Open, S::Closed} << S::Closed << 2 << 0;
    QTest::addRow("bounce ignored and counted") << QList{S::Open, S::Closed, S::Open} << S::Open << 1 << 1;
    QTest::addRow("two bounces") << QList{S::Open, S::Closed, S::Open, S::Closed, S::Open} << S::Open << 1
                                 << 2;
    // Closed settles at once, open is held, the return to closed cancels it as one bounce, and the
    // final open is held to the end: two changes, one bounce.
    QTest::addRow("bounce then held") << QList{S::Closed, S::Open, S::Closed, S::Open} << S::Open << 2 << 1;
    QTest::addRow("fault at once") << QList{S::Closed, S::Fault} << S::Fault << 2 << 0;
    QTest::addRow("reading after a fault at once") << QList{S::Fault, S::Closed} << S::Closed << 2 << 0;
    QTest::addRow("repeated reading no change") << QList{S::Closed, S::Closed} << S::Closed << 1 << 0;
}

void TestContactInput::debounce()
{
    QFETCH(QList<ContactInput::State>, fed);
    QFETCH(ContactInput::State, settled);
    QFETCH(int, changes);
    QFETCH(int, bounces);
    ContactDebounce debounce(50);
    // Attached before feeding, because the first reading can be reported from within feed().
    QSignalSpy changed(&debounce, &ContactDebounce::changed);
    // No events run inside this loop, so a held change cannot settle between two readings, however
    // slow the machine is.
    for (ContactInput::State reading : fed)
        debounce.feed(reading);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), changes, kWaitMs);
    // Three times the hold of 50 ms given above. The comparison before it proves that enough
    // changes came, the one after it that no more followed.
    QTest::qWait(150); // a change still held would land by now
    QCOMPARE(changed.size(), changes);
    QCOMPARE(debounce.state(), settled);
    QCOMPARE(debounce.bounces(), bounces);
}

// Runs without a display but with an event loop, which the spies, timers and readings from other
// threads depend on.
QTEST_GUILESS_MAIN(TestContactInput)
#include "tst_contactinput.moc"
