#include "MediaPlayer.h"

#include "Log.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <mpv/client.h>

namespace {

enum Observed : uint64_t
{
    TimePos = 1,
    Duration,
    Metadata,
    Pause,
    IdleActive,
    CurrentAo
};

// Reply tags of asynchronous calls: a load carries kLoadReply + its serial number, the read
// of its length kLengthReply + the same number.
constexpr uint64_t kCommandReply = 1;
constexpr uint64_t kLoadReply = 1000;
constexpr uint64_t kLengthReply = uint64_t(1) << 62;

void wakeup(void* context)
{
    QMetaObject::invokeMethod(static_cast<QObject*>(context), "drainEvents", Qt::QueuedConnection);
}

QString metadataValue(mpv_node* map, const char* key)
{
    if (!map || map->format != MPV_FORMAT_NODE_MAP)
        return {};
    for (int i = 0; i < map->u.list->num; ++i) {
        if (qstricmp(map->u.list->keys[i], key) == 0 && map->u.list->values[i].format == MPV_FORMAT_STRING)
            return QString::fromUtf8(map->u.list->values[i].u.string);
    }
    return {};
}

bool isLocal(const QString& url)
{
    return !url.contains(QStringLiteral("://"));
}

} // namespace

void MediaPlayer::Destroy::operator()(mpv_handle* handle) const
{
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    mpv_terminate_destroy(handle);
}

MediaPlayer::MediaPlayer(const Options& options, QObject* parent)
    : QObject(parent), m_nullChosen(options.audioOutput.trimmed().startsWith(QLatin1String("null"))),
      m_audioDevice(options.audioDevice)
{
    mpv_handle* handle = mpv_create();
    if (!handle)
        qFatal("mpv_create failed");
    m_mpv.reset(handle);
    auto set = [&](const char* name, const QByteArray& value) {
        if (mpv_set_option_string(handle, name, value.constData()) < 0)
            qCWarning(lcAudio) << "mpv option refused:" << name << value;
    };
    set("config", "no");
    set("terminal", "no");
    set("load-scripts", "no");
    // mpv's built-in scripts (on-screen controls, statistics, console, profiles) each run a
    // Lua interpreter on a thread of its own, with memory of its own: nothing here shows a
    // screen for them.
    set("osc", "no");
    set("load-stats-overlay", "no");
    set("load-osd-console", "no");
    set("load-auto-profiles", "no");
    set("input-default-bindings", "no");
    set("idle", "yes");
    set("vid", "no");
    set("video", "no");
    set("audio-display", "no");
    set("ytdl", "no");
    set("gapless-audio", "no");
    set("audio-fallback-to-null", "yes");
    set("network-timeout", "10");
    set("keep-open", "no");
    set("audio-device", options.audioDevice.isEmpty() ? QByteArray("auto") : options.audioDevice.toUtf8());
    if (!options.audioOutput.isEmpty())
        set("ao", options.audioOutput.toUtf8());
    if (mpv_initialize(handle) < 0)
        qFatal("mpv_initialize failed");

    mpv_observe_property(handle, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, Duration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, Metadata, "metadata", MPV_FORMAT_NODE);
    mpv_observe_property(handle, Pause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, CurrentAo, "current-ao", MPV_FORMAT_STRING);
    if (!options.quiet)
        mpv_request_log_messages(handle, "warn");
    mpv_set_wakeup_callback(handle, wakeup, this);
}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::command(std::initializer_list<const char*> args)
{
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    // Asynchronous like every call to mpv, so the UI thread never waits for mpv's core; mpv
    // runs them in the order they were given. A failure comes back as a reply (logged).
    const int err = mpv_command_async(m_mpv.get(), kCommandReply, argv.data());
    if (err < 0)
        qCWarning(lcAudio) << "mpv command" << argv.front() << "failed:" << mpv_error_string(err);
}

void MediaPlayer::setState(PlayState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit playStateChanged(state);
}

void MediaPlayer::setDuration(double seconds)
{
    // The change report and the read after loading may both bring the same length.
    if (seconds <= 0 || seconds == m_duration)
        return;
    m_duration = seconds;
    emit durationKnown(seconds);
}

void MediaPlayer::loseSound(const QString& why)
{
    if (m_soundLost)
        return;
    m_soundLost = true;
    qCWarning(lcAudio).noquote() << "not heard:" << m_url << "-" << why;
    emit soundLost(why);
}

bool MediaPlayer::endedShort() const
{
    return m_duration > 0 && m_playedTo < m_duration * kEndedShortFraction &&
           m_duration - m_playedTo > kEndedShortSeconds;
}

QString MediaPlayer::soundOutput() const
{
    if (!m_lastOutput.isEmpty() && m_audioDevice.startsWith(m_lastOutput + QLatin1Char('/')))
        return m_audioDevice;
    return m_lastOutput;
}

