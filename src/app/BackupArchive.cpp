/*
 * Packs files and folders into one gzip-compressed tar, and unpacks such an archive while checking
 * it against the JSON manifest stored inside. On the way out, libarchive's output passes through a
 * callback into a FileReplacement, files are hashed as they are copied, and the manifest built
 * from those hashes goes in last, before the archive is closed and the replacement committed. On
 * the way in, a member's path and type are checked before it reaches the disk, and the comparison
 * with the manifest waits until the whole archive has been read. Failures travel up as message
 * text, and an empty optional from the writing functions means success.
 */
#include "BackupArchive.h"

#include "platform/FileReplacement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

// What one read or write of a member's bytes holds at most.
constexpr qint64 kChunkBytes = 256 * 1024;

// Lets unique_ptr release readers and writers alike, since archive_free accepts both kinds of
// handle; every early return below relies on it.
struct ArchiveFree
{
    void operator()(archive* a) const { archive_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// libarchive gives a null text when it has recorded no error, so a fixed text stands in and the
// message is never left blank.
QString archiveError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("未知错误");
}

// Hands libarchive's compressed output to the FileReplacement passed as client data. It answers
// with the full length or -1, which makes the libarchive call in progress fail; the reason stays
// in the replacement, where write() looks for it.
la_ssize_t writeToReplacement(archive*, void* client, const void* buffer, size_t length)
{
    auto* replacement = static_cast<FileReplacement*>(client);
    // Wraps libarchive's buffer without copying it, so these bytes are valid only during this
    // call.
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(buffer), qsizetype(length));
    return replacement->write(bytes) ? la_ssize_t(length) : -1;
}

Entry entryFor(const QString& path, mode_t type, mode_t permissions, qint64 size, const QDateTime& modified)
{
    Entry entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), path.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), type);
    // Callers may pass a whole st_mode; the mask keeps only the rwx bits and drops the file type,
    // setuid, setgid and sticky bits.
    archive_entry_set_perm(entry.get(), permissions & 0777);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), modified.toSecsSinceEpoch(), 0);
    return entry;
}

// Copies the `size` bytes `source` had when it was opened (a file that grows meanwhile, a
// recording being uploaded, is taken as it was) and returns their SHA-256.
std::optional<QString> writeFile(archive* a, const Source& source, Member& member)
{
    QFile file(source.source);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取 %1：%2").arg(source.source, file.errorString());
    const QFileInfo info(file);
    // A tar header carries the size ahead of the data, so it is fixed here and the loop below must
    // deliver exactly this many bytes.
    const qint64 size = file.size();
    struct stat status
    {};
    // Asks the open descriptor, not the path, so the mode belongs to the file being read even if
    // the path is replaced meanwhile.
    if (::fstat(file.handle(), &status) != 0)
        return QStringLiteral("无法读取 %1。").arg(source.source);
    const Entry entry = entryFor(source.path, AE_IFREG, status.st_mode, size, info.lastModified());
    // Anything but ARCHIVE_OK counts as failure, warnings included, so a header stored with
    // reservations also stops the backup.
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        return archiveError(a);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 left = size;
    // A 600 KiB file goes through as 262144, 262144 and 90112 bytes. An empty file skips the loop
    // and gets the SHA-256 of no bytes.
    while (left > 0) {
        const QByteArray chunk = file.read(std::min(left, kChunkBytes));
        // An empty read with bytes still owed means the file ended early or could not be read; the
        // promised size can no longer be met.
        if (chunk.isEmpty())
            return QStringLiteral("%1 在备份时变短了，请重新备份。").arg(source.source);
        hash.addData(chunk);
        if (archive_write_data(a, chunk.constData(), size_t(chunk.size())) != chunk.size())
            return archiveError(a);
        left -= chunk.size();
    }
    // Filled in only after the last byte, so the manifest describes the bytes that went into the
    // archive, not a second reading of the file.
    member = {source.path, size, hash.result().toHex()};
    return std::nullopt;
}

