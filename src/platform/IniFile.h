#pragma once
// Windows-style INI file in code page 936 (or UTF-8, when the file is valid UTF-8 or starts
// with a byte-order mark, as Linux editors write it; a write keeps the file's encoding and
// its mark), read and written one key at a time with the
// semantics of the Windows private-profile functions: a missing file or key gives the
// default, "key=" gives the empty text, the first of a repeated key counts, at most 259
// bytes of a value are seen. Each line is read in the encoding it was written in: a line
// that is valid UTF-8 is UTF-8 (as `printf` or `echo` on a Linux terminal append it to a
// code page 936 file), any other code page 936.
// A write creates the file, the section or the keys and leaves every other line byte for
// byte as it was (CRLF line ends); the file is replaced in one step (FileReplacement), so a
// full disk leaves the old one whole. A file may be marked as holding a secret under one
// key: while that key has a value the file is written readable by its owner alone (mode
// 0600, never wider for a moment); otherwise a write keeps the mode of the existing file.
// Any thread (a write waits for the disk); a write reports failure by returning false and
// why, and logs nothing.
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class IniFile
{
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}
    // `key` of `section` holds a secret (a password's hash): see above.
    IniFile(QString path, QString secretSection, QString secretKey)
        : m_path(std::move(path)), m_secretSection(std::move(secretSection)),
          m_secretKey(std::move(secretKey))
    {}

    using Values = QList<std::pair<QString, QString>>; // key, value

    QString read(const QString& section, const QString& key, const QString& defaultValue) const;
    [[nodiscard]] bool write(const QString& section, const QString& key, const QString& value,
                             QString* failure = nullptr) const;
    // Several keys of `section` in one replacement of the file: all of them or none.
    [[nodiscard]] bool write(const QString& section, const Values& values, QString* failure = nullptr) const;
    // A file that holds the secret but that others may read (left so by an older version, a
    // copy or an editor) is narrowed to mode 0600 now, not at its next write. False when it
    // stays readable by others (logged).
    bool keepSecretPrivate() const;

    // What in `section` is not read as it was written: a line in neither encoding, a key
    // not in `known`, a repeated key; or a file that is not text at all (a control byte).
    struct Problem
    {
        enum class Kind
        {
            NotText,     // `line`: the first line with a control byte
            NotEncoded,  // `line` is neither UTF-8 nor code page 936
            UnknownKey,  // `key` on `line` is not one of `known`
            RepeatedKey, // `key` on `line` was on `firstLine` already, which counts
        };
        Kind kind;
        int line = 0; // from 1
        QString key;
        int firstLine = 0;
        bool operator==(const Problem&) const = default;
    };
    QList<Problem> problems(const QString& section, const QStringList& known) const;

    const QString& path() const { return m_path; }

    static constexpr int kBufferSize = 260;

private:
    QString m_path;
    QString m_secretSection;
    QString m_secretKey;
};
