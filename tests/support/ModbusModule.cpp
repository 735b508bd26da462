/*
 * Answers Modbus requests from a bit table that a test can change meanwhile. The constructor binds
 * the port and starts the thread, serve() polls its sockets, and stop() joins that thread before
 * freeing what it uses. setInput() and the reply take turns on the table through m_lock.
 */
#include "ModbusModule.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <unistd.h>

ModbusModule::ModbusModule(int port)
{
    m_context = modbus_new_tcp("127.0.0.1", port);
    m_mapping = modbus_mapping_new(0, 8, 0, 0);
    const int listening = modbus_tcp_listen(m_context, 1);
    if (listening < 0)
        return; // listening() tells
    // With port 0 the kernel picks the port, so it is read back from the socket.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.sin_port);
    m_server = std::thread([this, listening] { serve(listening); });
}

void ModbusModule::setInput(int address, bool set)
{
    std::lock_guard lock(m_lock);
    m_mapping->tab_input_bits[address] = set ? 1 : 0;
}

void ModbusModule::stop()
{
    if (m_server.joinable()) {
        m_stopping = true;
        m_server.join();
    }
    if (m_mapping)
        modbus_mapping_free(m_mapping);
    if (m_context)
        modbus_free(m_context);
    // Cleared so that the destructor's stop() after an explicit one frees nothing twice.
    m_mapping = nullptr;
    m_context = nullptr;
}

void ModbusModule::serve(int listening)
{
    int client = -1;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!m_stopping) {
        // select() overwrites the set and may change the timeout, so both are rebuilt each pass.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listening, &readable);
        if (client >= 0)
            FD_SET(client, &readable);
        timeval tick{0, 20000};
        if (::select(std::max(listening, client) + 1, &readable, nullptr, nullptr, &tick) <= 0)
            continue;
        if (FD_ISSET(listening, &readable)) {
            if (client >= 0)
                ::close(client);
            client = ::accept(listening, nullptr, nullptr);
            continue;
        }
        // Only the client can be ready here: a ready listener went round the loop above.
        modbus_set_socket(m_context, client);
        const int received = modbus_receive(m_context, query);
        if (received > 0) {
            std::lock_guard lock(m_lock);
            modbus_reply(m_context, query, received, m_mapping);
        } else if (received == -1) {
            ::close(client);
            client = -1;
        }
    }
    if (client >= 0)
        ::close(client);
    ::close(listening);
}
