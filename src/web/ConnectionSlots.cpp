/*
 * Keeps a table of slots that live as long as the shared pointers handed out by take: the last
 * owner's deleter calls release, which drops the entry and frees the slot. Shares are counted
 * afresh from the table at each take.
 */
#include "ConnectionSlots.h"

#include <algorithm>
#include <unordered_map>

namespace {

// An evicted slot stays in the table until its owners let go, but stops counting at once.
bool inPool(const ConnectionSlots::Slot* slot)
{
    return !slot->session && !slot->evicted;
}

} // namespace

int ConnectionSlots::held(const std::string& address) const
{
    return int(std::count_if(m_slots.cbegin(), m_slots.cend(),
                             [&](const Slot* s) { return inPool(s) && s->address == address; }));
}

std::shared_ptr<ConnectionSlots::Slot> ConnectionSlots::take(const std::string& address, const char** refusal)
{
    const int own = held(address) + 1; // with the newcomer
    if (own > kPerAddress) {
        *refusal = "too many connections from this address";
        return nullptr;
    }
    const int pool = int(std::count_if(m_slots.cbegin(), m_slots.cend(), inPool));
    if (pool >= kPoolSlots) {
        std::unordered_map<std::string, int> holders;
        for (const Slot* s : m_slots)
            if (inPool(s))
                ++holders[s->address];
        // The newcomer's address competes with itself included: holding 3, it counts as 4, so the
        // slot closed may be one of its own.
        holders[address] = own;
        Slot* victim = nullptr;
        const auto before = [&](const Slot* a, const Slot* b) {
            const int ha = holders[a->address], hb = holders[b->address];
            if (ha != hb)
                return ha > hb;
            if (a->phase != b->phase)
                return a->phase < b->phase;
            return a->order < b->order;
        };
        for (Slot* s : m_slots)
            if (inPool(s) && holders[s->address] >= own && (!victim || before(s, victim)))
                victim = s;
        if (!victim) {
            *refusal = "all connections in use";
            return nullptr;
        }
        // Marked before closing, so the place is free for the newcomer even though the entry and
        // m_count last until release.
        victim->evicted = true;
        if (victim->close)
            victim->close();
    }
    auto* slot = new Slot;
    slot->address = address;
    slot->order = ++m_taken;
    m_slots.push_back(slot);
    ++m_count;
    // The deleter keeps the table alive: a connection may end after the server's own objects.
    return std::shared_ptr<Slot>(slot, [table = shared_from_this()](Slot* s) { table->release(s); });
}

void ConnectionSlots::holdsSession(Slot& slot)
{
    // Repeated calls for one slot count it once; with the reserve full, the connection stays in
    // the pool.
    if (slot.session || slot.evicted || m_inReserve >= kSessionSlots)
        return;
    slot.session = true;
    ++m_inReserve;
}

void ConnectionSlots::release(Slot* slot)
{
    if (slot->session)
        --m_inReserve;
    m_slots.erase(std::find(m_slots.begin(), m_slots.end(), slot));
    --m_count;
    delete slot;
}