void MediaPlayer::firstFrameHeard()
{
    if (!m_firstFrameMs)
        return;
    const qint64 msAfterPlay = *m_firstFrameMs;
    m_firstFrameMs.reset();
    m_sounding = true;
    if (m_lastOutput == QLatin1String("null") && !m_nullChosen)
        loseSound(QStringLiteral("no audio output: it played on the null device"));
    emit started(msAfterPlay);
}

void MediaPlayer::setUrl(const QString& url)
{
    m_url = url;
    if (m_loaded)
        command({"stop"});
    m_loaded = false;
    m_position = 0;
    m_duration = 0;
    m_tagTitle.clear();
    m_streamTitle.clear();
    setState(Ready);
    emit currentItemChanged();
}

void MediaPlayer::play()
{
    if (m_url.isEmpty())
        return;
    m_playAsked.start();
    if (m_loaded && m_state == Paused) {
        int no = 0;
        mpv_set_property_async(m_mpv.get(), 0, "pause", MPV_FORMAT_FLAG, &no);
        setState(Playing);
        return;
    }
    if (m_loaded && m_state == Playing)
        return;
    load(false);
    setState(Playing);
}

void MediaPlayer::preload()
{
    if (m_url.isEmpty() || m_loaded)
        return;
    load(true);
    setState(Paused);
}

void MediaPlayer::load(bool paused)
{
    const QByteArray loop = m_playCount == kUntilStopped ? QByteArray("inf")
                            : m_playCount > 1            ? QByteArray::number(m_playCount - 1)
                                                         : QByteArray("no");
    const char* loopValue = loop.constData();
    mpv_set_property_async(m_mpv.get(), 0, "loop-file", MPV_FORMAT_STRING, &loopValue);
    int pause = paused ? 1 : 0;
    mpv_set_property_async(m_mpv.get(), 0, "pause", MPV_FORMAT_FLAG, &pause);
    // The playlist entry of this load comes with the load's reply: only its end counts as
    // the end of the media, never the late end of a file this one replaced.
    const QByteArray target = m_url.toUtf8();
    const char* args[] = {"loadfile", target.constData(), "replace", nullptr};
    m_entryId = -1;
    ++m_loadSerial;
    if (mpv_command_async(m_mpv.get(), kLoadReply + m_loadSerial, args) < 0)
        qCWarning(lcAudio) << "mpv cannot load" << m_url;
    m_loaded = true;
    m_started = false;
    m_sounding = false;
    m_firstFrameMs.reset();
    m_soundLost = false;
    m_position = 0;
    m_playedTo = 0;
    m_duration = 0; // each load reports its own length
}

void MediaPlayer::pause()
{
    if (!m_loaded || m_state != Playing)
        return;
    int yes = 1;
    mpv_set_property_async(m_mpv.get(), 0, "pause", MPV_FORMAT_FLAG, &yes);
    setState(Paused);
}

void MediaPlayer::stop()
{
    if (m_loaded)
        command({"stop"});
    m_loaded = false;
    m_position = 0;
    if (m_state != Undefined)
        setState(Stopped);
}

void MediaPlayer::close()
{
    stop();
    m_url.clear();
    m_duration = 0;
    setState(Undefined);
}

void MediaPlayer::setCurrentPosition(double seconds)
{
    if (!m_loaded)
        return;
    const QByteArray pos = QByteArray::number(seconds, 'f', 3);
    command({"seek", pos.constData(), "absolute"});
    m_position = seconds;
}

QString MediaPlayer::title() const
{
    if (!m_streamTitle.isEmpty())
        return m_streamTitle;
    if (!m_tagTitle.isEmpty())
        return m_tagTitle;
    if (isLocal(m_url))
        return QFileInfo(m_url).completeBaseName();
    return m_url;
}

void MediaPlayer::setVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 100);
    double v = m_volume;
    mpv_set_property_async(m_mpv.get(), 0, "volume", MPV_FORMAT_DOUBLE, &v);
}

void MediaPlayer::setMute(bool mute)
{
    m_mute = mute;
    int flag = mute ? 1 : 0;
    mpv_set_property_async(m_mpv.get(), 0, "mute", MPV_FORMAT_FLAG, &flag);
}

void MediaPlayer::setPlayCount(int count)
{
    m_playCount = count == kUntilStopped ? count : std::clamp(count, 1, kMostPlays);
}

QString MediaPlayer::timeString(double seconds)
{
    const qint64 total = std::max<qint64>(0, qRound64(seconds));
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
}

