#pragma once
// A Modbus TCP I/O module on loopback for the tests: libmodbus's own server answering from a
// mapping of eight discrete inputs, one client at a time, on a thread of its own.
#include <atomic>
#include <modbus.h>
#include <mutex>
#include <thread>

class ModbusModule
{
public:
    // Port 0 takes a free port; port() tells which, so a restart can take it again.
    explicit ModbusModule(int port = 0);
    ~ModbusModule() { stop(); }

    bool listening() const { return m_server.joinable(); }
    int port() const { return m_port; }
    void setInput(int address, bool set);
    void stop();

private:
    void serve(int listening);

    modbus_t* m_context = nullptr;
    modbus_mapping_t* m_mapping = nullptr;
    std::mutex m_lock;
    std::atomic<bool> m_stopping = false;
    std::thread m_server;
    int m_port = 0;
};
