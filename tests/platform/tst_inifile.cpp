/*
 * Checks reading and writing a Set.ini through IniFile, and through IniWriter, which queues writes
 * and merges them. Most tests put exact bytes on disk, call read or write, then compare a value or
 * the whole file byte for byte, so an unwanted change to a neighbouring line shows up. The tests
 * share one temporary folder and one path, and init() clears that path before a test starts. Files
 * in code page 936, in UTF-8 and in a mixture of both are covered, as are the file's permission
 * bits while it holds a secret key.
 */
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/IniWriter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {
// A Set.ini as the Windows deployment writes it: GBK bytes, CRLF, a comment, another section.
QByteArray windowsIni()
{
    // The traps are deliberate: 标题 also stands in [other] ahead of [sysini], one key has blanks
    // around its value, one is empty and one is quoted. A blank line and [last] follow [sysini],
    // so a key added to it has to be inserted in the middle of the file. Several tests edit a copy
    // of these bytes to build their expected result, so a change here reaches them too.
    return gbk::encode(QStringLiteral("; 青澄铃声系统\r\n"
                                      "[other]\r\n"
                                      "标题=不是这个\r\n"
                                      "\r\n"
                                      "[sysini]\r\n"
                                      "天气预报城市=北京\r\n"
                                      "城市同音=\r\n"
                                      "关机时间 = 23:00 \r\n"
                                      "COM=3\r\n"
                                      "标题=\"实验小学\"\r\n"
                                      "\r\n"
                                      "[last]\r\n"
                                      "x=1\r\n"));
}
} // namespace

// Lets a test table have a column of this type, which addColumn and QFETCH pass through Qt's
// meta-type system.
Q_DECLARE_METATYPE(QList<IniFile::Problem>)

class TestIniFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set by init(), so it is empty until the first test starts. Tests that need a second file
    // build its name from m_dir themselves.
    QString m_path;

    // Opened without QIODevice::Text, so CR, LF and non-ASCII bytes reach the disk exactly as
    // given. The QFile closes when the helper returns, so the bytes are in the file before the
    // code under test opens it.
    void writeFile(const QByteArray& bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing file fails the comparison
    // with the expected bytes instead of stopping here.
    QByteArray readFile()
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // QTest calls this before each test function and again before each data row. m_dir lives as
    // long as the test object, so without the removal one row would start with the file the
    // previous one left. QFile::remove does not delete a folder, so a test that puts one at this
    // path must take it away itself.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("Set.ini"));
        QFile::remove(m_path);
    }

    void readsTheWindowsFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addRow("Chinese value") << QStringLiteral("天气预报城市") << QStringLiteral("北京");
        // A key that is present with nothing after the equals sign counts as found: the result is
        // empty, not the default 默认.
        QTest::addRow("key= gives empty") << QStringLiteral("城市同音") << QString();
        QTest::addRow("blanks trimmed") << QStringLiteral("关机时间") << QStringLiteral("23:00");
        QTest::addRow("key case ignored") << QStringLiteral("com") << QStringLiteral("3");
        // The same key in [other] holds 不是这个, so this row also shows that the search is limited to
        // the section asked for.
        QTest::addRow("quotes removed") << QStringLiteral("标题") << QStringLiteral("实验小学");
        QTest::addRow("missing key gives default") << QStringLiteral("电台") << QStringLiteral("默认");
        QTest::addRow("key of another section is not seen") << QStringLiteral("x") << QStringLiteral("默认");
    }
    void readsTheWindowsFile()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(windowsIni());
        // The default 默认 occurs nowhere in windowsIni(), so a result that came from the file
        // cannot be mistaken for the fallback.
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), key, QStringLiteral("默认")), expected);
    }

    void missingFileGivesTheDefault()
    {
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("1")),
                 QStringLiteral("1"));
    }

    // A value is cut to what fits in kBufferSize - 1 bytes, counted in the file's encoding and not
    // in QChars. Here 257 letters and three two-byte characters make 263 bytes. One 铃 brings the
    // result to 259 bytes; a second would bring it to 261 and is dropped whole.
    void onlyTheBufferIsSeen()
    {
        // 300 bytes: ASCII then double-byte characters; the cut never splits a character.
        const QString value = QString(257, 'a') + QStringLiteral("铃铃铃");
        writeFile(gbk::encode(QStringLiteral("[sysini]\r\n标题=") + value + QStringLiteral("\r\n")));
        const QString seen = IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("标题"), {});
        QCOMPARE(seen, QString(257, 'a') + QStringLiteral("铃"));
        QVERIFY(gbk::encode(seen).size() <= IniFile::kBufferSize - 1);
    }

    // The whole file is compared, so the comment, the blanks around 关机时间's value and the quotes
    // around the title must survive a write to another key untouched.
    void writeChangesOneLineAndKeepsEveryOther()
    {
        writeFile(windowsIni());
        QVERIFY(IniFile(m_path).write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("5")));
        const QByteArray expected = QByteArray(windowsIni()).replace("COM=3\r\n", "COM=5\r\n");
        QCOMPARE(readFile(), expected);
    }

    // The new line goes straight after the section's last key, before the blank line that
    // separates it from [last]. Appending at the end of the file would put the key into [last],
    // where a read of [sysini] does not see it.
    void writeAddsAMissingKeyAtTheEndOfItsSection()
    {
        writeFile(windowsIni());
        QVERIFY(
            IniFile(m_path).write(QStringLiteral("sysini"), QStringLiteral("打铃状态"), QStringLiteral("0")));
        const QByteArray expected =
            QByteArray(windowsIni())
                .replace(gbk::encode(QStringLiteral("标题=\"实验小学\"\r\n")),
                         gbk::encode(QStringLiteral("标题=\"实验小学\"\r\n打铃状态=0\r\n")));
        QCOMPARE(readFile(), expected);
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("打铃状态"), {}),
                 QStringLiteral("0"));
    }

    void writeCreatesFileAndSection()
    {
        QVERIFY(
            IniFile(m_path).write(QStringLiteral("sysini"), QStringLiteral("标题"), QStringLiteral("一中")));
        QCOMPARE(readFile(), gbk::encode(QStringLiteral("[sysini]\r\n标题=一中\r\n")));

        // The last line has no line end. The write must supply one first, or the new header would
        // be joined to a=1 and the section would not be found again.
        writeFile("[other]\r\na=1");
        QVERIFY(IniFile(m_path).write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("2")));
        QCOMPARE(readFile(), QByteArray("[other]\r\na=1\r\n[sysini]\r\nCOM=2\r\n"));
    }

    void bytesThatAreNoGbkDoNotBreakReadingOrWriting()
    {
        QByteArray junk;
        // 97 is odd, so the step runs through all 256 byte values before repeating, and 512 bytes
        // hold each value twice, NUL, CR and LF included. The sequence is fixed, so a failure can
        // be reproduced.
        for (int i = 0; i < 512; ++i)
            junk.append(static_cast<char>((i * 97 + 13) % 256));
        writeFile(junk);
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("1")),
                 QStringLiteral("1"));
        // The junk has no [sysini] section, so the write has to add one behind it. The next checks
        // look for the first 100 junk bytes unchanged and for the new value being readable.
        QVERIFY(IniFile(m_path).write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("2")));
        QVERIFY(readFile().startsWith(junk.left(100)));
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("1")),
                 QStringLiteral("2"));
    }

    void aFileALinuxEditorSavedIsReadAndWrittenAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addRow("UTF-8, LF (nano, vim)") << QByteArray() << QByteArray("\n");
        QTest::addRow("UTF-8 with a byte-order mark, CRLF")
            << QByteArray("\xEF\xBB\xBF") << QByteArray("\r\n");
    }
    void aFileALinuxEditorSavedIsReadAndWrittenAsUtf8()
    {
        QFETCH(QByteArray, mark);
        QFETCH(QByteArray, lineEnd);
        // The replacement applies to the text only, before the mark is put in front. In the CRLF
        // row each \n becomes \r\n; in the LF row the text stays as it is.
        const QByteArray original =
            mark + QStringLiteral("[sysini]\n串口设备=/dev/ttyUSB0\n天气预报城市=长沙\n打铃状态=1\n")
                       .toUtf8()
                       .replace("\n", lineEnd);
        writeFile(original);
        const IniFile ini(m_path);
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("串口设备"), {}),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("天气预报城市"), {}),
                 QStringLiteral("长沙"));

        // What command 12 does: the key is changed in place, in UTF-8, the mark kept.
        QVERIFY(ini.write(QStringLiteral("sysini"), QStringLiteral("打铃状态"), QStringLiteral("0")));
        // This key is missing, so its line is added at the end. The expected bytes give it a CRLF
        // in both rows, even where the other lines end in LF, while the changed line above keeps
        // the ending it had.
        QVERIFY(ini.write(QStringLiteral("sysini"), QStringLiteral("标题"), QStringLiteral("实验小学")));
        QByteArray expected = original;
        // Including the line end in the pattern ties the match to a value that is exactly 1 at the
        // end of its line, which only 打铃状态 has.
        expected.replace("=1" + lineEnd, "=0" + lineEnd);
        expected += QStringLiteral("标题=实验小学\r\n").toUtf8();
        QCOMPARE(readFile(), expected);
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("标题"), {}), QStringLiteral("实验小学"));
    }

    // 铃 takes three bytes in UTF-8, so after 258 letters the first one would end at byte 261. It
    // does not fit and is left out entirely; a cut by bytes alone could leave part of a character
    // at the end.
    void aUtf8ValueIsCutAtACharacter()
    {
        const QString value = QString(258, 'a') + QStringLiteral("铃铃");
        writeFile((QStringLiteral("[sysini]\n标题=") + value + '\n').toUtf8());
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("标题"), {}),
                 QString(258, 'a'));
    }

    // A file that holds the secret key is its owner's alone from the moment the secret is
    // in it; any other file keeps the mode it has.
    void aFileHoldingTheSecretIsTheOwnersAlone_data()
    {
        QTest::addColumn<int>("mode"); // of the file before the write; -1: no file
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        // The two starting contents differ in whether the secret's key has a value in [sysini].
        // That decides the expected mode, not which key is being written.
        const QByteArray plain = "[sysini]\r\nCOM=1\r\n";
        const QByteArray holding = gbk::encode(QStringLiteral("[sysini]\r\n网页密码=$argon2id$old\r\n"));
        const QString secret = QStringLiteral("网页密码");
        const QString hash = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
        // Mode -1 makes the test skip creating the file, so the write itself has to create it with
        // 0600.
        QTest::addRow("the secret creates the file") << -1 << QByteArray() << secret << hash << 0600;
        QTest::addRow("the secret into a 0644 file") << 0644 << plain << secret << hash << 0600;
        QTest::addRow("the secret into a 0660 file") << 0660 << plain << secret << hash << 0600;
        // The write touches only COM, yet the file must be narrowed because the secret is already
        // in it. The plain literals become QString, as the columns require, through QTest's own
        // overload for const char*.
        QTest::addRow("another key beside the secret") << 0644 << holding << "COM"
                                                       << "2" << 0600;
        QTest::addRow("no secret: 0644 stays") << 0644 << plain << "COM"
                                               << "2" << 0644;
        QTest::addRow("no secret: 0640 stays") << 0640 << plain << "COM"
                                               << "2" << 0640;
        // The secret is identified by section and key together. The same key name under [other]
        // does not narrow the file.
        QTest::addRow("the secret's key in another section")
            << 0644 << gbk::encode(QStringLiteral("[other]\r\n网页密码=x\r\n[sysini]\r\nCOM=1\r\n")) << "COM"
            << "2" << 0644;
        // What counts is the content after the write. Once the value is empty there is no secret
        // left to guard, so 0644 is kept.
        QTest::addRow("the secret cleared: the mode stays") << 0644 << holding << secret << "" << 0644;
    }
    void aFileHoldingTheSecretIsTheOwnersAlone()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, expected);
        if (mode >= 0) {
            writeFile(content);
            // The mode is set explicitly after the file is written, because the mode of a newly
            // created file depends on the umask of whoever runs the tests.
            QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), mode_t(mode)), 0);
        }
        // The second and third arguments name the section and key of the secret. Tests that pass
        // only the path do not set one.
        const IniFile ini(m_path, QStringLiteral("sysini"), QStringLiteral("网页密码"));
        QVERIFY(ini.write(QStringLiteral("sysini"), key, value));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        // The mask drops the file type bits from st_mode and keeps the permissions together with
        // the set-id and sticky bits, so a stray special bit would fail the comparison as well.
        QCOMPARE(int(st.st_mode & 07777), expected);
        // With 默认 as the default, the row that clears the secret also proves that its key is still
        // there with an empty value.
        QCOMPARE(ini.read(QStringLiteral("sysini"), key, QStringLiteral("默认")), value);
        // Nothing is left beside the file.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Set.ini")});
    }

    // A file left readable by others while it holds the secret (an older version, a copy)
    // is narrowed when it is read for the settings, not only at its next write.
    void anOldFileHoldingTheSecretIsNarrowedWithoutAWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expected");
        QTest::addRow("holds the secret")
            << gbk::encode(QStringLiteral("[sysini]\r\n网页密码=$argon2id$old\r\n")) << 0600;
        QTest::addRow("no secret") << QByteArray("[sysini]\r\nCOM=1\r\n") << 0644;
        // A key without a value does not count as holding the secret, so the mode stays at 0644.
        QTest::addRow("the secret empty") << gbk::encode(QStringLiteral("[sysini]\r\n网页密码=\r\n")) << 0644;
    }
    void anOldFileHoldingTheSecretIsNarrowedWithoutAWrite()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        writeFile(content);
        QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), 0644), 0);
        const QByteArray before = content;
        // The call must also return true in the rows where there is nothing to narrow. The content
        // is compared afterwards because only the mode may change.
        QVERIFY(IniFile(m_path, QStringLiteral("sysini"), QStringLiteral("网页密码")).keepSecretPrivate());
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), expected);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void aFailedWriteReportsFalseAndWhy()
    {
        QString why;
        // The folder missing-dir does not exist and the write is not expected to make it. The
        // reason must start with the step that failed, here "create: ".
        QVERIFY(!IniFile(m_dir.filePath(QStringLiteral("missing-dir/Set.ini")))
                     .write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("2"), &why));
        QVERIFY2(why.startsWith(QStringLiteral("create: ")), qPrintable(why));
    }

    // Several keys go into the file in one replacement: the settings window's save is one write.
    void severalKeysAreWrittenInOneStep()
    {
        writeFile(windowsIni());
        const IniFile ini(m_path);
        // Two of the keys exist and are changed where they stand; 打铃状态 is new and lands after the
        // section's last line, although it comes second in this list. The title loses its quotes
        // because the new value is written as given.
        QVERIFY(ini.write(QStringLiteral("sysini"), {{QStringLiteral("COM"), QStringLiteral("4")},
                                                     {QStringLiteral("打铃状态"), QStringLiteral("0")},
                                                     {QStringLiteral("标题"), QStringLiteral("一中")}}));
        QByteArray expected = windowsIni();
        expected.replace("COM=3", "COM=4");
        expected.replace(gbk::encode(QStringLiteral("标题=\"实验小学\"\r\n")),
                         gbk::encode(QStringLiteral("标题=一中\r\n打铃状态=0\r\n")));
        QCOMPARE(readFile(), expected);
    }

    // What `printf '串口设备=/dev/ttyUSB0\n' >> Set.ini` appends on a Linux terminal is UTF-8 in
    // a code page 936 file: the line is read in its own encoding, and a write of its key puts
    // it back in the file's, every other line as it was.
    void aUtf8LineAppendedToACodePage936FileIsRead()
    {
        const QByteArray gbkPart = gbk::encode(QStringLiteral("[sysini]\r\n标题=实验小学\r\n"));
        // Both appended lines are UTF-8 and end in LF, behind a part that is code page 936 with
        // CRLF. 串口设备 and 长沙 must therefore be decoded line by line, not with one encoding for the
        // whole file.
        writeFile(gbkPart + QByteArray("串口设备=/dev/ttyUSB0\n天气预报城市=长沙\n"));
        const IniFile ini(m_path);
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("串口设备"), {}),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("天气预报城市"), {}),
                 QStringLiteral("长沙"));
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("标题"), {}), QStringLiteral("实验小学"));
        // A line in the other encoding is not a problem as long as it can be read, so nothing is
        // reported here.
        QVERIFY(ini.problems(QStringLiteral("sysini"), {QStringLiteral("标题"), QStringLiteral("串口设备"),
                                                        QStringLiteral("天气预报城市")})
                    .isEmpty());

        // The rewritten line changes to the file's encoding but keeps its LF. The 串口设备 line next
        // to it was not written to, so its UTF-8 bytes stay.
        QVERIFY(ini.write(QStringLiteral("sysini"), QStringLiteral("天气预报城市"), QStringLiteral("广州")));
        QCOMPARE(readFile(), gbkPart + QByteArray("串口设备=/dev/ttyUSB0\n") +
                                 gbk::encode(QStringLiteral("天气预报城市=广州\n")));
    }

    // Each line that is not read as it was written is named, with its key and line.
    void linesThatAreNotReadAsWrittenAreNamed_data()
    {
        using P = IniFile::Problem;
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<P>>("expected");
        const QByteArray head = gbk::encode(QStringLiteral("[sysini]\r\nCOM=3\r\n"));
        QTest::addRow("every line fine") << head + gbk::encode(QStringLiteral("标题=一中\r\n")) << QList<P>{};
        QTest::addRow("a key qcring does not know")
            << head + gbk::encode(QStringLiteral("串口设被=/dev/ttyUSB0\r\n"))
            << QList<P>{{P::Kind::UnknownKey, 3, QStringLiteral("串口设被"), 0}};
        QTest::addRow("a repeated key, in another case")
            << head + gbk::encode(QStringLiteral("标题=一中\r\ncom=5\r\n"))
            << QList<P>{{P::Kind::RepeatedKey, 4, QStringLiteral("com"), 2}};
        // The key in front of the undecodable bytes is valid, so it can still be named in the
        // report.
        QTest::addRow("a line in neither encoding")
            << head + gbk::encode(QStringLiteral("标题=")) + QByteArray("\xB4\x20\xFF\r\n")
            << QList<P>{{P::Kind::NotEncoded, 3, QStringLiteral("标题"), 0}};
        QTest::addRow("not text at all") << head + QByteArray("\x7F\x45\x4C\x46\x02\x01\x01\x00=\r\n")
                                         << QList<P>{{P::Kind::NotText, 3, QString(), 0}};
        // [other] holds keys that are not in the known list, and 别的 appears there twice. Neither
        // is reported, because only the section asked for is examined.
        QTest::addRow("other sections are not ours")
            << gbk::encode(QStringLiteral("[other]\r\n别的=1\r\n別的=2\r\n别的=3\r\n")) + head << QList<P>{};
    }
    void linesThatAreNotReadAsWrittenAreNamed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<IniFile::Problem>, expected);
        writeFile(content);
        // Only COM and 标题 are passed as known keys; any other key in [sysini] is expected to come
        // back as UnknownKey.
        const QList<IniFile::Problem> found = IniFile(m_path).problems(
            QStringLiteral("sysini"), {QStringLiteral("COM"), QStringLiteral("标题")});
        // QCOMPARE leaves the function when the sizes differ, so the loop below cannot index past
        // the end of expected.
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(int(found[i].kind), int(expected[i].kind));
            QCOMPARE(found[i].line, expected[i].line);
            QCOMPARE(found[i].key, expected[i].key);
            QCOMPARE(found[i].firstLine, expected[i].firstLine);
        }
    }

    // Writes handed to the writing thread: read back at once, merged while one runs (the
    // latest value of each key), and the caller told once the file holds them.
    void aBurstOfWritesGoesOutInFewReplacementsTheLatestValueWins()
    {
        writeFile(windowsIni());
        // The braces matter: with parentheses this would declare a function taking an IniFile
        // parameter named m_path, not create a writer.
        IniWriter writer{IniFile(m_path)};
        QSignalSpy attempts(&writer, &IniWriter::attempted);
        // 1001 rounds queue 2002 writes. The last round has i = 1000, so the file must end with
        // COM=1000 and 打铃状态=0.
        for (int i = 0; i <= 1000; ++i) {
            writer.write(QStringLiteral("sysini"), QStringLiteral("COM"), QString::number(i));
            writer.write(QStringLiteral("sysini"), QStringLiteral("打铃状态"), QString::number(i % 2));
            // The value just handed over must be returned whether or not it has reached the disk,
            // and the lower-case key must find what was queued as COM.
            QCOMPARE(writer.read(QStringLiteral("sysini"), QStringLiteral("com"), {}), QString::number(i));
        }
        // The optional tells "not called yet" apart from "called with an empty text", which is how
        // success is reported.
        std::optional<QString> outcome;
        writer.whenWritten(this, [&outcome](const QString& failure) { outcome = failure; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(*outcome, QString());
        const IniFile ini(m_path);
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("COM"), {}), QStringLiteral("1000"));
        QCOMPARE(ini.read(QStringLiteral("sysini"), QStringLiteral("打铃状态"), {}), QStringLiteral("0"));
        QCOMPARE(ini.read(QStringLiteral("other"), QStringLiteral("标题"), {}), QStringLiteral("不是这个"));
        // Fewer than 100 attempts for 2002 writes shows that waiting values are merged and not
        // written out one after another.
        QVERIFY2(attempts.size() < 100, qPrintable(QString::number(attempts.size())));
        QCOMPARE(writer.failure(), QString());
        // Nothing waits: told at once.
        bool told = false;
        // There is no event loop between this call and the check, so the callback has to run
        // before whenWritten returns.
        writer.whenWritten(this, [&told](const QString& failure) { told = failure.isEmpty(); });
        QVERIFY(told);
    }

    void whatWaitsIsWrittenWhenTheWriterGoes()
    {
        {
            // The inner scope destroys the writer right after the write, without returning to the
            // event loop. The value can only be relied on to be in the file if the destructor
            // finishes what is waiting.
            IniWriter writer{IniFile(m_path)};
            writer.write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("7"));
        }
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("COM"), {}),
                 QStringLiteral("7"));
    }

    // A write that fails keeps its keys waiting (read as asked) and is tried again; the caller
    // is told of the failure.
    void aFailedWriteKeepsItsKeysWaiting()
    {
        QVERIFY(QDir().mkdir(m_path)); // a folder in the file's place: every write fails
        IniWriter writer{IniFile(m_path)};
        writer.write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("4"));
        std::optional<QString> outcome;
        writer.whenWritten(this, [&outcome](const QString& failure) { outcome = failure; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QVERIFY(!outcome->isEmpty());
        QCOMPARE(writer.failure(), *outcome);
        // Nothing could be stored, yet the read returns 4, because the failed key is still held by
        // the writer.
        QCOMPARE(writer.read(QStringLiteral("sysini"), QStringLiteral("COM"), {}), QStringLiteral("4"));
        // Clears the way for the next try. The folder has to be removed here in any case, since
        // init() only removes files.
        QVERIFY(QDir().rmdir(m_path));
        // Created after the failed attempt was reported, so the first signal it records belongs to
        // a later try.
        QSignalSpy attempts(&writer, &IniWriter::attempted);
        // No further write is made: the writer must try again on its own. Waiting runs the event
        // loop and allows three retry intervals, which leaves room for a slow machine.
        QVERIFY(attempts.wait(3 * IniWriter::kRetryMs)); // the next try, by itself
        QCOMPARE(attempts.first().first().toString(), QString());
        QCOMPARE(writer.failure(), QString());
        QCOMPARE(IniFile(m_path).read(QStringLiteral("sysini"), QStringLiteral("COM"), {}),
                 QStringLiteral("4"));
    }

    // A link is followed: the file it names is replaced, and the link stays.
    void aLinkedFileIsReplacedWhereItIs()
    {
        // init() does not know this second file, so the test removes it both before and after its
        // work.
        const QString target = m_dir.filePath(QStringLiteral("real.ini"));
        QFile::remove(target);
        QFile::remove(m_path);
        // The temporary QFile creates an empty target and closes it at once, so the link made next
        // points to an existing file.
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(target, m_path));
        QVERIFY(IniFile(m_path).write(QStringLiteral("sysini"), QStringLiteral("COM"), QStringLiteral("2")));
        // Replacing the file at m_path itself would have turned the link into a regular file and
        // left real.ini empty; this check and the read from target rule out both.
        QVERIFY(QFileInfo(m_path).isSymLink());
        QCOMPARE(IniFile(target).read(QStringLiteral("sysini"), QStringLiteral("COM"), {}),
                 QStringLiteral("2"));
        QFile::remove(m_path);
        QFile::remove(target);
    }
};

// Creates a QCoreApplication without a GUI. The IniWriter tests need its event loop for their
// timed waits.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