// Stores bytes from memory as a member. It returns no hash, which suits the manifest: it cannot
// list itself.
std::optional<QString> writeBytes(archive* a, const QString& path, const QByteArray& bytes)
{
    const Entry entry = entryFor(path, AE_IFREG, 0644, bytes.size(), QDateTime::currentDateTime());
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        return archiveError(a);
    if (archive_write_data(a, bytes.constData(), size_t(bytes.size())) != bytes.size())
        return archiveError(a);
    return std::nullopt;
}

} // namespace

QByteArray Manifest::toJson() const
{
    QJsonArray list;
    for (const Member& member : members)
        list.append(QJsonObject{{QStringLiteral("path"), member.path},
                                {QStringLiteral("size"), member.size},
                                {QStringLiteral("sha256"), QString::fromLatin1(member.sha256)}});
    const QJsonObject root{
        {QStringLiteral("format"), format},   {QStringLiteral("program"), QStringLiteral("qcring")},
        {QStringLiteral("version"), version}, {QStringLiteral("created"), created.toString(Qt::ISODate)},
        {QStringLiteral("host"), host},       {QStringLiteral("folder"), folder},
        {QStringLiteral("files"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<Manifest> Manifest::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    const QJsonObject root = document.object();
    // An array or broken JSON gives an empty root object, which fails these tests too. `error`
    // must not be null; it is set only when nothing is returned.
    if (document.isNull() || !root.value(QStringLiteral("format")).isDouble() ||
        !root.value(QStringLiteral("files")).isArray()) {
        *error = QStringLiteral("备份清单 %1 无法读取。").arg(kManifestName);
        return std::nullopt;
    }
    Manifest manifest;
    manifest.format = root.value(QStringLiteral("format")).toInt();
    manifest.version = root.value(QStringLiteral("version")).toString();
    manifest.created = QDateTime::fromString(root.value(QStringLiteral("created")).toString(), Qt::ISODate);
    manifest.host = root.value(QStringLiteral("host")).toString();
    manifest.folder = root.value(QStringLiteral("folder")).toString();
    // The caller has to test the format before it compares members, because the list is still
    // empty here.
    if (manifest.format > kFormat) {
        // A newer format may list its members differently: nothing more is read.
        return manifest;
    }
    for (const QJsonValue& value : root.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        // A missing or non-numeric size becomes -1 and is refused below. JSON numbers are doubles,
        // exact up to 2^53, far above the 2^36 bytes a restore accepts.
        const Member member{file.value(QStringLiteral("path")).toString(),
                            qint64(file.value(QStringLiteral("size")).toDouble(-1)),
                            file.value(QStringLiteral("sha256")).toString().toLatin1()};
        // 64 hex digits are the 32 bytes of a SHA-256. Only the length is tested here; a wrong
        // digit shows up when unpack() compares the hashes.
        if (!isPlainPath(member.path) || member.size < 0 || member.sha256.size() != 64) {
            *error = QStringLiteral("备份清单中有无效的条目：%1").arg(member.path);
            return std::nullopt;
        }
        manifest.members << member;
    }
    return manifest;
}

std::optional<QString> write(const QString& archivePath, const QList<Source>& sources,
                             const QStringList& folders, Manifest& manifest)
{
    // Declared before the archive so that it is destroyed after it: freeing an unfinished writer
    // may still close it and call writeToReplacement with this object.
    FileReplacement replacement(archivePath, FileReplacement::Access::OwnerOnly);
    if (!replacement.open())
        return QStringLiteral("无法写入 %1：%2").arg(archivePath, replacement.failure());
    const Archive a(archive_write_new());
    // pax keeps the Chinese names as UTF-8, which GNU tar and every unpacker read.
    if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
        archive_write_open(a.get(), &replacement, nullptr, writeToReplacement, nullptr) != ARCHIVE_OK)
        return archiveError(a.get());
    for (const QString& folder : folders) {
        const Entry entry = entryFor(folder, AE_IFDIR, 0755, 0, QDateTime::currentDateTime());
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return archiveError(a.get());
    }
    // A manifest used for an earlier backup would otherwise keep its old members.
    manifest.members.clear();
    for (const Source& source : sources) {
        Member member;
        if (const std::optional<QString> failed = writeFile(a.get(), source, member))
            return failed;
        manifest.members << member;
    }
    // Has to follow all the files, since their sizes and hashes are known only once they have been
    // copied.
    if (const std::optional<QString> failed = writeBytes(a.get(), kManifestName, manifest.toJson()))
        return failed;
    // Closing flushes the compressor and the end of the tar, so a write can still fail here, and
    // commit() must wait for it. The replacement's own reason is preferred, as the callback tells
    // libarchive only -1.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return replacement.failure().isEmpty()
                   ? archiveError(a.get())
                   : QStringLiteral("无法写入 %1：%2").arg(archivePath, replacement.failure());
    if (!replacement.commit())
        return QStringLiteral("无法写入 %1：%2").arg(archivePath, replacement.failure());
    return std::nullopt;
}

bool isPlainPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return false;
    // split keeps empty parts, so "a//b" and "a/" are refused along with "../a", while a name such
    // as "a..b" passes.
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..");
    });
}

