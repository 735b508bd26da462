#pragma once
// Who holds the web console's connections, and who makes room when they are all taken. A
// connection whose request carried a valid session leaves the pool for a reserve of its own
// (kSessionSlots): the administrator is never refused for want of slots. The pool (kPoolSlots)
// holds everyone else, at most kPerAddress from one address. When the pool is full a newcomer
// takes the slot of a connection from whichever address holds the most (its own address
// counted with the newcomer): first one idle or in its TLS handshake, then one still sending
// its head, then any, the oldest first; an address that would hold more than every other is
// refused instead. So slots are shared out evenly among the addresses that want them: an
// address holding none (an administrator about to log in) always gets one, an address holding
// one gets a second while fewer than 63 other addresses share the pool. 4 addresses or 40,
// reconnecting as fast as they are closed, only take slots from each other. I/O thread, but
// the count.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots>
{
public:
    static constexpr int kPoolSlots = 64;
    static constexpr int kPerAddress = 16;
    static constexpr int kSessionSlots = 64;

    // What a connection is doing, in the order its slot is given up.
    enum class Phase
    {
        Idle, // waiting for a request, or in its TLS handshake
        Head, // a request's head arriving
        Busy, // a body, an answer on its way, or a live socket
    };

    struct Slot
    {
        std::string address;
        std::uint64_t order = 0; // when it was taken: lower is older
        Phase phase = Phase::Idle;
        bool session = false; // in the reserve: never given up
        bool evicted = false;
        std::function<void()> close; // ends the connection
    };

    // A slot for a connection from `address`, perhaps in place of one closed for it; none,
    // with why in *refusal, when it is refused.
    std::shared_ptr<Slot> take(const std::string& address, const char** refusal);
    // The connection of `slot` has shown a valid session: it moves to the reserve if there is
    // room there.
    void holdsSession(Slot& slot);
    int count() const { return m_count.load(); }

private:
    void release(Slot* slot);
    // The pool's slots `address` holds.
    int held(const std::string& address) const;

    std::vector<Slot*> m_slots;
    std::uint64_t m_taken = 0;
    int m_inReserve = 0;
    std::atomic<int> m_count{0};
};
