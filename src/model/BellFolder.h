#pragma once
// The bell folder 铃声/: the bell named N is the file N.mp3, whatever the case of the
// extension (files copied from Windows machines and recorders often end in .MP3). Every
// route that rings a bell by name resolves it here, and every list of bells is made here,
// so a name that is offered is a name that plays. Any thread; reads the folder each call.
#include <QString>
#include <QStringList>

namespace bells {

// The file that plays the bell `name`: `name`.mp3 when it exists, else `name` with the
// extension in another case; when neither exists, the `name`.mp3 path (which then fails
// to play, as a missing bell does).
QString fileFor(const QString& folder, const QString& name);

// Whether a name from outside (the network, the web console) names a bell only as a plain
// file name inside the bell folder: no separator, no "..", no NUL.
bool isPlainName(const QString& name);

// The names of the bells in `folder`, sorted: each file's name without its .mp3 extension
// (so a.b.mp3 is the bell "a.b"), each name once.
QStringList names(const QString& folder);

// Why the sound file `path` cannot ring, or empty when it can: missing, empty, or no MP3,
// WAV, Ogg or FLAC by its first bytes (a renamed document, a file cut off at 0 bytes).
QString unplayableReason(const QString& path);

} // namespace bells
