// Rewrites the stores of a program folder again and again, alternating between two known
// contents, until it is killed: the fault tests kill it at random moments and check that
// the database always holds one content or the other in full.
//   store_writer <sys.mdb> timetable|music
#include "engine/MusicList.h"
#include "engine/Player.h"
#include "model/Playlist.h"
#include "model/ProgramFolder.h"
#include "model/TimetableStore.h"
#include "platform/MediaPlayer.h"
#include "platform/SpeechVoice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {
QList<EditedRow> timetable(int rows, const QString& bell)
{
    const WeekFlags schoolDays{"否", "是", "是", "是", "是", "是", "否"};
    QList<EditedRow> list;
    for (int i = 0; i < rows; ++i)
        list << EditedRow{QTime(6, 0).addSecs(i * 60).toString("H:mm:ss"), bell, schoolDays};
    return list;
}
class Mute final : public SpeechVoice
{
public:
    void speak(const QString&, int) override {}
    bool isSpeaking() const override { return false; }
    QString spokenText() const override { return {}; }
};
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString db = QString::fromLocal8Bit(argv[1]);
    const bool music = qstrcmp(argv[2], "music") == 0;
    const ProgramFolder folder(QFileInfo(db).absolutePath());
    Playlist playlist;
    MediaPlayer a({QStringLiteral("auto"), QStringLiteral("null")}),
        b({QStringLiteral("auto"), QStringLiteral("null")});
    Mute voice;
    Player player(folder, playlist, a, b, voice);
    MusicList list(folder, playlist, player);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        const bool first = i % 2 == 0;
        if (music) {
            QStringList entries;
            for (int k = 0; k < (first ? 30 : 45); ++k)
                entries << QStringLiteral("/音乐/%1-%2.mp3").arg(first ? "A" : "B").arg(k);
            // A rewrite that fails leaves the previous list: that is what the fault test checks.
            [[maybe_unused]] const bool replaced = list.replace(entries);
        } else {
            [[maybe_unused]] const auto failure = TimetableStore::save(
                folder.databaseFile(), first ? timetable(30, "甲") : timetable(45, "乙"));
        }
    }
}
