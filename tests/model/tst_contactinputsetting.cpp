// A contact input's Set.ini text: what each field sets, the defaults a short text keeps, and
// the texts refused with the reason (so a mistyped input is a health problem, not a panel
// that silently starts nothing).
#include "model/ContactInputSetting.h"

#include <QTest>

using S = ContactInputSetting;

// S::parse returns a variant: the finished setting, or a text with the reason for refusing it. The
// tests check which of the two it holds before std::get, because std::get throws on the wrong one.
class TestContactInputSetting : public QObject
{
    Q_OBJECT
private slots:
    void modbusWithDefaults();
    void serialWithEveryField();
    // Qt Test pairs this with refused() by the ending _data and runs refused() once for each row.
    void refused_data();
    void refused();
};

void TestContactInputSetting::modbusWithDefaults()
{
    // Only the kind and the device are given, so every other value checked below is a default. The
    // second argument is the name the input has unless the text sets one.
    const auto parsed =
        S::parse(QStringLiteral("kind=modbus;device=192.168.1.20"), QStringLiteral("联动输入1"));
    QVERIFY(std::holds_alternative<S>(parsed));
    const S s = std::get<S>(parsed);
    QCOMPARE(s.name, QStringLiteral("联动输入1"));
    QCOMPARE(s.kind, S::Kind::Modbus);
    QCOMPARE(s.device, QStringLiteral("192.168.1.20"));
    // 502 is the standard port of Modbus TCP; it applies because the device has no ":port" part.
    QCOMPARE(s.port, 502);
    QCOMPARE(s.input, 0);
    QCOMPARE(s.unit, 1);
    QCOMPARE(s.contact, S::Contact::NormallyOpen);
    QCOMPARE(s.debounceMs, 50);
    // With no action given the input starts a real emergency and not a drill, and by default it
    // takes a person to end it.
    QCOMPARE(s.action, S::Action::Emergency);
    QCOMPARE(s.sound, QStringLiteral("防空警报"));
    QCOMPARE(s.message, QString());
    QCOMPARE(s.release, S::Release::Person);
}

