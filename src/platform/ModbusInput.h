#pragma once
// A discrete input of a Modbus TCP I/O module (the DIN-rail boxes that take a fire panel's
// relay): read with function 02 every `intervalMs` on the input's own thread, each request
// given `timeoutMs` to be answered. A module that cannot be reached or does not answer is a
// fault, tried again every interval; the input bit set reads as closed.
#include "platform/ContactInput.h"

class ModbusInput : public ContactInput
{
    Q_OBJECT
public:
    struct Address
    {
        QString host; // a name or an address
        int port = 502;
        int unit = 1;  // the module's unit identifier
        int input = 0; // the discrete input's address, from 0
        int intervalMs = 200;
        int timeoutMs = 1000;
    };
    explicit ModbusInput(const Address& address, QObject* parent = nullptr);
    ~ModbusInput() override;

    void start() override;

private:
    void run();

    const Address m_address;
};
