// qcring-pinyin TEXT...: prints the tone-numbered pinyin that qcring's voice is handed for
// each TEXT, one line each, so that a name or a notice can be checked before it is spoken
// (espeak-ng -v cmn-latn-pinyin speaks the line as qcring would). The build also speaks the
// starter evacuation message through it.
#include "model/PinyinReader.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList texts = app.arguments().mid(1);
    if (texts.isEmpty()) {
        std::fprintf(stderr, "usage: qcring-pinyin TEXT...\n");
        return 2;
    }
    for (const QString& text : texts)
        std::printf("%s\n", speechPinyin(text).toUtf8().constData());
    return 0;
}
