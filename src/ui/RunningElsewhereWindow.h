#pragma once
// The one window of a start that runs no bell system because this machine's system runs
// elsewhere (another user's copy, or the system service): what the start found, a button that
// opens that system's web console in the browser when it has one, and a note (how to set the
// console's password). Every text is shown as plain text. Closing it is all there is to do.
// UI thread.
#include <QUrl>
#include <QWidget>

class Shell;

class RunningElsewhereWindow : public QWidget
{
    Q_OBJECT
public:
    // `console` empty: no button. `note` empty: no note.
    RunningElsewhereWindow(const QString& message, const QUrl& console, const QString& note, Shell& shell,
                           QWidget* parent = nullptr);
};
