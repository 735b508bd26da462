#pragma once
// The system's own message boxes: every one titled 青澄铃声系统, an information icon for what
// went well, a warning icon for what failed or was refused, and questions whose buttons say
// what they do. Modal: windows only, never the engine. UI thread.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace prompts {

// "青澄铃声系统", the title of every message box.
QString title();
void inform(QWidget* parent, const QString& text);
void warn(QWidget* parent, const QString& text);
// Whether the operator answered `question` with the button `acceptText`; the other button
// is 取消, which is also the default.
bool confirm(QWidget* parent, const QString& question, const QString& acceptText);
// Asks `question`; the index of the answer pressed. The last answer cancels: it is the
// default, and closing the box gives it too.
int ask(QWidget* parent, const QString& question, const QStringList& answers);
// Opens `folder` in the desktop's file manager; when that cannot be done (no desktop, no file
// manager), a message opened beside `parent` says where the folder is, `what` naming it
// ("程序目录"). Returns at once either way.
void openFolder(QWidget* parent, const QString& folder, const QString& what);
// After a save of settings that apply only from the next start (their captions): asks
// "以下设置重启后生效：… 现在重启吗？" in a message opened beside `parent` (立即重启 / 稍后);
// 立即重启 calls `restart`. Returns at once.
void offerRestart(QWidget* parent, const QStringList& settings, const std::function<void()>& restart);

} // namespace prompts
