#pragma once
// What an operation did, for the front-end that asked: each maps the kind once (the web to
// its status codes, the remote port to the replies its peers know, the desktop to its status
// bar) and shows the message to the person who asked. Not to be dropped: a refusal a
// front-end does not answer is a button that does nothing and says nothing.
#include <QString>

class [[nodiscard]] OperationResult
{
public:
    enum class Kind
    {
        Done,
        Refused, // not now: an emergency runs, a table changed meanwhile, not this caller's
        Invalid, // the arguments are wrong: a count out of its bounds, an unknown name
        Failed,  // a store or a device failed
    };

    static OperationResult done(const QString& note = {}) { return {Kind::Done, note}; }
    static OperationResult refused(const QString& why) { return {Kind::Refused, why}; }
    static OperationResult invalid(const QString& why) { return {Kind::Invalid, why}; }
    static OperationResult failed(const QString& why) { return {Kind::Failed, why}; }

    Kind kind() const { return m_kind; }
    bool isDone() const { return m_kind == Kind::Done; }
    // Done: a note beside it (empty when none); otherwise why not, for the person who asked.
    const QString& message() const { return m_message; }
    // "done", "refused", "invalid", "failed": the log's word.
    const char* kindWord() const;

    bool operator==(const OperationResult&) const = default;

private:
    OperationResult(Kind kind, const QString& message) : m_kind(kind), m_message(message) {}
    Kind m_kind;
    QString m_message;
};