namespace {

// Writes the member `a` is at to `target`, returning its SHA-256, or the failure.
std::optional<QString> unpackFile(archive* a, const QString& target, mode_t permissions, qint64& total,
                                  QByteArray& sha256)
{
    if (!QDir().mkpath(QFileInfo(target).path()))
        return QStringLiteral("无法建立 %1。").arg(QFileInfo(target).path());
    QFile file(target);
    // NewOnly fails when the target already exists, so unpacking never overwrites a file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("无法写入 %1：%2").arg(target, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const la_ssize_t got = archive_read_data(a, chunk.data(), size_t(chunk.size()));
        if (got < 0)
            return archiveError(a);
        if (got == 0)
            break;
        // `total` runs across all members and counts unpacked bytes, not the sizes the headers
        // claim, so a small archive that expands enormously is stopped before the excess is
        // written.
        total += got;
        if (total > kLargestArchiveBytes)
            return QStringLiteral("备份的内容超过 %1 GiB，不是青澄铃声系统的备份。")
                .arg(kLargestArchiveBytes >> 30);
        hash.addData(QByteArrayView(chunk.constData(), got));
        if (file.write(chunk.constData(), got) != got)
            return QStringLiteral("无法写入 %1：%2").arg(target, file.errorString());
    }
    // Buffered bytes must reach the disk before the hash is reported; a full disk may show itself
    // only here.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return QStringLiteral("无法写入 %1：%2").arg(target, file.errorString());
    ::fchmod(file.handle(), permissions & 0777);
    sha256 = hash.result().toHex();
    return std::nullopt;
}

} // namespace

