#pragma once
// A dry contact wired to this box (a fire panel's output relay): closed, open, or a fault of
// the hardware that reads it (a module that does not answer, an adapter unplugged). One
// subclass per kind of hardware; each reads on a thread of its own and reports a reading at
// the first read and at every change, never more often. The reader hands a reading over to
// the owner's thread through one waiting slot: a reading that comes while the one before still
// waits (a contact that chatters faster than the owner's thread takes its events) takes its
// place, and the readings passed over are counted with the next one handed over, so the queue
// to the bell thread is one event long whatever the contact does. Made, started, destroyed and
// `reading` emitted on one thread (the owner's).
#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class ContactInput : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Closed,
        Open,
        Fault,
    };
    Q_ENUM(State)

    using QObject::QObject;
    ~ContactInput() override;

    // Starts the reader's thread; called once.
    virtual void start() = 0;

    static QString stateText(State state); // closed, open, fault

signals:
    // `detail` says what the fault is; empty for a contact that was read. `passedOver`: the
    // readings since the last one handed over that were replaced before they were taken.
    void reading(ContactInput::State state, const QString& detail, int passedOver);

protected:
    // The reader thread's body runs until `stopping()`; `wake`, when given, is called on
    // the owner's thread while it is stopped, until the body has returned (it interrupts a
    // call that blocks in the kernel).
    void startReader(std::function<void()> body, std::function<void()> wake = {});
    // Ends the reader; every subclass calls it in its destructor.
    void stopReader();
    // Reader thread: hands `state` over when it differs from the last one reported.
    void report(State state, const QString& detail = {});
    // Reader thread: waits `ms` or until stopped; false once stopping.
    bool pause(int ms);
    bool stopping() const;

private:
    void handOver();

    mutable std::mutex m_lock;
    std::condition_variable m_wakeUp;
    bool m_stopping = false; // guarded by m_lock
    bool m_finished = false; // guarded by m_lock
    std::function<void()> m_wake;
    std::thread m_reader;
    std::optional<std::pair<State, QString>> m_last;    // the reader's thread
    std::optional<std::pair<State, QString>> m_waiting; // guarded by m_lock
    int m_passedOver = 0;                               // guarded by m_lock
};