void TestContactInputSetting::serialWithEveryField()
{
    // Spaces around the fields and a semicolon after the last one are accepted and do not end up
    // in the values.
    const auto parsed = S::parse(QStringLiteral(" kind=serial; device=/dev/ttyUSB1; line=dcd; contact=nc; "
                                                "debounce=0; action=drill; sound=警铃; message=疏散广播; "
                                                "release=contact; name=消防主机;"),
                                 QStringLiteral("联动输入2"));
    QVERIFY(std::holds_alternative<S>(parsed));
    const S s = std::get<S>(parsed);
    // The name field wins over 联动输入2, which was passed as the second argument.
    QCOMPARE(s.name, QStringLiteral("消防主机"));
    QCOMPARE(s.kind, S::Kind::ModemLine);
    QCOMPARE(s.device, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(s.line, QStringLiteral("dcd"));
    QCOMPARE(s.contact, S::Contact::NormallyClosed);
    // Zero is a valid debounce time and must not be taken for "not given", which would make it 50.
    QCOMPARE(s.debounceMs, 0);
    QCOMPARE(s.action, S::Action::Drill);
    QCOMPARE(s.sound, QStringLiteral("警铃"));
    QCOMPARE(s.message, QStringLiteral("疏散广播"));
    QCOMPARE(s.release, S::Release::Contact);

    // The device is split at the colon into host and port. The name is not checked here, so the
    // second argument is left empty.
    const auto modbus = S::parse(
        QStringLiteral("kind=modbus;device=io.school.lan:1502;input=7;unit=3;interval=100;timeout=300"), {});
    QVERIFY(std::holds_alternative<S>(modbus));
    QCOMPARE(std::get<S>(modbus).device, QStringLiteral("io.school.lan"));
    QCOMPARE(std::get<S>(modbus).port, 1502);
    QCOMPARE(std::get<S>(modbus).input, 7);
    QCOMPARE(std::get<S>(modbus).unit, 3);
    QCOMPARE(std::get<S>(modbus).intervalMs, 100);
    QCOMPARE(std::get<S>(modbus).timeoutMs, 300);

    // For gpio the line is a number and is kept in offset; for serial it is a word such as dcd and
    // is kept in line.
    const auto gpio = S::parse(QStringLiteral("kind=gpio;device=/dev/gpiochip0;line=17"), {});
    QVERIFY(std::holds_alternative<S>(gpio));
    QCOMPARE(std::get<S>(gpio).kind, S::Kind::Gpio);
    QCOMPARE(std::get<S>(gpio).offset, 17);
    // The pull-up is on unless the text says pull=down.
    QVERIFY(std::get<S>(gpio).pullUp);
    const auto down = S::parse(QStringLiteral("kind=gpio;device=/dev/gpiochip1;line=0;pull=down"), {});
    QVERIFY(std::holds_alternative<S>(down));
    QVERIFY(!std::get<S>(down).pullUp);
}

// Each row has one thing wrong, so the reason must name that field. A check that fires on the
// wrong field shows up because its message lacks the expected word.
void TestContactInputSetting::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why"); // a part of the reason
    QTest::addRow("no kind") << "device=/dev/ttyUSB1;line=cts"
                             << "kind";
    // For an unknown word the reason repeats field and value together, so the person sees what was
    // typed.
    QTest::addRow("unknown kind") << "kind=gpio9;device=x"
                                  << "kind=gpio9";
    QTest::addRow("no device") << "kind=modbus"
                               << "device";
    QTest::addRow("unknown field") << "kind=modbus;device=h;colour=red"
                                   << "colour";
    // "nc" has no equals sign; it must be refused and not guessed to mean contact=nc.
    QTest::addRow("field without value sign") << "kind=modbus;device=h;nc"
                                              << "nc";
    // Neither value is chosen when a field is given twice; the whole text is refused.
    QTest::addRow("repeated field") << "kind=modbus;device=h;input=1;input=2"
                                    << "input";
    // The port is written as part of the device, so a bad port is reported under that field.
    QTest::addRow("port not a number") << "kind=modbus;device=h:x"
                                       << "device";
    // A port has 16 bits, so 65535 is the highest possible number.
    QTest::addRow("port out of range") << "kind=modbus;device=h:70000"
                                       << "device";
    QTest::addRow("unit out of range") << "kind=modbus;device=h;unit=300"
                                       << "unit";
    // 5 is too short while 100 is accepted above, so the lower limit lies between them.
    QTest::addRow("interval too short") << "kind=modbus;device=h;interval=5"
                                        << "interval";
    // The field is known but belongs to another kind. It is refused, since ignoring it would hide
    // a mistake.
    QTest::addRow("modbus field on serial") << "kind=serial;device=/dev/ttyUSB1;line=cts;input=1"
                                            << "input";
    QTest::addRow("line on modbus") << "kind=modbus;device=h;line=cts"
                                    << "line";
    QTest::addRow("serial without line") << "kind=serial;device=/dev/ttyUSB1"
                                         << "line";
    // A modem line name that is not among the accepted ones; cts and dcd are used as valid ones in
    // these tests.
    QTest::addRow("serial with an unknown line") << "kind=serial;device=/dev/ttyUSB1;line=rts"
                                                 << "line=rts";
    QTest::addRow("gpio without line") << "kind=gpio;device=/dev/gpiochip0"
                                       << "line";
    QTest::addRow("gpio line not a number") << "kind=gpio;device=/dev/gpiochip0;line=dcd"
                                            << "line=dcd";
    QTest::addRow("gpio pull unknown") << "kind=gpio;device=/dev/gpiochip0;line=1;pull=both"
                                       << "pull";
    QTest::addRow("pull on serial") << "kind=serial;device=/dev/ttyUSB1;line=cts;pull=up"
                                    << "pull";
    QTest::addRow("contact neither no nor nc") << "kind=modbus;device=h;contact=x"
                                               << "contact";
    QTest::addRow("debounce negative") << "kind=modbus;device=h;debounce=-1"
                                       << "debounce";
    // One above the limit of 10000. Together with -1 above and the accepted 0 this marks both ends
    // of the range.
    QTest::addRow("debounce too long") << "kind=modbus;device=h;debounce=10001"
                                       << "debounce";
    QTest::addRow("unknown action") << "kind=modbus;device=h;action=sing"
                                    << "action";
    // No contact is given, so the default applies, which is normally open, and supervise is
    // refused with that.
    QTest::addRow("supervising a normally open line") << "kind=modbus;device=h;action=supervise"
                                                      << "supervise";
    // A field that is present but empty is an error; it does not fall back to the default sound.
    QTest::addRow("empty sound") << "kind=modbus;device=h;sound="
                                 << "sound";
    QTest::addRow("unknown release") << "kind=modbus;device=h;release=panel"
                                     << "release";
}

void TestContactInputSetting::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    const auto parsed = S::parse(text, QStringLiteral("联动输入1"));
    // A text that was wrongly accepted holds a setting here, and the test stops before std::get
    // could throw.
    QVERIFY(std::holds_alternative<QString>(parsed));
    QVERIFY2(std::get<QString>(parsed).contains(why), qPrintable(std::get<QString>(parsed)));
}

// Parsing needs no event loop or application object, so none is created.
QTEST_APPLESS_MAIN(TestContactInputSetting)
#include "tst_contactinputsetting.moc"
