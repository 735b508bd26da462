#pragma once
// Replaces a file in one step, every step checked: the new content goes to a temporary file
// beside the old one, every byte is written, flushed to the disk (fsync), the file closed and
// renamed over the old one, and the folder flushed so that the rename survives a power cut.
// On a failure before the rename the old file stays byte for byte and the temporary file is
// removed. A failure names the step and the system's reason ("write: No space left on
// device"); nothing here logs. A symbolic link is followed: its target is replaced.
// Any thread, one object per replacement. It waits for the disk: the UI thread hands what
// it writes often to a thread of its own.
#include <QByteArray>
#include <QString>
#include <optional>

class FileReplacement
{
public:
    enum class Access
    {
        // The old file's mode; a new file gets 0666 less the umask, as any new file does.
        AsBefore,
        // 0600, from the moment the temporary file exists: it holds a secret.
        OwnerOnly,
    };

    explicit FileReplacement(QString target, Access access = Access::AsBefore);
    ~FileReplacement(); // removes the temporary file unless committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temporary file beside the target.
    [[nodiscard]] bool open();
    // Writes all of `bytes` (after open); a short write is a failure.
    [[nodiscard]] bool write(const QByteArray& bytes);
    // Flushes, closes and renames the temporary file over the target, then flushes the folder.
    [[nodiscard]] bool commit();

    // What failed, "step: reason"; empty while nothing has.
    const QString& failure() const { return m_failure; }
    const QString& target() const { return m_target; }
    const QString& temporaryFile() const { return m_temporary; }

    // All of it at once: the failure, or none when `target` now holds `content`.
    [[nodiscard]] static std::optional<QString> replace(const QString& target, const QByteArray& content,
                                                        Access access = Access::AsBefore);
    // A complete file `written` (an upload) renamed over `target` the same way: flushed
    // first, the folder after. `written` is gone afterwards, on success or failure.
    [[nodiscard]] static std::optional<QString> moveOver(const QString& written, const QString& target);

private:
    bool fail(const char* step);
    void discard();

    QString m_target;
    Access m_access;
    QString m_temporary;
    int m_fd = -1;
    bool m_committed = false;
    QString m_failure;
};
