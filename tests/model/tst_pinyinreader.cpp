/*
 * Checks how announcement text becomes numbered pinyin for the speech voice. spokenText writes
 * digits, dates and units out as Chinese characters; pinyinReading splits text into words, looks
 * up their readings and applies the tone changes; speechPinyin gives the reading of a whole
 * announcement, numbers included. The first tests take these stages separately or together, others
 * use a small table of their own or look into the built-in one. The last test runs espeak-ng and
 * compares the phonemes it makes. In the pinyin the digits 1 to 4 are tones and 5 is the neutral
 * tone.
 */
#include "model/PinyinReader.h"
#include "model/SpokenText.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// What espeak-ng's Mandarin pinyin voice makes of `text`: its phonemes, as it would speak them.
QString phonemes(const QString& text)
{
    // With -q espeak-ng makes no sound and with -x it prints its phoneme codes to standard output,
    // so no audio device is needed. The text is one entry of the argument list and passes through
    // no shell, so its spaces need no quoting.
    QProcess espeak;
    espeak.start(u"espeak-ng"_s, {u"-q"_s, u"-v"_s, u"cmn-latn-pinyin"_s, u"-x"_s, text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return u"(espeak-ng failed)"_s;
    // simplified() trims the ends and turns each run of white space into one space, so line breaks
    // in the output cannot make two equal readings differ.
    return QString::fromUtf8(espeak.readAllStandardOutput()).simplified();
}
} // namespace

// Most tests come in pairs: a _data method that fills a table and a method of the same name that
// runs once for each row. Expected texts are compared exactly, including spaces and stops.
class TestPinyinReader : public QObject
{
    Q_OBJECT
private slots:
    // Numbers, dates, times, ranges, units, classes and full-width forms written out.
    void spokenText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        // Full-width digits count as ordinary ones. A year is read digit by digit, 二零二七, while
        // month and day are read as numbers.
        QTest::addRow("２０２７年１月５日") << u"２０２７年１月５日"_s << u"二零二七年一月五日"_s;
        QTest::addRow("１２：３０") << u"１２：３０"_s << u"十二点三十分"_s;
        QTest::addRow("下午３：４５") << u"下午３：４５"_s << u"下午三点四十五分"_s;
        // The run of zeros inside a number gives a single 零: 10005 is 一万 and 五 with one 零 between
        // them.
        QTest::addRow("10005人") << u"10005人"_s << u"一万零五人"_s;
        // A zero between digits is spoken and one at the end is not. Inside a larger number the
        // ten keeps its 一, so 1010 ends in 一十, whereas 12 alone is 十二.
        QTest::addRow("1010") << u"1010"_s << u"一千零一十"_s;
        QTest::addRow("115") << u"115"_s << u"一百一十五"_s;
        QTest::addRow("0.5") << u"0.5"_s << u"零点五"_s;
        QTest::addRow("100000000") << u"100000000"_s << u"一亿"_s;
        // 2 becomes 两 before 万, 点, 个 and 位, but stays 二 in 二百, 二月 and 第二. Several rows of this
        // table hold that line between the two words.
        QTest::addRow("2万") << u"2万"_s << u"两万"_s;
        QTest::addRow("200") << u"200"_s << u"二百"_s;
        QTest::addRow("2点") << u"2点"_s << u"两点"_s;
        // The unit is written at both ends but spoken once, after the second number.
        QTest::addRow("unit on both ends") << u"12℃~16℃"_s << u"十二到十六摄氏度"_s;
        // The minus sign of the first number turns into 零下, while the ~ between the numbers turns
        // into 到.
        QTest::addRow("below zero, both ends") << u"-3℃~5℃"_s << u"零下三到五摄氏度"_s;
        QTest::addRow("a bound") << u"微风<3级"_s << u"微风小于三级"_s;
        // Here the hyphen stands between two times and means "to". A full hour gets 整, the other
        // time its minutes.
        QTest::addRow("a range of times") << u"8:00-8:45"_s << u"八点整到八点四十五分"_s;
        QTest::addRow("a range of dates") << u"1月5日-1月8日"_s << u"一月五日到一月八日"_s;
        // Without numbers on both sides a hyphen is no range and stays in the text; a ~ is read as
        // 到 between words as well.
        QTest::addRow("a hyphen between words stays") << u"A-B"_s << u"A-B"_s;
        QTest::addRow("a ~ between words") << u"小雨~中雨"_s << u"小雨到中雨"_s;
        // Chinese names the denominator first, so the two numbers change places.
        QTest::addRow("a fraction") << u"3/4的同学"_s << u"四分之三的同学"_s;
        QTest::addRow("a relay") << u"4×100米接力"_s << u"四乘一百米接力"_s;
        QTest::addRow("12点半 as written") << u"12点半"_s << u"十二点半"_s;
        QTest::addRow("2个") << u"2个"_s << u"两个"_s;
        QTest::addRow("2月") << u"2月"_s << u"二月"_s;
        QTest::addRow("7:40:15") << u"7:40:15"_s << u"七点四十分十五秒"_s;
        // Slashes and dots separate a date just as 年 and 月 do. In the next row the second dot
        // tells 2027.1.5 from a decimal number.
        QTest::addRow("2027/1/5") << u"2027/1/5"_s << u"二零二七年一月五日"_s;
        QTest::addRow("2027.1.5") << u"2027.1.5"_s << u"二零二七年一月五日"_s;
        QTest::addRow("3-8度") << u"3-8度"_s << u"三到八度"_s;
        QTest::addRow("-3℃") << u"-3℃"_s << u"零下三摄氏度"_s;
        // addRow takes a printf format, so a percent sign in a row's name is doubled. The text
        // under test has a single one.
        QTest::addRow("60%%") << u"60%"_s << u"百分之六十"_s;
        // 百分之 goes before each number, so the sign cannot simply be moved to the end as the degree
        // unit is.
        QTest::addRow("3%%-5%%") << u"3%-5%"_s << u"百分之三到百分之五"_s;
        QTest::addRow("5km") << u"5km"_s << u"五公里"_s;
        QTest::addRow("2h") << u"2h"_s << u"两小时"_s;
        QTest::addRow("30min") << u"30min"_s << u"三十分钟"_s;
        // The brackets around a class number are dropped, both the ASCII and the full-width ones.
        QTest::addRow("高一(3)班") << u"高一(3)班"_s << u"高一三班"_s;
        QTest::addRow("高二（10）班") << u"高二（10）班"_s << u"高二十班"_s;
        // Latin letters pass through this stage unchanged; they are turned into syllables when the
        // pinyin is made.
        QTest::addRow("A栋") << u"A栋"_s << u"A栋"_s;
        QTest::addRow("WiFi") << u"WiFi"_s << u"WiFi"_s;
        QTest::addRow("Wi-Fi") << u"Wi-Fi"_s << u"Wi-Fi"_s;
        QTest::addRow("PE") << u"PE"_s << u"PE"_s;
        // An emergency number is read digit by digit, with 1 as 幺 so that it is not misheard. As a
        // quantity 120 would be 一百二十.
        QTest::addRow("请拨打120急救") << u"请拨打120急救"_s << u"请拨打幺二零急救"_s;
        // Both range signs in one line: ~ before a unit of temperature and - before 级, each read
        // as 到.
        QTest::addRow("今天 晴转多云 -3~6℃ 西北风4-5级")
            << u"今天 晴转多云 -3~6℃ 西北风4-5级"_s << u"今天 晴转多云 零下三到六摄氏度 西北风四到五级"_s;
        QTest::addRow("1.5m") << u"1.5m"_s << u"一点五米"_s;
        QTest::addRow("第2名") << u"第2名"_s << u"第二名"_s;
        QTest::addRow("2位同学") << u"2位同学"_s << u"两位同学"_s;
        // The hour 2 is 两, and midnight is 零点整 and not an empty hour.
        QTest::addRow("2:00") << u"2:00"_s << u"两点整"_s;
        QTest::addRow("0:00") << u"0:00"_s << u"零点整"_s;
    }
    void spokenText()
    {
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        // The leading :: is needed because this method has the same name as the function it tests
        // and would hide it.
        QCOMPARE(::spokenText(text), spoken);
    }

    // What a school announces, read as a Chinese listener expects: every polyphone of the
    // complaint, weather lines in the forecast page's shapes, bells, notices, drills.
    void announcements_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        // Characters with several readings get theirs from the word: 乐 is yue4 in 音乐 and le4 in 快乐
        // further down. The same goes for 行, 长, 还 and 重 in the rows that follow.
        QTest::addRow("音乐") << u"音乐"_s << u"yin1 yue4"_s;
        QTest::addRow("银行") << u"银行"_s << u"yin2 hang2"_s;
        QTest::addRow("校长") << u"校长"_s << u"xiao4 zhang3"_s;
        QTest::addRow("长大") << u"长大"_s << u"zhang3 da4"_s;
        QTest::addRow("还书") << u"还书"_s << u"huan2 shu1"_s;
        QTest::addRow("重庆") << u"重庆"_s << u"chong2 qing4"_s;
        // speechPinyin takes the raw text, so this row covers both stages: the year is written out
        // first and then read.
        QTest::addRow("2025年") << u"2025年"_s << u"er4 ling2 er4 wu3 nian2"_s;
        QTest::addRow("12:30") << u"12:30"_s << u"shi2 er4 dian3 san1 shi2 fen1"_s;
        // 小雨 is two third tones and becomes xiao2 yu3. The sign < becomes 小于, whose second
        // syllable has the second tone, so xiao3 stays.
        QTest::addRow("forecast page, unit both ends")
            << u"重庆 小雨 12℃~16℃ 东北风 <3级"_s
            << u"chong2 qing4 xiao2 yu3 shi2 er4 dao4 shi2 liu4 she4 shi4 du4 dong1 bei3 feng1 xiao3 yu2 san1 ji2"_s;
        // The bound follows 转 directly. 转 and 小 are both third tones, which gives zhuan2 xiao3, so
        // the change reaches across a sign that was written out.
        QTest::addRow("forecast page, rain to rain")
            << u"明天 小雨~中雨 -1℃~6℃ 北风3-4级转<3级"_s
            << u"ming2 tian1 xiao2 yu3 dao4 zhong1 yu3 ling2 xia4 yi1 dao4 liu4 she4 shi4 du4 bei3 feng1 san1 dao4 si4 ji2 zhuan2 xiao3 yu2 san1 ji2"_s;
        QTest::addRow("今天 晴 5~12℃")
            << u"今天 晴 5~12℃"_s << u"jin1 tian1 qing2 wu3 dao4 shi2 er4 she4 shi4 du4"_s;
        QTest::addRow("明天 多云转小雨 3~8℃ 北风3-4级")
            << u"明天 多云转小雨 3~8℃ 北风3-4级"_s
            << u"ming2 tian1 duo1 yun2 zhuan2 xiao2 yu3 san1 dao4 ba1 she4 shi4 du4 bei3 feng1 san1 dao4 si4 ji2"_s;
        QTest::addRow("后天 阴 -2~5℃ 东南风2级")
            << u"后天 阴 -2~5℃ 东南风2级"_s
            << u"hou4 tian1 yin1 ling2 xia4 er4 dao4 wu3 she4 shi4 du4 dong1 nan2 feng1 er4 ji2"_s;
        // Full-width commas and stops become ASCII ones, joined to the syllable before them so
        // that the voice pauses there.
        QTest::addRow("今天白天晴，最高气温18℃，夜间多云，最低气温9℃。")
            << u"今天白天晴，最高气温18℃，夜间多云，最低气温9℃。"_s
            << u"jin1 tian1 bai2 tian1 qing2, zui4 gao1 qi4 wen1 shi2 ba1 she4 shi4 du4, ye4 jian1 duo1 yun2, zui4 di1 qi4 wen1 jiu3 she4 shi4 du4."_s;
        QTest::addRow("未来三天气温3-8度，请注意保暖。")
            << u"未来三天气温3-8度，请注意保暖。"_s
            << u"wei4 lai2 san1 tian1 qi4 wen1 san1 dao4 ba1 du4, qing3 zhu4 yi4 bao2 nuan3."_s;
        QTest::addRow("相对湿度60%%，空气质量良。")
            << u"相对湿度60%，空气质量良。"_s
            << u"xiang1 dui4 shi1 du4 bai3 fen1 zhi1 liu4 shi2, kong1 qi4 zhi4 liang4 liang2."_s;
        // The vowel ü is written v, so 率 is lv4.
        QTest::addRow("降水概率80%%，请带好雨具。")
            << u"降水概率80%，请带好雨具。"_s
            << u"jiang4 shui3 gai4 lv4 bai3 fen1 zhi1 ba1 shi2, qing3 dai4 hao2 yu3 ju4."_s;
        // 小雨转 is three third tones in a row: the first two become second tones and the last one
        // stays, because 阴 has the first tone.
        QTest::addRow("重庆今天小雨转阴，气温12~16℃，微风。")
            << u"重庆今天小雨转阴，气温12~16℃，微风。"_s
            << u"chong2 qing4 jin1 tian1 xiao2 yu2 zhuan3 yin1, qi4 wen1 shi2 er4 dao4 shi2 liu4 she4 shi4 du4, wei1 feng1."_s;
        QTest::addRow("今天雷阵雨，气温25~33℃，南风3到4级。")
            << u"今天雷阵雨，气温25~33℃，南风3到4级。"_s
            << u"jin1 tian1 lei2 zhen4 yu3, qi4 wen1 er4 shi2 wu3 dao4 san1 shi2 san1 she4 shi4 du4, nan2 feng1 san1 dao4 si4 ji2."_s;
        QTest::addRow("寒潮来袭，明天最低气温-5℃，请同学们注意防寒。")
            << u"寒潮来袭，明天最低气温-5℃，请同学们注意防寒。"_s
            << u"han2 chao2 lai2 xi2, ming2 tian1 zui4 di1 qi4 wen1 ling2 xia4 wu3 she4 shi4 du4, qing3 tong2 xue2 men5 zhu4 yi4 fang2 han2."_s;
        // 五百米 comes from the digits 500 and the sign after them, and is still treated as one run
        // of third tones: wu2 bai2 mi3.
        QTest::addRow("今天有雾，能见度不足500米，请注意交通安全。")
            << u"今天有雾，能见度不足500米，请注意交通安全。"_s
            << u"jin1 tian1 you3 wu4, neng2 jian4 du4 bu4 zu2 wu2 bai2 mi3, qing3 zhu4 yi4 jiao1 tong1 an1 quan2."_s;
        QTest::addRow("风力5-6级，阵风7级，请关好门窗。")
            << u"风力5-6级，阵风7级，请关好门窗。"_s
            << u"feng1 li4 wu3 dao4 liu4 ji2, zhen4 feng1 qi1 ji2, qing3 guan1 hao3 men2 chuang1."_s;
        QTest::addRow("紫外线强度较强，请做好防晒。")
            << u"紫外线强度较强，请做好防晒。"_s
            << u"zi3 wai4 xian4 qiang2 du4 jiao4 qiang2, qing3 zuo4 hao3 fang2 shai4."_s;
        QTest::addRow("下面开始为你播报天气预报")
            << u"下面开始为你播报天气预报"_s
            << u"xia4 mian4 kai1 shi3 wei4 ni3 bo1 bao4 tian1 qi4 yu4 bao4"_s;
        QTest::addRow("天气预报播报完毕")
            << u"天气预报播报完毕"_s << u"tian1 qi4 yu4 bao4 bo1 bao4 wan2 bi4"_s;
        QTest::addRow("上课时间到了，请同学们回到教室。")
            << u"上课时间到了，请同学们回到教室。"_s
            << u"shang4 ke4 shi2 jian1 dao4 le5, qing3 tong2 xue2 men5 hui2 dao4 jiao4 shi4."_s;
        QTest::addRow("下课了，请同学们有序离开教室。")
            << u"下课了，请同学们有序离开教室。"_s
            << u"xia4 ke4 le5, qing3 tong2 xue2 men5 you3 xu4 li2 kai1 jiao4 shi4."_s;
        // In an ordinal 一 keeps its first tone before 节. Compare 还有一节课 below, where it counts and
        // becomes yi4 jie2.
        QTest::addRow("第一节课开始。") << u"第一节课开始。"_s << u"di4 yi1 jie2 ke4 kai1 shi3."_s;
        QTest::addRow("第2节课下课。") << u"第2节课下课。"_s << u"di4 er4 jie2 ke4 xia4 ke4."_s;
        QTest::addRow("现在是课间操时间，请同学们到操场集合。")
            << u"现在是课间操时间，请同学们到操场集合。"_s
            << u"xian4 zai4 shi4 ke4 jian1 cao1 shi2 jian1, qing3 tong2 xue2 men5 dao4 cao1 chang3 ji2 he2."_s;
        QTest::addRow("眼保健操现在开始。")
            << u"眼保健操现在开始。"_s << u"yan2 bao3 jian4 cao1 xian4 zai4 kai1 shi3."_s;
        QTest::addRow("大课间活动开始，请同学们到操场集合。")
            << u"大课间活动开始，请同学们到操场集合。"_s
            << u"da4 ke4 jian1 huo2 dong4 kai1 shi3, qing3 tong2 xue2 men5 dao4 cao1 chang3 ji2 he2."_s;
        QTest::addRow("午休时间到了，请同学们保持安静。")
            << u"午休时间到了，请同学们保持安静。"_s
            << u"wu3 xiu1 shi2 jian1 dao4 le5, qing3 tong2 xue2 men5 bao3 chi2 an1 jing4."_s;
        QTest::addRow("放学了，请同学们排队离校。")
            << u"放学了，请同学们排队离校。"_s
            << u"fang4 xue2 le5, qing3 tong2 xue2 men5 pai2 dui4 li2 xiao4."_s;
        QTest::addRow("升旗仪式八点开始。")
            << u"升旗仪式八点开始。"_s << u"sheng1 qi2 yi2 shi4 ba1 dian3 kai1 shi3."_s;
        QTest::addRow("请值日生打扫教室卫生。")
            << u"请值日生打扫教室卫生。"_s << u"qing3 zhi2 ri4 sheng1 da2 sao3 jiao4 shi4 wei4 sheng1."_s;
        QTest::addRow("晨读开始，请同学们拿出语文书。")
            << u"晨读开始，请同学们拿出语文书。"_s
            << u"chen2 du2 kai1 shi3, qing3 tong2 xue2 men5 na2 chu1 yu3 wen2 shu1."_s;
        // 还 is hai2 in 还有 but huan2 in 还书. The minutes 05 are read with 零, as ling2 wu3 fen1.
        QTest::addRow("现在是8:05，距离上课还有五分钟。")
            << u"现在是8:05，距离上课还有五分钟。"_s
            << u"xian4 zai4 shi4 ba1 dian3 ling2 wu3 fen1, ju4 li2 shang4 ke4 hai2 you2 wu3 fen1 zhong1."_s;
        // Two runs of third tones: 两点整 gives liang2 dian2 zheng3, and 始 changes before 考 although
        // they belong to different words.
        QTest::addRow("下午2:00开始考试。")
            << u"下午2:00开始考试。"_s << u"xia4 wu2 liang2 dian2 zheng3 kai1 shi2 kao3 shi4."_s;
        QTest::addRow("考试时间为9:00到11:30。")
            << u"考试时间为9:00到11:30。"_s
            << u"kao3 shi4 shi2 jian1 wei4 jiu2 dian2 zheng3 dao4 shi2 yi1 dian3 san1 shi2 fen1."_s;
        // The tone change looks one syllable ahead. 点 is followed by the fourth tone of 半 and
        // stays dian3, so only 两 changes.
        QTest::addRow("下午两点半召开家长会。")
            << u"下午两点半召开家长会。"_s << u"xia4 wu2 liang2 dian3 ban4 zhao4 kai1 jia1 zhang3 hui4."_s;
        QTest::addRow("12点半开始午休。")
            << u"12点半开始午休。"_s << u"shi2 er4 dian3 ban4 kai1 shi2 wu3 xiu1."_s;
        QTest::addRow("请高一(3)班的同学到音乐教室上课。")
            << u"请高一(3)班的同学到音乐教室上课。"_s
            << u"qing3 gao1 yi1 san1 ban1 de5 tong2 xue2 dao4 yin1 yue4 jiao4 shi4 shang4 ke4."_s;
        // 午有体 belongs to three different words and still reads wu2 you2 ti3, since no pause
        // separates them.
        QTest::addRow("初二（12）班今天下午有体育课。")
            << u"初二（12）班今天下午有体育课。"_s
            << u"chu1 er4 shi2 er4 ban1 jin1 tian1 xia4 wu2 you2 ti3 yu4 ke4."_s;
        // Two meanings of the digit 1 in one sentence: a class number is read yi1, a room number
        // digit by digit with yao1.
        QTest::addRow("高三(1)班同学请到301室参加会议。")
            << u"高三(1)班同学请到301室参加会议。"_s
            << u"gao1 san1 yi1 ban1 tong2 xue2 qing3 dao4 san1 ling2 yao1 shi4 can1 jia1 hui4 yi4."_s;
        QTest::addRow("请各班班长到校长室开会。")
            << u"请各班班长到校长室开会。"_s
            << u"qing3 ge4 ban1 ban1 zhang3 dao4 xiao4 zhang3 shi4 kai1 hui4."_s;
        QTest::addRow("请年级长到教务处领取试卷。")
            << u"请年级长到教务处领取试卷。"_s
            << u"qing3 nian2 ji2 zhang3 dao4 jiao4 wu4 chu4 ling2 qu3 shi4 juan4."_s;
        // A floor is read as a number and the letter of a building by its name. The next row has a
        // three-digit room, which is read digit by digit.
        QTest::addRow("请到A栋3楼开会。")
            << u"请到A栋3楼开会。"_s << u"qing3 dao4 ei1 dong4 san1 lou2 kai1 hui4."_s;
        QTest::addRow("B栋502教室今天停用。")
            << u"B栋502教室今天停用。"_s << u"bi4 dong4 wu3 ling2 er4 jiao4 shi4 jin1 tian1 ting2 yong4."_s;
        QTest::addRow("学校WiFi密码已更新。")
            << u"学校WiFi密码已更新。"_s << u"xue2 xiao4 wai1 fai1 mi4 ma2 yi3 geng1 xin1."_s;
        QTest::addRow("下午第三节是PE课。")
            << u"下午第三节是PE课。"_s << u"xia4 wu3 di4 san1 jie2 shi4 pi1 yi4 ke4."_s;
        // Each letter of an abbreviation not known as a word is spelled out. 请 and 把 keep or
        // change their tone by the syllable that follows them.
        QTest::addRow("请老师把PPT发到群里。")
            << u"请老师把PPT发到群里。"_s << u"qing2 lao3 shi1 ba3 pi1 pi1 ti4 fa1 dao4 qun2 li3."_s;
        QTest::addRow("本周五2027年1月8日放假。")
            << u"本周五2027年1月8日放假。"_s
            << u"ben3 zhou1 wu3 er4 ling2 er4 qi1 nian2 yi1 yue4 ba1 ri4 fang4 jia4."_s;
        // Here hyphens join the parts of a date and are not ranges. The leading zeros of month and
        // day are not spoken.
        QTest::addRow("2027-01-05学校召开运动会。")
            << u"2027-01-05学校召开运动会。"_s
            << u"er4 ling2 er4 qi1 nian2 yi1 yue4 wu3 ri4 xue2 xiao4 zhao4 kai1 yun4 dong4 hui4."_s;
        QTest::addRow("1月5日下午举行升旗仪式。")
            << u"1月5日下午举行升旗仪式。"_s << u"yi1 yue4 wu3 ri4 xia4 wu2 ju3 xing2 sheng1 qi2 yi2 shi4."_s;
        QTest::addRow("3月12日是植树节。")
            << u"3月12日是植树节。"_s << u"san1 yue4 shi2 er4 ri4 shi4 zhi2 shu4 jie2."_s;
        QTest::addRow("6月1日儿童节快乐。")
            << u"6月1日儿童节快乐。"_s << u"liu4 yue4 yi1 ri4 er2 tong2 jie2 kuai4 le4."_s;
        QTest::addRow("10月1日国庆节放假7天。")
            << u"10月1日国庆节放假7天。"_s << u"shi2 yue4 yi1 ri4 guo2 qing4 jie2 fang4 jia4 qi1 tian1."_s;
        // The hyphen between area code and number is silent, the leading zero is spoken and 1 is
        // yao1.
        QTest::addRow("报名电话0571-88886666。")
            << u"报名电话0571-88886666。"_s
            << u"bao4 ming2 dian4 hua4 ling2 wu3 qi1 yao1 ba1 ba1 ba1 ba1 liu4 liu4 liu4 liu4."_s;
        // Eleven digits after 拨打 are a telephone number and not a quantity in the billions.
        QTest::addRow("如有疑问请拨打13800138000。")
            << u"如有疑问请拨打13800138000。"_s
            << u"ru2 you3 yi2 wen4 qing3 bo1 da3 yao1 san1 ba1 ling2 ling2 yao1 san1 ba1 ling2 ling2 ling2."_s;
        // Eight digits with no hyphen, so the word 电话 before them has to show that this is a
        // number to dial.
        QTest::addRow("值班电话是12345678。")
            << u"值班电话是12345678。"_s
            << u"zhi2 ban1 dian4 hua4 shi4 yao1 er4 san1 si4 wu3 liu4 qi1 ba1."_s;
        QTest::addRow("请拨打110报警。")
            << u"请拨打110报警。"_s << u"qing3 bo1 da3 yao1 yao1 ling2 bao4 jing3."_s;
        QTest::addRow("火警电话119。") << u"火警电话119。"_s << u"huo2 jing3 dian4 hua4 yao1 yao1 jiu3."_s;
        // 一 as the first digit of a spoken number does change its tone: yi4 qian1, because 千 has
        // the first tone.
        QTest::addRow("本次活动共有1200人参加。")
            << u"本次活动共有1200人参加。"_s
            << u"ben3 ci4 huo2 dong4 gong4 you3 yi4 qian1 er4 bai3 ren2 can1 jia1."_s;
        // 2 is 两 before 千, although 200 is 二百 in the table of written-out numbers.
        QTest::addRow("学校共有2000名学生。")
            << u"学校共有2000名学生。"_s << u"xue2 xiao4 gong4 you2 liang3 qian1 ming2 xue2 sheng1."_s;
        QTest::addRow("全校共3个年级45个班。")
            << u"全校共3个年级45个班。"_s << u"quan2 xiao4 gong4 san1 ge4 nian2 ji2 si4 shi2 wu3 ge4 ban1."_s;
        QTest::addRow("请同学们带好2支铅笔。")
            << u"请同学们带好2支铅笔。"_s << u"qing3 tong2 xue2 men5 dai4 hao2 liang3 zhi1 qian1 bi3."_s;
        QTest::addRow("比赛全程5km，限时2h。")
            << u"比赛全程5km，限时2h。"_s
            << u"bi3 sai4 quan2 cheng2 wu3 gong1 li3, xian4 shi2 liang2 xiao3 shi2."_s;
        // The decimal point takes part in the tone change: 点五米 is three third tones and gives
        // dian2 wu2 mi3.
        QTest::addRow("跳远成绩3.5m。")
            << u"跳远成绩3.5m。"_s << u"tiao4 yuan3 cheng2 ji4 san1 dian2 wu2 mi3."_s;
        QTest::addRow("请在10分钟内到达。")
            << u"请在10分钟内到达。"_s << u"qing3 zai4 shi2 fen1 zhong1 nei4 dao4 da2."_s;
        QTest::addRow("今天的作业是第25页到第30页。")
            << u"今天的作业是第25页到第30页。"_s
            << u"jin1 tian1 de5 zuo4 ye4 shi4 di4 er4 shi2 wu3 ye4 dao4 di4 san1 shi2 ye4."_s;
        QTest::addRow("本次考试及格率95.5%%。")
            << u"本次考试及格率95.5%。"_s
            << u"ben3 ci4 kao3 shi4 ji2 ge2 lv4 bai3 fen1 zhi1 jiu3 shi2 wu2 dian2 wu3."_s;
        // 还书 inside a sentence must win over the common reading hai2. The rows after this one have
        // it before 处 and at the end of a sentence.
        QTest::addRow("请同学们还书到图书馆。")
            << u"请同学们还书到图书馆。"_s << u"qing3 tong2 xue2 men5 huan2 shu1 dao4 tu2 shu1 guan3."_s;
        QTest::addRow("图书馆还书处在一楼。")
            << u"图书馆还书处在一楼。"_s << u"tu2 shu1 guan3 huan2 shu1 chu4 zai4 yi1 lou2."_s;
        QTest::addRow("请按时还书。") << u"请按时还书。"_s << u"qing3 an4 shi2 huan2 shu1."_s;
        QTest::addRow("请到银行办理缴费。")
            << u"请到银行办理缴费。"_s << u"qing3 dao4 yin2 hang2 ban4 li2 jiao3 fei4."_s;
        QTest::addRow("校长讲话。") << u"校长讲话。"_s << u"xiao4 zhang2 jiang3 hua4."_s;
        QTest::addRow("同学们要健康长大。")
            << u"同学们要健康长大。"_s << u"tong2 xue2 men5 yao4 jian4 kang1 zhang3 da4."_s;
        QTest::addRow("重庆市第一中学。")
            << u"重庆市第一中学。"_s << u"chong2 qing4 shi4 di4 yi1 zhong1 xue2."_s;
        // The opposite of 重要 in the next rows: 重 is chong2 for "again" and zhong4 for "heavy" or
        // "important".
        QTest::addRow("重新排队。") << u"重新排队。"_s << u"chong2 xin1 pai2 dui4."_s;
        QTest::addRow("音乐课改到下午。") << u"音乐课改到下午。"_s << u"yin1 yue4 ke4 gai3 dao4 xia4 wu3."_s;
        QTest::addRow("这是一个重要的通知。")
            << u"这是一个重要的通知。"_s << u"zhe4 shi4 yi2 ge4 zhong4 yao4 de5 tong1 zhi1."_s;
        QTest::addRow("请不要在走廊奔跑。")
            << u"请不要在走廊奔跑。"_s << u"qing3 bu2 yao4 zai4 zou3 lang2 ben1 pao3."_s;
        // 不 becomes bu2 before a fourth tone, and 都 is dou1 here.
        QTest::addRow("不是所有同学都要参加。")
            << u"不是所有同学都要参加。"_s << u"bu2 shi4 suo2 you3 tong2 xue2 dou1 yao4 can1 jia1."_s;
        QTest::addRow("不去的同学请留在教室。")
            << u"不去的同学请留在教室。"_s << u"bu2 qu4 de5 tong2 xue2 qing3 liu2 zai4 jiao4 shi4."_s;
        QTest::addRow("一起努力。") << u"一起努力。"_s << u"yi4 qi2 nu3 li4."_s;
        // Both changes of 一 in one sentence: yi4 before the first tone of 天 and yi2 before the
        // fourth tone of 个.
        QTest::addRow("一天一个进步。") << u"一天一个进步。"_s << u"yi4 tian1 yi2 ge4 jin4 bu4."_s;
        // The grade number keeps yi1 before a second tone, where a counting 一 would become yi4.
        QTest::addRow("一年级的同学请先走。")
            << u"一年级的同学请先走。"_s << u"yi1 nian2 ji2 de5 tong2 xue2 qing3 xian1 zou3."_s;
        QTest::addRow("紧急疏散演练现在开始，请同学们按疏散路线有序撤离。")
            << u"紧急疏散演练现在开始，请同学们按疏散路线有序撤离。"_s
            << u"jin3 ji2 shu1 san4 yan3 lian4 xian4 zai4 kai1 shi3, qing3 tong2 xue2 men5 an4 shu1 san4 lu4 xian4 you3 xu4 che4 li2."_s;
        QTest::addRow("这是一次疏散演练，请不要惊慌。")
            << u"这是一次疏散演练，请不要惊慌。"_s
            << u"zhe4 shi4 yi2 ci4 shu1 san4 yan3 lian4, qing3 bu2 yao4 jing1 huang1."_s;
        QTest::addRow("请同学们迅速到操场集合。")
            << u"请同学们迅速到操场集合。"_s << u"qing3 tong2 xue2 men5 xun4 su4 dao4 cao1 chang3 ji2 he2."_s;
        QTest::addRow("发生火灾，请用湿毛巾捂住口鼻。")
            << u"发生火灾，请用湿毛巾捂住口鼻。"_s
            << u"fa1 sheng1 huo3 zai1, qing3 yong4 shi1 mao2 jin1 wu3 zhu4 kou3 bi2."_s;
        QTest::addRow("地震演练开始，请同学们就地躲避。")
            << u"地震演练开始，请同学们就地躲避。"_s
            << u"di4 zhen4 yan3 lian4 kai1 shi3, qing3 tong2 xue2 men5 jiu4 di4 duo3 bi4."_s;
        QTest::addRow("请老师清点人数。")
            << u"请老师清点人数。"_s << u"qing2 lao3 shi1 qing1 dian3 ren2 shu4."_s;
        QTest::addRow("演练结束，请同学们回到教室。")
            << u"演练结束，请同学们回到教室。"_s
            << u"yan3 lian4 jie2 shu4, qing3 tong2 xue2 men5 hui2 dao4 jiao4 shi4."_s;
        QTest::addRow("请各班主任立即到操场。")
            << u"请各班主任立即到操场。"_s << u"qing3 ge4 ban1 zhu3 ren4 li4 ji2 dao4 cao1 chang3."_s;
        QTest::addRow("学校举行消防安全教育。")
            << u"学校举行消防安全教育。"_s << u"xue2 xiao4 ju3 xing2 xiao1 fang2 an1 quan2 jiao4 yu4."_s;
        QTest::addRow("请注意安全。") << u"请注意安全。"_s << u"qing3 zhu4 yi4 an1 quan2."_s;
        QTest::addRow("你好。") << u"你好。"_s << u"ni2 hao3."_s;
        QTest::addRow("我很好。") << u"我很好。"_s << u"wo2 hen2 hao3."_s;
        QTest::addRow("展览馆。") << u"展览馆。"_s << u"zhan2 lan2 guan3."_s;
        QTest::addRow("洗手。") << u"洗手。"_s << u"xi2 shou3."_s;
        QTest::addRow("小组讨论。") << u"小组讨论。"_s << u"xiao2 zu2 tao3 lun4."_s;
        // The longest run here: 请保管好你 is five third tones. The first four become second tones and
        // 你 keeps its third before the neutral 的.
        QTest::addRow("请保管好你的物品。")
            << u"请保管好你的物品。"_s << u"qing2 bao2 guan2 hao2 ni3 de5 wu4 pin3."_s;
        // The comma after 好 ends the run, so hao3 stays third although 老 after it has a third tone
        // too.
        QTest::addRow("早上好，老师们，同学们。")
            << u"早上好，老师们，同学们。"_s << u"zao3 shang4 hao3, lao3 shi1 men5, tong2 xue2 men5."_s;
        QTest::addRow("大家好，我是校长。")
            << u"大家好，我是校长。"_s << u"da4 jia1 hao3, wo3 shi4 xiao4 zhang3."_s;
        QTest::addRow("今天是星期一。") << u"今天是星期一。"_s << u"jin1 tian1 shi4 xing1 qi1 yi1."_s;
        QTest::addRow("下周三举行期中考试。")
            << u"下周三举行期中考试。"_s << u"xia4 zhou1 san1 ju3 xing2 qi1 zhong1 kao3 shi4."_s;
        // 调 is tiao2 for adjusting a device. 把 changes to ba2 before 手, and 请 changes before 把.
        QTest::addRow("请把手机调成静音。")
            << u"请把手机调成静音。"_s << u"qing2 ba2 shou3 ji1 tiao2 cheng2 jing4 yin1."_s;
        QTest::addRow("请同学们整理好书包。")
            << u"请同学们整理好书包。"_s << u"qing3 tong2 xue2 men5 zheng2 li2 hao3 shu1 bao1."_s;
        QTest::addRow("全体起立。") << u"全体起立。"_s << u"quan2 ti2 qi3 li4."_s;
        QTest::addRow("请坐。") << u"请坐。"_s << u"qing3 zuo4."_s;
        QTest::addRow("请同学们打开课本第12页。")
            << u"请同学们打开课本第12页。"_s
            << u"qing3 tong2 xue2 men5 da3 kai1 ke4 ben3 di4 shi2 er4 ye4."_s;
        QTest::addRow("现在播放眼保健操音乐。")
            << u"现在播放眼保健操音乐。"_s << u"xian4 zai4 bo1 fang4 yan2 bao3 jian4 cao1 yin1 yue4."_s;
        QTest::addRow("广播体操比赛下午三点开始。")
            << u"广播体操比赛下午三点开始。"_s
            << u"guang3 bo1 ti3 cao1 bi3 sai4 xia4 wu3 san1 dian3 kai1 shi3."_s;
        QTest::addRow("请参加比赛的同学到体育馆集合。")
            << u"请参加比赛的同学到体育馆集合。"_s
            << u"qing3 can1 jia1 bi3 sai4 de5 tong2 xue2 dao4 ti3 yu4 guan3 ji2 he2."_s;
        QTest::addRow("图书馆开放时间为8:00到17:00。")
            << u"图书馆开放时间为8:00到17:00。"_s
            << u"tu2 shu1 guan3 kai1 fang4 shi2 jian1 wei4 ba1 dian2 zheng3 dao4 shi2 qi1 dian2 zheng3."_s;
        QTest::addRow("食堂开饭时间为11:40。")
            << u"食堂开饭时间为11:40。"_s
            << u"shi2 tang2 kai1 fan4 shi2 jian1 wei4 shi2 yi1 dian3 si4 shi2 fen1."_s;
        QTest::addRow("宿舍熄灯时间为22:00。")
            << u"宿舍熄灯时间为22:00。"_s
            << u"su4 she4 xi1 deng1 shi2 jian1 wei4 er4 shi2 er4 dian2 zheng3."_s;
        QTest::addRow("明天早上7:30到校。")
            << u"明天早上7:30到校。"_s << u"ming2 tian1 zao3 shang4 qi1 dian3 san1 shi2 fen1 dao4 xiao4."_s;
        QTest::addRow("请于1月10日前交回回执。")
            << u"请于1月10日前交回回执。"_s << u"qing3 yu2 yi1 yue4 shi2 ri4 qian2 jiao1 hui2 hui2 zhi2."_s;
        QTest::addRow("寒假从1月20日开始。")
            << u"寒假从1月20日开始。"_s << u"han2 jia4 cong2 yi1 yue4 er4 shi2 ri4 kai1 shi3."_s;
        QTest::addRow("新学期2月17日开学。")
            << u"新学期2月17日开学。"_s << u"xin1 xue2 qi1 er4 yue4 shi2 qi1 ri4 kai1 xue2."_s;
        QTest::addRow("请同学们准时参加。")
            << u"请同学们准时参加。"_s << u"qing3 tong2 xue2 men5 zhun3 shi2 can1 jia1."_s;
        QTest::addRow("本学期共20周。") << u"本学期共20周。"_s << u"ben3 xue2 qi1 gong4 er4 shi2 zhou1."_s;
        QTest::addRow("请到二楼会议室开会。")
            << u"请到二楼会议室开会。"_s << u"qing3 dao4 er4 lou2 hui4 yi4 shi4 kai1 hui4."_s;
        // 五考场 starts with a digit of the text and still forms one run of three third tones with
        // the word after it.
        QTest::addRow("第5考场在3号楼。")
            << u"第5考场在3号楼。"_s << u"di4 wu2 kao2 chang3 zai4 san1 hao4 lou2."_s;
        // 一 is a number here and is followed by a neutral tone, so it stays yi1.
        QTest::addRow("考号尾数为1的同学到一楼。")
            << u"考号尾数为1的同学到一楼。"_s
            << u"kao3 hao4 wei3 shu4 wei4 yi1 de5 tong2 xue2 dao4 yi1 lou2."_s;
        QTest::addRow("请带好准考证和身份证。")
            << u"请带好准考证和身份证。"_s << u"qing3 dai4 hao2 zhun2 kao3 zheng4 he2 shen1 fen4 zheng4."_s;
        QTest::addRow("禁止携带手机进入考场。")
            << u"禁止携带手机进入考场。"_s << u"jin4 zhi3 xie2 dai4 shou3 ji1 jin4 ru4 kao2 chang3."_s;
        QTest::addRow("考试结束前15分钟。")
            << u"考试结束前15分钟。"_s << u"kao3 shi4 jie2 shu4 qian2 shi2 wu3 fen1 zhong1."_s;
        QTest::addRow("距离考试结束还有15分钟。")
            << u"距离考试结束还有15分钟。"_s
            << u"ju4 li2 kao3 shi4 jie2 shu4 hai2 you3 shi2 wu3 fen1 zhong1."_s;
        QTest::addRow("考试结束，请停止答题。")
            << u"考试结束，请停止答题。"_s << u"kao3 shi4 jie2 shu4, qing3 ting2 zhi3 da2 ti2."_s;
        QTest::addRow("请监考老师收卷。")
            << u"请监考老师收卷。"_s << u"qing3 jian1 kao2 lao3 shi1 shou1 juan4."_s;
        QTest::addRow("各位同学请注意。")
            << u"各位同学请注意。"_s << u"ge4 wei4 tong2 xue2 qing3 zhu4 yi4."_s;
        QTest::addRow("请同学们不要在楼道里追逐打闹。")
            << u"请同学们不要在楼道里追逐打闹。"_s
            << u"qing3 tong2 xue2 men5 bu2 yao4 zai4 lou2 dao4 li3 zhui1 zhu2 da3 nao4."_s;
        QTest::addRow("上下楼梯请靠右行。")
            << u"上下楼梯请靠右行。"_s << u"shang4 xia4 lou2 ti1 qing3 kao4 you4 xing2."_s;
        QTest::addRow("请注意行车安全。")
            << u"请注意行车安全。"_s << u"qing3 zhu4 yi4 xing2 che1 an1 quan2."_s;
        QTest::addRow("今天的值周班级是高二(5)班。")
            << u"今天的值周班级是高二(5)班。"_s
            << u"jin1 tian1 de5 zhi2 zhou1 ban1 ji2 shi4 gao1 er4 wu3 ban1."_s;
        QTest::addRow("表扬高一(2)班的同学。")
            << u"表扬高一(2)班的同学。"_s << u"biao3 yang2 gao1 yi1 er4 ban1 de5 tong2 xue2."_s;
        QTest::addRow("请各班体育委员到办公室。")
            << u"请各班体育委员到办公室。"_s << u"qing3 ge4 ban1 ti3 yu4 wei3 yuan2 dao4 ban4 gong1 shi4."_s;
        QTest::addRow("学生会干部请到会议室。")
            << u"学生会干部请到会议室。"_s << u"xue2 sheng1 hui4 gan4 bu4 qing3 dao4 hui4 yi4 shi4."_s;
        QTest::addRow("请同学们到会堂观看演出。")
            << u"请同学们到会堂观看演出。"_s
            << u"qing3 tong2 xue2 men5 dao4 hui4 tang2 guan1 kan4 yan3 chu1."_s;
        QTest::addRow("请看大屏幕。") << u"请看大屏幕。"_s << u"qing3 kan4 da4 ping2 mu4."_s;
        QTest::addRow("请同学们按顺序入场。")
            << u"请同学们按顺序入场。"_s << u"qing3 tong2 xue2 men5 an4 shun4 xu4 ru4 chang3."_s;
        QTest::addRow("请同学们在原地等待。")
            << u"请同学们在原地等待。"_s << u"qing3 tong2 xue2 men5 zai4 yuan2 di4 deng3 dai4."_s;
        // 长 is chang2 in 长跑, against zhang3 in 校长 and 长大.
        QTest::addRow("长跑比赛开始。") << u"长跑比赛开始。"_s << u"chang2 pao2 bi3 sai4 kai1 shi3."_s;
        QTest::addRow("银行卡。") << u"银行卡。"_s << u"yin2 hang2 ka3."_s;
        QTest::addRow("我们的校长很和蔼。")
            << u"我们的校长很和蔼。"_s << u"wo3 men5 de5 xiao4 zhang2 hen3 he2 ai3."_s;
        // 长得 is "has grown", so 长 is zhang3 and 得 is the neutral de5.
        QTest::addRow("他长得很高。") << u"他长得很高。"_s << u"ta1 zhang3 de5 hen3 gao1."_s;
        QTest::addRow("重要的事情说三遍。")
            << u"重要的事情说三遍。"_s << u"zhong4 yao4 de5 shi4 qing5 shuo1 san1 bian4."_s;
        QTest::addRow("还有两分钟上课。")
            << u"还有两分钟上课。"_s << u"hai2 you2 liang3 fen1 zhong1 shang4 ke4."_s;
        QTest::addRow("还有一节课就放学了。")
            << u"还有一节课就放学了。"_s << u"hai2 you3 yi4 jie2 ke4 jiu4 fang4 xue2 le5."_s;
        QTest::addRow("这是我的还书证。")
            << u"这是我的还书证。"_s << u"zhe4 shi4 wo3 de5 huan2 shu1 zheng4."_s;
        // 会 is kuai4 in 会计 and hui4 in 会议 and 开会.
        QTest::addRow("会计室在三楼。") << u"会计室在三楼。"_s << u"kuai4 ji4 shi4 zai4 san1 lou2."_s;
        QTest::addRow("降温了，请添衣。") << u"降温了，请添衣。"_s << u"jiang4 wen1 le5, qing3 tian1 yi1."_s;
        QTest::addRow("血压正常。") << u"血压正常。"_s << u"xue4 ya1 zheng4 chang2."_s;
        QTest::addRow("请同学们好好学习。")
            << u"请同学们好好学习。"_s << u"qing3 tong2 xue2 men5 hao2 hao3 xue2 xi2."_s;
        QTest::addRow("数学作业。") << u"数学作业。"_s << u"shu4 xue2 zuo4 ye4."_s;
        // Two uncertain characters side by side: 行 is hang2 and 长 is zhang3, which then becomes
        // zhang2 before 讲.
        QTest::addRow("行长讲话。") << u"行长讲话。"_s << u"hang2 zhang2 jiang3 hua4."_s;
        QTest::addRow("一共有三个人。") << u"一共有三个人。"_s << u"yi2 gong4 you3 san1 ge4 ren2."_s;
        QTest::addRow("不对。") << u"不对。"_s << u"bu2 dui4."_s;
        QTest::addRow("不会。") << u"不会。"_s << u"bu2 hui4."_s;
        QTest::addRow("不好。") << u"不好。"_s << u"bu4 hao3."_s;
        // Here 一点 means "a little" and 一 changes to yi4. In 一点整 and the other times below it is
        // the hour and stays yi1.
        QTest::addRow("一点点。") << u"一点点。"_s << u"yi4 dian2 dian3."_s;
        QTest::addRow("请同学们到3楼会议室。")
            << u"请同学们到3楼会议室。"_s << u"qing3 tong2 xue2 men5 dao4 san1 lou2 hui4 yi4 shi4."_s;
        QTest::addRow("气温零下3℃。") << u"气温零下3℃。"_s << u"qi4 wen1 ling2 xia4 san1 she4 shi4 du4."_s;
        // The unit m/s is written out as 米每秒. With the 5 before it this makes four third tones in
        // a row, of which only the last stays.
        QTest::addRow("风速5m/s。") << u"风速5m/s。"_s << u"feng1 su4 wu2 mi2 mei2 miao3."_s;
        QTest::addRow("体温37.5℃以上的同学请到医务室。")
            << u"体温37.5℃以上的同学请到医务室。"_s
            << u"ti3 wen1 san1 shi2 qi1 dian2 wu3 she4 shi4 du4 yi3 shang4 de5 tong2 xue2 qing3 dao4 yi1 wu4 shi4."_s;
        // Class, rank and month are numbers in an order, so 一 stays yi1 in this row and the two
        // after it, whatever tone follows.
        QTest::addRow("一班。") << u"一班。"_s << u"yi1 ban1."_s;
        QTest::addRow("第一名。") << u"第一名。"_s << u"di4 yi1 ming2."_s;
        QTest::addRow("十一月。") << u"十一月。"_s << u"shi2 yi1 yue4."_s;
        QTest::addRow("今年是2027年。")
            << u"今年是2027年。"_s << u"jin1 nian2 shi4 er4 ling2 er4 qi1 nian2."_s;
    }
    void announcements()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        // The whole string is compared, so a missing stop, a double space or one wrong tone fails
        // the row.
        QCOMPARE(speechPinyin(text), pinyin);
    }

    // Each school word of the override table, read as the table says (sandhi applied after).
    void overrides_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        // The word is placed in a phrase to show that it is found inside longer text and not just
        // when it stands alone.
        QTest::addRow("还书") << u"按时还书"_s << u"an4 shi2 huan2 shu1"_s;
        QTest::addRow("还书处") << u"还书处"_s << u"huan2 shu1 chu4"_s;
        QTest::addRow("大课间") << u"大课间"_s << u"da4 ke4 jian1"_s;
        QTest::addRow("课间操") << u"课间操"_s << u"ke4 jian1 cao1"_s;
        QTest::addRow("眼保健操") << u"眼保健操"_s << u"yan2 bao3 jian4 cao1"_s;
        QTest::addRow("疏散") << u"疏散"_s << u"shu1 san4"_s;
        QTest::addRow("值日生") << u"值日生"_s << u"zhi2 ri4 sheng1"_s;
        QTest::addRow("晨读") << u"晨读"_s << u"chen2 du2"_s;
        QTest::addRow("午读") << u"午读"_s << u"wu3 du2"_s;
        QTest::addRow("校长室") << u"校长室"_s << u"xiao4 zhang3 shi4"_s;
        QTest::addRow("年级长") << u"年级长"_s << u"nian2 ji2 zhang3"_s;
        QTest::addRow("班长") << u"班长"_s << u"ban1 zhang3"_s;
        QTest::addRow("家长会") << u"家长会"_s << u"jia1 zhang3 hui4"_s;
        QTest::addRow("教学楼") << u"教学楼"_s << u"jiao4 xue2 lou2"_s;
        QTest::addRow("音乐教室") << u"音乐教室"_s << u"yin1 yue4 jiao4 shi4"_s;
        QTest::addRow("升旗仪式") << u"升旗仪式"_s << u"sheng1 qi2 yi2 shi4"_s;
        // By the general rule 一 before the fourth tone of 日 would be yi2; as a day of the month it
        // has to stay yi1.
        QTest::addRow("一日 of a date") << u"一日"_s << u"yi1 ri4"_s;
        QTest::addRow("长得") << u"长得"_s << u"zhang3 de5"_s;
        QTest::addRow("得 alone") << u"得"_s << u"de5"_s;
        // The hours after one o'clock and the decimals 1.1 to 1.9 need their own entries because
        // 一点 as a quantity is read yi4 dian3. The tone change still applies afterwards: 整 has a
        // third tone, so 点 becomes dian2.
        QTest::addRow("一点整") << u"1:00"_s << u"yi1 dian2 zheng3"_s;
        QTest::addRow("一点半") << u"1点半"_s << u"yi1 dian3 ban4"_s;
        QTest::addRow("一点钟") << u"1点钟"_s << u"yi1 dian3 zhong1"_s;
        QTest::addRow("一点零") << u"1:05"_s << u"yi1 dian3 ling2 wu3 fen1"_s;
        QTest::addRow("一点一") << u"1.1"_s << u"yi1 dian3 yi1"_s;
        QTest::addRow("一点二") << u"1:20"_s << u"yi1 dian3 er4 shi2 fen1"_s;
        QTest::addRow("一点三") << u"1.3"_s << u"yi1 dian3 san1"_s;
        QTest::addRow("一点四") << u"1:40"_s << u"yi1 dian3 si4 shi2 fen1"_s;
        // 五 and 九 have third tones, so 点 is dian2 in 1.5 and 1.9 and dian3 in the other decimals
        // here.
        QTest::addRow("一点五") << u"1.5"_s << u"yi1 dian2 wu3"_s;
        QTest::addRow("一点六") << u"1.6"_s << u"yi1 dian3 liu4"_s;
        QTest::addRow("一点七") << u"1.7"_s << u"yi1 dian3 qi1"_s;
        QTest::addRow("一点八") << u"1.8"_s << u"yi1 dian3 ba1"_s;
        QTest::addRow("一点九") << u"1.9"_s << u"yi1 dian2 jiu3"_s;
        // The minute 01 is read 零一分. Without this entry 一 before 分 would follow the counting rule
        // and become yi4.
        QTest::addRow("零一分") << u"8:01"_s << u"ba1 dian3 ling2 yi1 fen1"_s;
        QTest::addRow("一点十") << u"1:10"_s << u"yi1 dian3 shi2 fen1"_s;
    }
    void overrides()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(speechPinyin(text), pinyin);
    }
    // The table above has 34 rows, one for each override. The number is written by hand, so a new
    // override fails this test until someone updates it, which is the moment to add its row.
    void everyOverrideHasACase() { QCOMPARE(kPinyinOverrideCount, 34); }

    // The cheapest split by the words' frequencies, not the longest word first: 研究生命 is
    // 研究 生命 although 研究生 is the longer word. A character in neither table goes to the
    // voice as it is.
    void theCheapestSplitWins()
    {
        // One word to a line, with tabs between word, pinyin and cost. For 研究生命 the split 研究 and
        // 生命 costs 1000 + 1000 = 2000, while 研究生 and 命 costs 1200 + 2000 = 3200, so the first one
        // wins.
        const PinyinDictionary table("命\tming4\t2000\n生命\tsheng1 ming4\t1000\n研究\tyan2 jiu1\t1000\n"
                                     "研究生\tyan2 jiu1 sheng1\t1200\n"_ba);
        // The four lines given; the overrides are not counted in the size.
        QCOMPARE(table.size(), 4);
        // The longest word of this table has three characters. The overrides are searched with any
        // table, so the search must also reach their four.
        QCOMPARE(table.longestWord(), 4); // 眼保健操 of the overrides
        QCOMPARE(pinyinReading(u"研究生命"_s, table), u"yan2 jiu1 sheng1 ming4"_s);
        PinyinDictionary::Entry e;
        QVERIFY(table.find(u"研究生"_s, &e));
        QCOMPARE(e.pinyin, "yan2 jiu1 sheng1"_ba);
        QCOMPARE(e.cost, 1200);
        // The first character of a known word is not itself a word: find needs the whole entry and
        // does not match a beginning.
        QVERIFY(!table.find(u"研"_s, &e));
        // 所 is not in this small table, so it stays in the result as a character instead of being
        // dropped.
        QCOMPARE(pinyinReading(u"研究所"_s, table), u"yan2 jiu1 所"_s);
    }

    // The built-in table: the words of the complaint are there, and it is the whole package.
    void theBuiltInTableHoldsTheWords()
    {
        const PinyinDictionary& table = PinyinDictionary::builtIn();
        // A lower bound and not an exact size, so an updated table passes while one cut short at
        // build time fails.
        QVERIFY2(table.size() > 300000, qPrintable(QString::number(table.size())));
        PinyinDictionary::Entry e;
        // The table holds the readings before any tone change. 不 is therefore bu4 here, and bu2
        // appears only in a finished reading.
        for (const auto& [word, pinyin] : {std::pair{u"音乐"_s, "yin1 yue4"_ba},
                                           {u"银行"_s, "yin2 hang2"_ba},
                                           {u"校长"_s, "xiao4 zhang3"_ba},
                                           {u"长大"_s, "zhang3 da4"_ba},
                                           {u"重庆"_s, "chong2 qing4"_ba},
                                           {u"不"_s, "bu4"_ba}}) {
            QVERIFY2(table.find(word, &e), qPrintable(word));
            QCOMPARE(e.pinyin, pinyin);
        }
        // Only a line in the test log for comparing size and memory use; nothing is checked here.
        qInfo("built-in table: %lld words, %lld bytes with its index, longest word %d characters",
              qlonglong(table.size()), qlonglong(table.bytes()), table.longestWord());
    }

    // 一 and 不 change by the tone after them, except where 一 is a number; third tones
    // before a third tone are read as second.
    void sandhi_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        // 一 becomes yi2 before a fourth tone and yi4 before the others, unless it is a number. 不
        // becomes bu2 before a fourth tone and otherwise stays bu4.
        QTest::addRow("一 before 4th") << u"一次"_s << u"yi2 ci4"_s;
        QTest::addRow("一 before 1st") << u"一天"_s << u"yi4 tian1"_s;
        QTest::addRow("一 of a count, apart") << u"一节"_s << u"yi4 jie2"_s;
        QTest::addRow("一 ordinal") << u"第一"_s << u"di4 yi1"_s;
        QTest::addRow("一 in a number") << u"十一"_s << u"shi2 yi1"_s;
        QTest::addRow("一 of a class") << u"一班"_s << u"yi1 ban1"_s;
        QTest::addRow("一 of a date") << u"一月"_s << u"yi1 yue4"_s;
        QTest::addRow("一 at the end") << u"星期一"_s << u"xing1 qi1 yi1"_s;
        // The neutral tone of 的 is none of the four that change 一, so it keeps its own first tone.
        QTest::addRow("一 before a neutral tone") << u"为一的"_s << u"wei4 yi1 de5"_s;
        QTest::addRow("不 before 4th") << u"不去"_s << u"bu2 qu4"_s;
        QTest::addRow("不 before 3rd") << u"不好"_s << u"bu4 hao3"_s;
        QTest::addRow("3-3") << u"你好"_s << u"ni2 hao3"_s;
        // Each third tone looks at the original tone of the next syllable. The middle one still
        // counts as third for the first, so both change and the last stays.
        QTest::addRow("3-3-3") << u"展览馆"_s << u"zhan2 lan2 guan3"_s;
        // The pause separates the two syllables, so the first keeps its third tone.
        QTest::addRow("not across a pause") << u"好，好"_s << u"hao3, hao3"_s;
    }
    void sandhi()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        // pinyinReading is called without a table of its own, and directly on the characters, so a
        // failure here points to the tone rules and not to the writing out of numbers.
        QCOMPARE(pinyinReading(text), pinyin);
    }

    // Latin letters as Chinese names them, school words as words; digits left in the text
    // are read one by one; anything unspoken is dropped.
    void latinAndLeftovers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::addRow("a letter") << u"A栋"_s << u"ei1 dong4"_s;
        QTest::addRow("letters") << u"PE"_s << u"pi1 yi4"_s;
        // Upper and lower case give the same letter names.
        QTest::addRow("lower case") << u"pe"_s << u"pi1 yi4"_s;
        QTest::addRow("WiFi") << u"WiFi"_s << u"wai1 fai1"_s;
        // The hyphen inside the word is ignored, so both spellings give the same two syllables.
        QTest::addRow("Wi-Fi") << u"Wi-Fi"_s << u"wai1 fai1"_s;
        // The text did not go through spokenText, so nothing has made 305 a quantity and each
        // digit is read alone.
        QTest::addRow("digits") << u"305"_s << u"san1 ling2 wu3"_s;
        // Brackets and quotation marks leave neither a sign nor a double space behind.
        QTest::addRow("brackets and quotes") << u"《通知》“请注意”"_s << u"tong1 zhi1 qing3 zhu4 yi4"_s;
        // Exclamation and question marks both become a plain full stop.
        QTest::addRow("stops") << u"好！走吧？"_s << u"hao3. zou3 ba5."_s;
        // Empty text gives an empty reading and no error.
        QTest::addRow("empty") << QString() << QString();
    }
    void latinAndLeftovers()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(pinyinReading(text), pinyin);
    }

    // What the voice makes of what qcring hands it is what it makes of the right pinyin.
    void theVoiceSaysTheRightPhonemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::addRow("音乐") << u"音乐"_s << u"yin1 yue4"_s;
        QTest::addRow("银行") << u"银行"_s << u"yin2 hang2"_s;
        QTest::addRow("校长") << u"校长"_s << u"xiao4 zhang3"_s;
        QTest::addRow("长大") << u"长大"_s << u"zhang3 da4"_s;
        QTest::addRow("还书") << u"还书"_s << u"huan2 shu1"_s;
        QTest::addRow("重庆") << u"重庆"_s << u"chong2 qing4"_s;
        QTest::addRow("2025年") << u"2025年"_s << u"er4 ling2 er4 wu3 nian2"_s;
        QTest::addRow("12:30") << u"12:30"_s << u"shi2 er4 dian3 san1 shi2 fen1"_s;
        QTest::addRow("8:05") << u"8:05"_s << u"ba1 dian3 ling2 wu3 fen1"_s;
        QTest::addRow("range") << u"3~8℃"_s << u"san1 dao4 ba1 she4 shi4 du4"_s;
        QTest::addRow("class") << u"高一(3)班"_s << u"gao1 yi1 san1 ban1"_s;
        QTest::addRow("phone") << u"电话0571-88886666"_s
                               << u"dian4 hua4 ling2 wu3 qi1 yao1 ba1 ba1 ba1 ba1 liu4 liu4 liu4 liu4"_s;
        QTest::addRow("一个") << u"一个"_s << u"yi2 ge4"_s;
        QTest::addRow("不要") << u"不要"_s << u"bu2 yao4"_s;
        QTest::addRow("A栋") << u"A栋"_s << u"ei1 dong4"_s;
    }
    void theVoiceSaysTheRightPhonemes()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        // The pinyin written by hand is spoken through the same voice, so the test compares
        // phonemes with phonemes and needs no table of the voice's own codes.
        const QString expected = phonemes(pinyin);
        QCOMPARE(phonemes(speechPinyin(text)), expected);
        // The original text is also given to the voice directly. The result is not judged; where
        // it differs from the right one, the log shows what the conversion to pinyin changes.
        const QString raw = phonemes(text);
        if (raw != expected)
            qInfo("%s read as it stands: %s; through the reader: %s", qPrintable(text), qPrintable(raw),
                  qPrintable(expected));
    }
};

// A QCoreApplication without any window system is enough, also for the processes the last test
// starts.
QTEST_GUILESS_MAIN(TestPinyinReader)
#include "tst_pinyinreader.moc"
