#pragma once
// The web console's password hashed and checked by qcring-password, a short-lived process of
// its own beside the executable. Argon2id maps and touches 64 MB by design: inside the bell
// system its page faults hold the process's memory-map lock, and the bell thread's next heap
// growth waits behind them (measured: stalls of up to 240 ms on a busy two-core machine). In
// another process it is another lock. Both calls block until that process ends: call them
// from a worker thread.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace passwordprocess {

// What qcring-password reads at most: a login's body is at most 1 MB.
constexpr qsizetype kMaxInput = 2 * 1024 * 1024;
// What it writes at most: one stored hash.
constexpr qsizetype kMaxOutput = 1024;
// A check takes well under a second; one still running after this has hung and is ended.
constexpr std::chrono::milliseconds kTimeLimit{30'000};
// qcring-password's nice value: it gives way to the bell system.
constexpr int kNice = 10;
// qcring-password's exit status.
enum ExitStatus : int
{
    kRight = 0,
    kWrong = 1,
    kFailed = 2
};

enum class Verdict
{
    Right,
    Wrong,
    Failed
};

class PasswordProcess
{
public:
    // `program`: the helper to start, by default qcring-password beside the running executable.
    explicit PasswordProcess(QString program = defaultProgram(),
                             std::chrono::milliseconds timeLimit = kTimeLimit);
    static QString defaultProgram();

    // Whether `password` matches the stored form `stored`; Failed (logged) when the helper
    // could not be started, crashed, hung or answered nonsense.
    Verdict verify(const QString& stored, const QByteArray& password) const;
    // The stored form of `password`; none (logged) when the helper failed.
    std::optional<QString> hash(const QByteArray& password) const;

private:
    struct Finished
    {
        int exitStatus = kFailed;
        QByteArray output;
    };
    // Starts the helper with `mode`, hands it `input` on standard input and waits for it to
    // end; none when it could not be started, was killed or was ended for its time.
    std::optional<Finished> run(const char* mode, const QByteArray& input) const;

    QString m_program;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace passwordprocess
