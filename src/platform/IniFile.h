#pragma once
// Windows-style INI file in code page 936 (or UTF-8, when the file is valid UTF-8 or starts
// with a byte-order mark, as Linux editors write it; a write keeps the file's encoding and
// its mark), read and written one key at a time with the
// semantics of the Windows private-profile functions: a missing file or key gives the
// default, "key=" gives the empty text, at most 259 bytes of a value are seen; a write
// creates the file, the section or the key and leaves every other line byte-for-byte as it
// was (CRLF line ends). A file may be marked as holding a secret under one key: while that
// key has a value the file is written readable by its owner alone (mode 0600, never wider
// for a moment); otherwise a write keeps the mode of the existing file. UI thread; a write
// reports failure by returning false.
#include <QString>

class IniFile
{
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}
    // `key` of `section` holds a secret (a password's hash): see above.
    IniFile(QString path, QString secretSection, QString secretKey)
        : m_path(std::move(path)), m_secretSection(std::move(secretSection)),
          m_secretKey(std::move(secretKey))
    {}

    QString read(const QString& section, const QString& key, const QString& defaultValue) const;
    [[nodiscard]] bool write(const QString& section, const QString& key, const QString& value) const;
    // A file that holds the secret but that others may read (left so by an older version, a
    // copy or an editor) is narrowed to mode 0600 now, not at its next write. False when it
    // stays readable by others (logged).
    bool keepSecretPrivate() const;

    const QString& path() const { return m_path; }

    static constexpr int kBufferSize = 260;

private:
    QString m_path;
    QString m_secretSection;
    QString m_secretKey;
};
