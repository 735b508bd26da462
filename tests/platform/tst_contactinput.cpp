// Contact inputs: a Modbus TCP module's discrete input read from a real libmodbus server on
// loopback (flipped, stopped, started again), a serial port's modem-status line through a
// test double of the kernel's modem-status calls (a pseudo-terminal has no modem lines), and
// the debounce that takes bounces out of their readings.
#include "ModbusModule.h"
#include "TestSupport.h"
#include "platform/ContactDebounce.h"
#include "platform/ModbusInput.h"
#include "platform/ModemLineInput.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;

// Waits until `input` reports `state`; the readings seen on the way stay in `spy`.
bool waitFor(QSignalSpy& spy, ContactInput::State state, int from = 0)
{
    const auto seen = [&] {
        for (int i = from; i < spy.size(); ++i)
            if (spy.at(i).at(0).value<ContactInput::State>() == state)
                return true;
        return false;
    };
    for (int waited = 0; !seen() && waited < kWaitMs; waited += 50)
        spy.wait(50);
    return seen();
}

// Test double of the kernel's modem-status calls: the lines as the test sets them, a port
// that can be "unplugged" (the calls fail with ENODEV), and a wait that ends at each change.
class ModemLinesDouble
{
public:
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
                const int bits = m_bits;
                const bool ended = m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
                    return m_interrupted || m_unplugged || ((m_bits ^ bits) & mask);
                });
                if (m_unplugged) {
                    errno = EIO;
                    return -1;
                }
                if (!ended || m_interrupted) {
                    m_interrupted = false;
                    errno = EINTR;
                    return -1;
                }
                return 0;
            },
            [this](pthread_t) {
                std::lock_guard lock(m_lock);
                m_interrupted = true;
                m_changed.notify_all();
            },
        };
    }
    void setBits(int bits)
    {
        std::lock_guard lock(m_lock);
        m_bits = bits;
        m_changed.notify_all();
    }
    void setUnplugged(bool unplugged)
    {
        std::lock_guard lock(m_lock);
        m_unplugged = unplugged;
        m_changed.notify_all();
    }

private:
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
    explicit ChatteringModemLines(QList<int> bits) : m_bits(std::move(bits)) {}
    ModemLineInput::ModemStatus status()
    {
        return {
            [this](int, int* bits) {
                std::lock_guard lock(m_lock);
                *bits = m_bits.at(std::min(m_read, int(m_bits.size()) - 1));
                if (++m_read == m_bits.size())
                    m_changed.notify_all();
                return 0;
            },
            [this](int, int, int) {
                std::unique_lock lock(m_lock);
                if (m_read < m_bits.size())
                    return 0;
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

// A pseudo-terminal's far end: a device that opens as a serial port does.
class PseudoTerminal
{
public:
    PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        ::grantpt(m_master);
        ::unlockpt(m_master);
    }
    ~PseudoTerminal() { ::close(m_master); }
    QString device() const { return QString::fromLocal8Bit(::ptsname(m_master)); }

private:
    int m_master;
};

} // namespace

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
    void debounce_data();
    void debounce();
};

void TestContactInput::modbusInputFollowsTheModuleAndItsAbsence()
{
    auto module = std::make_unique<ModbusModule>();
    QVERIFY(module->listening());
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
    QCOMPARE(readings.size(), 3);
}

void TestContactInput::modemLineUnpluggedIsAFaultUntilBack()
{
    PseudoTerminal port;
    ModemLinesDouble lines;
    lines.setBits(TIOCM_DSR);
    ModemLineInput input(port.device(), ModemLineInput::Line::Dsr, 20, lines.status());
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Closed));

    lines.setUnplugged(true);
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
    lines.setUnplugged(false);
    QVERIFY(waitFor(readings, ContactInput::State::Closed, readings.size()));
}

void TestContactInput::modemLineOfAPortWithoutModemLinesIsAFault()
{
    PseudoTerminal port; // the kernel's own calls: a pseudo-terminal has no modem lines
    ModemLineInput input(port.device(), ModemLineInput::Line::Cts, 1000);
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(waitFor(readings, ContactInput::State::Fault));
}

void TestContactInput::modemLineOfAMissingDeviceIsAFault()
{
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
    QList<int> bits;
    for (int i = 0; i < 100; ++i)
        bits << (i % 2 ? TIOCM_CTS : 0);
    ChatteringModemLines lines(bits);
    ModemLineInput input(port.device(), ModemLineInput::Line::Cts, 1000, lines.status());
    QSignalSpy readings(&input, &ContactInput::reading);
    input.start();
    QVERIFY(lines.waitUntilAllRead()); // the owner's thread takes no events meanwhile
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 1, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(readings.size(), 1);
    QCOMPARE(readings.at(0).at(0).value<ContactInput::State>(), ContactInput::State::Closed); // the last
    QCOMPARE(readings.at(0).at(2).toInt(), 99);

    ContactDebounce debounce(50);
    debounce.feed(ContactInput::State::Closed, {}, 99);
    QCOMPARE(debounce.bounces(), 99);
}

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
    QSignalSpy changed(&debounce, &ContactDebounce::changed);
    for (ContactInput::State reading : fed)
        debounce.feed(reading);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), changes, kWaitMs);
    QTest::qWait(150); // a change still held would land by now
    QCOMPARE(changed.size(), changes);
    QCOMPARE(debounce.state(), settled);
    QCOMPARE(debounce.bounces(), bounces);
}

QTEST_GUILESS_MAIN(TestContactInput)
#include "tst_contactinput.moc"
