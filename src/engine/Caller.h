#pragma once
#include <QHostAddress>
#include <QString>
#include <initializer_list>

// Who asked for an operation: the log names it, and the bell record does.
struct Caller
{
    enum class Source
    {
        Timetable,
        Desktop,
        Web,
        Remote,
        CommandLine,
        Input, // a contact input (ContactLinkage), by its name
    };
    Source source = Source::Desktop;
    QHostAddress address; // the peer of the web console or the remote port
    QString inputName{};  // the contact input's name

    static Caller timetable() { return {Source::Timetable, {}}; }
    static Caller desktop() { return {Source::Desktop, {}}; }
    static Caller web(const QHostAddress& address) { return {Source::Web, address}; }
    static Caller remote(const QHostAddress& address) { return {Source::Remote, address}; }
    static Caller commandLine() { return {Source::CommandLine, {}}; }
    static Caller input(const QString& name) { return {Source::Input, {}, name}; }

    // "desktop", "web 10.0.0.5", "remote 10.0.0.7", "input 联动输入1", ...
    QString text() const;
};

// A set of callers' sources, as an operation's row names those it serves.
class Callers
{
public:
    constexpr Callers(std::initializer_list<Caller::Source> sources)
    {
        for (Caller::Source s : sources)
            m_bits |= bit(s);
    }
    constexpr bool contains(Caller::Source s) const { return (m_bits & bit(s)) != 0; }

private:
    static constexpr unsigned bit(Caller::Source s) { return 1U << static_cast<unsigned>(s); }
    unsigned m_bits = 0;
};
