/*
 * Polls one Modbus input bit on the reader thread and reports it as a contact state. run() keeps
 * one connection across polls; a failed connect or read reports a fault and frees the context, so
 * the next pass builds a new one. The destructor calls stopReader() while m_address, which run()
 * reads, still exists.
 */
#include "ModbusInput.h"

#include <cerrno>
#include <modbus.h>

ModbusInput::ModbusInput(const Address& address, QObject* parent) : ContactInput(parent), m_address(address)
{}

ModbusInput::~ModbusInput()
{
    stopReader();
}

void ModbusInput::start()
{
    startReader([this] { run(); });
}

namespace {

QString failure(const char* what)
{
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(modbus_strerror(errno));
}

} // namespace

void ModbusInput::run()
{
    const QByteArray host = m_address.host.toUtf8();
    const QByteArray port = QByteArray::number(m_address.port);
    const auto timeoutSeconds = static_cast<uint32_t>(m_address.timeoutMs / 1000);
    // The part below a second, in microseconds: 1500 ms gives 1 s and 500000 µs.
    const auto timeoutMicroseconds = static_cast<uint32_t>(m_address.timeoutMs % 1000 * 1000);
    modbus_t* module = nullptr;
    do {
        if (!module) {
            module = modbus_new_tcp_pi(host.constData(), port.constData());
            if (!module) {
                report(State::Fault, failure("no such module address"));
                // In a do-while, continue goes to the condition, so the interval is still waited
                // out before the next try.
                continue;
            }
            modbus_set_slave(module, m_address.unit);
            modbus_set_response_timeout(module, timeoutSeconds, timeoutMicroseconds);
            if (modbus_connect(module) == -1) {
                report(State::Fault, failure("cannot connect"));
                modbus_free(module);
                module = nullptr;
                continue;
            }
        }
        uint8_t bit = 0;
        if (modbus_read_input_bits(module, m_address.input, 1, &bit) != 1) {
            // The message takes errno before modbus_close() and modbus_free() can change it.
            report(State::Fault, failure("no answer"));
            modbus_close(module);
            modbus_free(module);
            module = nullptr;
            continue;
        }
        report(bit ? State::Closed : State::Open);
    } while (pause(m_address.intervalMs));
    if (module) {
        modbus_close(module);
        modbus_free(module);
    }
}
