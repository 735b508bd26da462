#pragma once
// Set.ini, section [sysini]: the one list of its keys with their defaults (a missing key
// reads as its default), read and written at once (the command-line tools; the running
// system's Settings writes through an IniWriter over `file()`). Values are texts as stored;
// the code that takes a value into force checks it. Any thread; a write waits for the disk.
#include "platform/IniFile.h"

#include <QList>
#include <QString>
#include <utility>

class SettingsFile
{
public:
    enum class Key
    {
        WeatherCity,      // 天气预报城市
        CityHomophone,    // 城市同音
        ShutdownTime,     // 关机时间
        ShutdownOn,       // 是否关机
        SyncTime,         // 校时时间
        SyncOn,           // 是否校时
        ComPort,          // COM
        TimetableStation, // 电台
        MusicSeconds,     // 音乐时长
        Title,            // 标题
        TimetableRunning, // 打铃状态
        SerialDevice,     // 串口设备
        AudioDevice,      // 音频设备
        ShutdownCommand,  // 关机命令
        RestartCommand,   // 重启命令
        TimeUrl,          // 校时网址
        WeatherUrl,       // 天气网址
        RemoteAllow,      // 远程允许
        DownloadUrl,      // 资料网址
        RecordingLimitMb, // 录音上限MB
        WebPort,          // 网页端口
        WebCertificate,   // 网页证书 (PEM path; with 网页私钥, HTTPS)
        WebPrivateKey,    // 网页私钥
        WebPassword,      // 网页密码 (argon2id hash)
        WebAllow,         // 网页允许 (address ranges, as 远程允许)
        WebHostNames,     // 网页主机名 (comma separated)
        MetricsToken,     // 指标令牌 (SHA-256 of the /metrics bearer token)
        MetricsAllow,     // 指标允许 (address ranges, as 远程允许, that may read /metrics)
    };

    explicit SettingsFile(const QString& programFolder);

    // The stored text of `key`, or its default when the file or the key is missing.
    QString text(Key key) const;
    // Writes one key, keeping every other line; false when the file cannot be written (logged).
    [[nodiscard]] bool write(Key key, const QString& value) const;
    // Writes several keys in one replacement of the file; false when it cannot be written
    // (logged), and then none of them is.
    [[nodiscard]] bool write(const QList<std::pair<Key, QString>>& values) const;
    // A Set.ini that holds 网页密码 is its owner's alone (mode 0600), even one written before.
    bool keepPasswordPrivate() const { return m_file.keepSecretPrivate(); }

    const IniFile& file() const { return m_file; }
    // What in the file is not read as written (IniFile::problems over the known keys).
    QList<IniFile::Problem> problems() const;

    static QString section();
    // Every key, in the order of the enum.
    static QList<Key> keys();
    static QString name(Key key);
    static QString defaultText(Key key);
    // The default of a key that holds a whole number (COM, 音乐时长, 录音上限MB, 网页端口).
    static int defaultNumber(Key key);

private:
    IniFile m_file;
};
