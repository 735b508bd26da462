#pragma once
// One school's program folder as one .tar.gz that anyone can open by hand (tar xzf): the
// members at their paths inside the folder, and last a manifest, qcring-backup.json, with
// the archive's format, the qcring version, the date, the host, the folder it came from and
// the size and SHA-256 of every member. Reading one back is reading outside input: only plain
// files and folders at relative paths inside the folder, every byte checked against the
// manifest, before anything is put in place. Any thread; everything waits for the disk.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace backup {

// The archive's own format: a restore refuses a larger number.
constexpr int kFormat = 1;
inline const QString kManifestName = QStringLiteral("qcring-backup.json");
// Limits on what a restore takes in: the manifest is read into memory, the members go to the disk.
constexpr qint64 kLargestManifestBytes = 16 * 1024 * 1024;
constexpr qint64 kLargestArchiveBytes = 64LL * 1024 * 1024 * 1024;
constexpr int kMostMembers = 100000;

struct Member
{
    QString path; // inside the folder, '/'-separated
    qint64 size = 0;
    QByteArray sha256; // hex
};

struct Manifest
{
    int format = kFormat;
    QString version;
    QDateTime created;
    QString host;
    QString folder; // the program folder it was made from
    QList<Member> members;

    QByteArray toJson() const;
    // The manifest in `json`; none (and `error`) when it is not one.
    static std::optional<Manifest> fromJson(const QByteArray& json, QString* error);
};

// A file to put in the archive: `source` on the disk, stored as `path`.
struct Source
{
    QString path;
    QString source;
};

// Writes `sources` and folders `folders` (paths inside the folder, for empty ones) with the
// manifest `manifest` (its members are filled in here) to `archive`, whole or not at all
// (a temporary file renamed over it), readable by its owner alone: it holds the key and the
// password hash. The failure, or none.
std::optional<QString> write(const QString& archive, const QList<Source>& sources, const QStringList& folders,
                             Manifest& manifest);

// Whether `path` is a plain relative path inside a folder: no empty, "." or ".." part, not
// absolute, no backslash or control character.
bool isPlainPath(const QString& path);

// Unpacks `archive` into the existing empty folder `into` and checks it against its
// manifest: the manifest, or the reason it is refused (and `into` may hold part of it).
struct Unpacked
{
    std::optional<Manifest> manifest;
    QString refusal;
};
Unpacked unpack(const QString& archive, const QString& into);

} // namespace backup