Unpacked unpack(const QString& archivePath, const QString& into)
{
    auto refuse = [](const QString& why) { return Unpacked{std::nullopt, why}; };
    const Archive a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(),
                                   size_t(kChunkBytes)) != ARCHIVE_OK)
        return refuse(QStringLiteral("无法打开备份 %1：%2").arg(archivePath, archiveError(a.get())));
    QHash<QString, Member> unpacked;
    std::optional<QByteArray> manifestBytes;
    qint64 total = 0;
    int count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings are tolerated: ARCHIVE_WARN is -20, and only the lower ARCHIVE_FAILED and
        // ARCHIVE_FATAL refuse the backup.
        if (status < ARCHIVE_WARN)
            return refuse(QStringLiteral("备份 %1 已损坏：%2").arg(archivePath, archiveError(a.get())));
        // Folders and the manifest count too; member 100000 is accepted and the next one refused.
        if (++count > kMostMembers)
            return refuse(
                QStringLiteral("备份中的文件超过 %1 个，不是青澄铃声系统的备份。").arg(kMostMembers));
        const char* utf8 = archive_entry_pathname_utf8(entry);
        QString path = utf8 ? QString::fromUtf8(utf8) : QString();
        const mode_t type = archive_entry_filetype(entry);
        // Tar names folders with a trailing slash, which isPlainPath would take for an empty part.
        // One is removed: "a/" becomes "a", but "a//" is still refused.
        if (type == AE_IFDIR && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!isPlainPath(path))
            return refuse(QStringLiteral("备份中有程序目录以外的路径：%1").arg(path));
        // A hard link can carry the type of a regular file, so it needs its own test besides the
        // type.
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return refuse(QStringLiteral("备份中有链接或特殊文件：%1").arg(path));
        if (type == AE_IFDIR) {
            if (!QDir(into).mkpath(path))
                return refuse(QStringLiteral("无法建立 %1。").arg(QDir(into).filePath(path)));
            continue;
        }
        // Tested before unpacking, so a repeated file gets this message instead of a failed open.
        // A repeated folder does no harm, as mkpath accepts an existing one.
        if (unpacked.contains(path) || (path == kManifestName && manifestBytes))
            return refuse(QStringLiteral("备份中的 %1 出现了两次。").arg(path));
        if (path == kManifestName) {
            // The size comes from the archive's header and decides the allocation below, so it is
            // limited first.
            if (archive_entry_size(entry) < 0 || archive_entry_size(entry) > kLargestManifestBytes)
                return refuse(QStringLiteral("备份清单 %1 太大。").arg(kManifestName));
            QByteArray bytes(archive_entry_size(entry), Qt::Uninitialized);
            if (archive_read_data(a.get(), bytes.data(), size_t(bytes.size())) != bytes.size())
                return refuse(QStringLiteral("备份 %1 已损坏：%2").arg(archivePath, archiveError(a.get())));
            // Kept in memory and not written into `into`. It is parsed after the loop, so the
            // manifest may stand anywhere in the archive.
            manifestBytes = bytes;
            continue;
        }
        Member member{path, 0, {}};
        const qint64 before = total;
        if (const std::optional<QString> failed = unpackFile(a.get(), QDir(into).filePath(path),
                                                             archive_entry_perm(entry), total, member.sha256))
            return refuse(*failed);
        // The growth of the running total is this file's real size: from 1000 to 1250 gives 250.
        member.size = total - before;
        unpacked.insert(path, member);
    }
    if (!manifestBytes)
        return refuse(
            QStringLiteral("%1 中没有备份清单 %2，不是青澄铃声系统的备份。").arg(archivePath, kManifestName));
    QString error;
    std::optional<Manifest> manifest = Manifest::fromJson(*manifestBytes, &error);
    if (!manifest)
        return refuse(error);
    // Comes before the comparison because a newer manifest arrives without members, and its files
    // would be reported as unlisted.
    if (manifest->format > kFormat)
        return refuse(
            QStringLiteral("这份备份由较新的青澄铃声系统（版本 %1）制作，格式 %2；本程序只能恢复格式 %3 "
                           "及以前的备份。请先把青澄铃声系统升级到 %1 或更新的版本，再恢复。")
                .arg(manifest->version.isEmpty() ? QStringLiteral("未知") : manifest->version)
                .arg(manifest->format)
                .arg(kFormat));
    // Matched files are taken out of `unpacked`, so a path listed twice is not found the second
    // time and the backup is refused.
    for (const Member& listed : manifest->members) {
        const auto found = unpacked.constFind(listed.path);
        if (found == unpacked.constEnd())
            return refuse(QStringLiteral("备份清单中的 %1 不在备份中。").arg(listed.path));
        // toHex gives lower case, so a manifest with upper-case digits still matches.
        if (found->size != listed.size || found->sha256 != listed.sha256.toLower())
            return refuse(QStringLiteral("备份中的 %1 与清单不符（SHA-256 不同），备份已损坏或被改动。")
                              .arg(listed.path));
        unpacked.remove(listed.path);
    }
    // What remains was in the archive but not in the manifest. Folders are in neither list and are
    // not compared.
    if (!unpacked.isEmpty())
        return refuse(QStringLiteral("备份中的 %1 不在备份清单中。").arg(unpacked.begin().key()));
    return Unpacked{manifest, {}};
}

} // namespace backup