void MediaPlayer::drainEvents()
{
    while (m_mpv) {
        mpv_event* event = mpv_wait_event(m_mpv.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
    firstFrameHeard();
}

void MediaPlayer::handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* prop = static_cast<mpv_event_property*>(event.data);
        switch (event.reply_userdata) {
        case TimePos:
            // A position or length that mpv reports before the current load has started
            // belongs to the media it replaced.
            if (!m_started)
                break;
            m_position = prop->format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(prop->data) : 0.0;
            if (prop->format == MPV_FORMAT_DOUBLE)
                m_playedTo = m_position; // kept past the end, when mpv drops the position
            // mpv opens the output before the first frame, but reports the changes of one
            // moment in the order they are observed: the output that the first frame went to
            // is known once the batch of events it came with has been read.
            if (m_loaded && !m_sounding && !m_firstFrameMs && m_position > 0)
                m_firstFrameMs = m_playAsked.isValid() ? m_playAsked.elapsed() : 0;
            break;
        case Duration:
            if (prop->format == MPV_FORMAT_DOUBLE && m_loaded && m_started)
                setDuration(*static_cast<double*>(prop->data));
            break;
        case Metadata: {
            mpv_node* map = prop->format == MPV_FORMAT_NODE ? static_cast<mpv_node*>(prop->data) : nullptr;
            const QString stream = metadataValue(map, "icy-title");
            const QString tag = metadataValue(map, "title");
            if (stream != m_streamTitle || tag != m_tagTitle) {
                m_streamTitle = stream;
                m_tagTitle = tag;
                emit currentItemChanged();
            }
            break;
        }
        case CurrentAo: {
            // Opened when a sound loads, absent again when mpv closes it between sounds; an
            // output that fails while it plays (the sound server ended) is replaced, with
            // the fallback, by the null device.
            const char* name = prop->format == MPV_FORMAT_STRING ? *static_cast<char**>(prop->data) : nullptr;
            m_openOutput = name ? QString::fromUtf8(name) : QString();
            if (m_openOutput.isEmpty())
                break;
            m_lastOutput = m_openOutput;
            if (m_loaded && m_sounding && onFallbackOutput())
                loseSound(QStringLiteral("audio output lost after %1 s").arg(m_playedTo, 0, 'f', 1));
            emit outputOpened(m_openOutput);
            break;
        }
        default:
            break;
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        // mpv reports a property only when it changes: the same file loaded again, or a file
        // of the same length, brings no "duration" change. So each load reads its length.
        if (m_loaded && m_started)
            mpv_get_property_async(m_mpv.get(), kLengthReply + m_loadSerial, "duration", MPV_FORMAT_DOUBLE);
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto* prop = static_cast<mpv_event_property*>(event.data);
        if (event.error >= 0 && event.reply_userdata == kLengthReply + m_loadSerial && m_loaded &&
            prop->format == MPV_FORMAT_DOUBLE)
            setDuration(*static_cast<double*>(prop->data));
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<mpv_event_start_file*>(event.data);
        if (m_loaded && start->playlist_entry_id == m_entryId)
            m_started = true;
        break;
    }
    case MPV_EVENT_COMMAND_REPLY: {
        const auto* reply = static_cast<mpv_event_command*>(event.data);
        if (event.error < 0)
            qCWarning(lcAudio) << "mpv command failed:" << mpv_error_string(event.error) << m_url;
        else if (event.reply_userdata == kLoadReply + m_loadSerial &&
                 reply->result.format == MPV_FORMAT_NODE_MAP)
            for (int i = 0; i < reply->result.u.list->num; ++i)
                if (qstrcmp(reply->result.u.list->keys[i], "playlist_entry_id") == 0)
                    m_entryId = reply->result.u.list->values[i].u.int64;
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event.data);
        // Only the end of the media we hold counts: a replaced file (STOP) or the late end
        // of a file already superseded by a newer load is no end of the current one.
        const bool current = m_loaded && end->playlist_entry_id == m_entryId;
        if (current)
            firstFrameHeard(); // a sound that ends in the batch it began in
        if (current && (end->reason == MPV_END_FILE_REASON_EOF || end->reason == MPV_END_FILE_REASON_ERROR)) {
            if (end->reason == MPV_END_FILE_REASON_ERROR)
                qCWarning(lcAudio) << "cannot play" << m_url << mpv_error_string(end->error);
            if (m_sounding && end->reason == MPV_END_FILE_REASON_ERROR)
                loseSound(QStringLiteral("playback broke off after %1 s: %2")
                              .arg(m_playedTo, 0, 'f', 1)
                              .arg(QString::fromUtf8(mpv_error_string(end->error))));
            else if (m_sounding && endedShort())
                loseSound(QStringLiteral("file ended after %1 s of %2 s")
                              .arg(m_playedTo, 0, 'f', 1)
                              .arg(m_duration, 0, 'f', 1));
            m_loaded = false;
            setState(Stopped);
        }
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* log = static_cast<mpv_event_log_message*>(event.data);
        qCWarning(lcAudio).noquote() << "mpv:" << log->prefix << QString::fromUtf8(log->text).trimmed();
        break;
    }
    default:
        break;
    }
}
