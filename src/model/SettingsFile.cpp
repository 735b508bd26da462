#include "SettingsFile.h"

#include "model/ProgramFolder.h"
#include "platform/Log.h"

#include <array>
#include <string_view>

namespace {

struct Entry
{
    SettingsFile::Key key;
    const char* name;
    const char* defaultText;
};

using K = SettingsFile::Key;
constexpr std::array kEntries{
    Entry{K::WeatherCity, "天气预报城市", " "},
    Entry{K::CityHomophone, "城市同音", ""},
    Entry{K::ShutdownTime, "关机时间", "23:00"},
    Entry{K::ShutdownOn, "是否关机", "0"},
    Entry{K::SyncTime, "校时时间", "12:00"},
    Entry{K::SyncOn, "是否校时", "1"},
    Entry{K::ComPort, "COM", "1"},
    Entry{K::TimetableStation, "电台", "0"},
    Entry{K::MusicSeconds, "音乐时长", "900"},
    Entry{K::Title, "标题", "青澄铃声系统"},
    Entry{K::TimetableRunning, "打铃状态", "1"},
    Entry{K::SerialDevice, "串口设备", ""},
    Entry{K::AudioDevice, "音频设备", "auto"},
    Entry{K::ShutdownCommand, "关机命令", "systemctl poweroff"},
    Entry{K::RestartCommand, "重启命令", "systemctl reboot"},
    Entry{K::TimeUrl, "校时网址", ""}, // empty: the time sync's default page
    Entry{K::WeatherUrl, "天气网址", "http://i.tianqi.com/"},
    Entry{K::RemoteAllow, "远程允许", ""}, // empty: loopback and our interfaces' subnets
    Entry{K::DownloadUrl, "资料网址", ""},
    Entry{K::RecordingLimitMb, "录音上限MB", "200"},
    Entry{K::WebPort, "网页端口", "19780"},
    Entry{K::WebCertificate, "网页证书", ""},
    Entry{K::WebPrivateKey, "网页私钥", ""},
    Entry{K::WebPassword, "网页密码", ""}, // empty: no console until a password is set
    Entry{K::WebAllow, "网页允许", ""},    // as 远程允许's default: loopback and our interfaces' subnets
    Entry{K::WebHostNames, "网页主机名", ""}, // none beyond this machine's addresses and localhost
    Entry{K::MetricsToken, "指标令牌", ""},   // empty: /metrics answers no one
    // A monitoring server elsewhere is named here, so that it needs neither the remote ports
    // (which power the PC off) nor the console; empty: 远程允许's default.
    Entry{K::MetricsAllow, "指标允许", "127.0.0.0/8, ::1/128"},
};

constexpr bool inKeyOrder()
{
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        if (static_cast<std::size_t>(kEntries[i].key) != i)
            return false;
    return kEntries.size() == static_cast<std::size_t>(K::MetricsAllow) + 1;
}
static_assert(inKeyOrder(), "one entry per key, in the order of the enum");
static_assert(std::string_view(kEntries[std::size_t(K::WebAllow)].defaultText) ==
                  kEntries[std::size_t(K::RemoteAllow)].defaultText,
              "the web console's peers default to those of the remote ports");

const Entry& entry(K key)
{
    return kEntries[static_cast<std::size_t>(key)];
}

const QString kSection = QStringLiteral("sysini");

} // namespace

// The password's hash is the file's secret: a Set.ini that holds one is its owner's alone.
SettingsFile::SettingsFile(const QString& programFolder)
    : m_file(ProgramFolder(programFolder).iniFile(), kSection, name(K::WebPassword))
{}

QList<SettingsFile::Key> SettingsFile::keys()
{
    QList<Key> all;
    for (const Entry& e : kEntries)
        all << e.key;
    return all;
}

QString SettingsFile::name(Key key)
{
    // The table holds UTF-8 bytes; decoded in another way, the Chinese names would match no key in
    // the file.
    return QString::fromUtf8(entry(key).name);
}

QString SettingsFile::defaultText(Key key)
{
    return QString::fromUtf8(entry(key).defaultText);
}

int SettingsFile::defaultNumber(Key key)
{
    // toInt() gives 0 for a text that is no whole number: "19780" becomes 19780, but "23:00" would
    // become 0.
    return defaultText(key).toInt();
}

QString SettingsFile::text(Key key) const
{
    return m_file.read(kSection, name(key), defaultText(key));
}

bool SettingsFile::write(Key key, const QString& value) const
{
    return write({{key, value}});
}

bool SettingsFile::write(const QList<std::pair<Key, QString>>& values) const
{
    IniFile::Values named;
    for (const auto& [key, value] : values)
        named.append({name(key), value});
    QString failure;
    if (m_file.write(kSection, named, &failure))
        return true;
    qCWarning(lcApp).noquote() << "cannot write" << m_file.path() << failure;
    return false;
}

QList<IniFile::Problem> SettingsFile::problems() const
{
    QStringList known;
    for (const Entry& e : kEntries)
        known << QString::fromUtf8(e.name);
    return m_file.problems(kSection, known);
}

QString SettingsFile::section()
{
    return kSection;
}
