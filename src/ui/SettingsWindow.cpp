#include "SettingsWindow.h"

#include "engine/Operations.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/Stations.h"
#include "platform/Autostart.h"
#include "platform/Log.h"
#include "platform/PasswordHash.h"
#include "platform/PeerFilter.h"
#include "platform/TimeText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QThreadPool>
#include <QToolButton>

namespace {

// Read-only, so the text can change only through the spinner arrows or load(); this is why save()
// does not check the hour and minute texts.
QLineEdit* lockedBox(const QString& text, QWidget* parent)
{
    auto* box = new QLineEdit(text, parent);
    box->setReadOnly(true);
    box->setFixedWidth(36);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

// Minute boxes always show two digits.
void padMinutes(QLineEdit* box)
{
    // Setting the text from inside its own change signal comes to rest by itself: "5" becomes
    // "05", the signal fires again, and setting "05" over "05" emits nothing more.
    QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok)
            box->setText(QStringLiteral("%1").arg(value, 2, 10, QChar('0')));
    });
}

// Only minutes are padded, so eight hours and five minutes gives "8:05".
QString timeText(const QString& hour, const QString& minute)
{
    return hour + ':' + minute;
}

// The settings the running system reads only at its start, with the captions the window gives
// them; the rest take effect when saved.
const QString kAfterRestart = QStringLiteral("（重启后生效）");
// These captions serve twice: as labels in the form, with the restart remark added, and without it
// as the names that restartNeeded reports.
const QString kAudioDevice = QStringLiteral("音频设备");
const QString kWebAllow = QStringLiteral("网页控制台允许的地址");
const QString kWebHostNames = QStringLiteral("网页控制台主机名");

// A start-only setting's text as it takes effect, so that spacing or the case of a host name
// is no change.
QString effective(Settings::Key key, const QString& text)
{
    // Host names are split and joined again with a bare comma, because load() shows them joined
    // with a comma and a space. Comparing the raw texts could report a change where the user made
    // none.
    if (key == Settings::Key::WebHostNames)
        return Settings::hostNames(text).join(',');
    return text.trimmed();
}

} // namespace

SettingsWindow::SettingsWindow(Operations& operations, QWidget* parent)
    : QWidget(parent), m_operations(operations)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("系统设置"));

    auto* grid = new QGridLayout(this);
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* field) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(field, row++, 1);
    };
    comPortCombo = new QComboBox(this);
    comPortCombo->setEditable(true);
    for (int i = 1; i <= 15; ++i)
        comPortCombo->addItem(QString::number(i));
    comPortCombo->setEditText(QStringLiteral("1"));
    addRow(QStringLiteral("功放控制接口COM"), comPortCombo);
    serialDevice = new QComboBox(this);
    serialDevice->setEditable(true);
    serialDevice->addItem(QString());
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        serialDevice->addItem(port.systemLocation());
    addRow(QStringLiteral("串口设备（留空则按COM号）"), serialDevice);
    titleEdit = new QLineEdit(QStringLiteral("青澄铃声系统"), this);
    addRow(QStringLiteral("软件标题"), titleEdit);
    stationCombo = new QComboBox(this);
    stationCombo->setEditable(true);
    addRow(QStringLiteral("作息表中的电台"), stationCombo);
    musicSecondsEdit = new QLineEdit(QStringLiteral("900"), this);
    musicSecondsEdit->installEventFilter(this);
    addRow(QStringLiteral("作息表中音乐广播播放时长"), musicSecondsEdit);
    weatherCityEdit = new QLineEdit(this);
    addRow(QStringLiteral("天气预报城市"), weatherCityEdit);
    cityHomophoneCombo = new QComboBox(this);
    cityHomophoneCombo->setEditable(true);
    cityHomophoneCombo->addItems(
        {QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    addRow(QStringLiteral("同音城市处理"), cityHomophoneCombo);
    auto* hint = new QLabel(QStringLiteral("（备注：城市用拼音，无法正常显示，请在拼音后面加数字）"), this);
    hint->setStyleSheet(QStringLiteral("color: red;"));
    grid->addWidget(hint, row++, 0, 1, 2);

    auto spinner = [this](QLineEdit* box, int max) {
        auto* up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        connect(up, &QToolButton::clicked, this, [box, max] { increment(box, max); });
        connect(down, &QToolButton::clicked, this, [box, max] { decrement(box, max); });
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(box);
        pair->addWidget(up);
        pair->addWidget(down);
        return pair;
    };
    auto timeRow = [&](QCheckBox*& check, QLineEdit*& hour, QLineEdit*& minute, const QString& tail) {
        auto* line = new QHBoxLayout;
        check = new QCheckBox(QStringLiteral("是否在"), this);
        hour = lockedBox(QStringLiteral("12"), this);
        minute = lockedBox(QStringLiteral("00"), this);
        padMinutes(minute);
        line->addWidget(check);
        line->addLayout(spinner(hour, 23));
        line->addWidget(new QLabel(QStringLiteral("："), this));
        line->addLayout(spinner(minute, 59));
        line->addWidget(new QLabel(tail, this));
        line->addStretch();
        grid->addLayout(line, row++, 0, 1, 2);
    };
    timeRow(syncCheck, syncHourEdit, syncMinuteEdit, QStringLiteral("自动网络校时"));
    timeRow(shutdownCheck, shutdownHourEdit, shutdownMinuteEdit, QStringLiteral("关机"));

    audioDevice = new QLineEdit(this);
    addRow(kAudioDevice + kAfterRestart, audioDevice);
    webPassword = new QLineEdit(this);
    webPassword->setEchoMode(QLineEdit::Password);
    webPassword->setPlaceholderText(QStringLiteral("留空则不修改"));
    addRow(QStringLiteral("网页控制台密码"), webPassword);
    // The web console reads both when it starts.
    webAllow = new QLineEdit(this);
    webAllow->setPlaceholderText(QStringLiteral("留空则为本机及本机所在网段"));
    webAllow->setToolTip(
        QStringLiteral("可以访问网页控制台的地址范围，用逗号分隔，例如 127.0.0.1/32, 192.168.10.0/24"));
    addRow(kWebAllow + kAfterRestart, webAllow);
    webHostNames = new QLineEdit(this);
    webHostNames->setPlaceholderText(QStringLiteral("多个用逗号分隔，例如 bell.school.lan"));
    webHostNames->setToolTip(QStringLiteral("除本机地址和 localhost 外，网页控制台还接受的主机名"));
    addRow(kWebHostNames + kAfterRestart, webHostNames);
    autostartCheck = new QCheckBox(QStringLiteral("开机运行"), this);
    grid->addWidget(autostartCheck, row++, 0, 1, 2);
    connect(autostartCheck, &QCheckBox::toggled, this, [](bool ticked) {
        if (ticked)
            autostart::enable(QCoreApplication::applicationFilePath());
        else
            autostart::disable();
    });
    problem = new QLabel(this);
    problem->setTextFormat(Qt::PlainText); // it names the settings file's path
    problem->setStyleSheet(QStringLiteral("color: red;"));
    problem->setWordWrap(true);
    problem->hide();
    grid->addWidget(problem, row++, 0, 1, 2);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    connect(save, &QPushButton::clicked, this, &SettingsWindow::save);
    grid->addWidget(save, row++, 0, 1, 2);
    load();
}

void SettingsWindow::storeWebPassword(const QByteArray& password)
{
    // The hash takes a noticeable fraction of a second: it is made off this thread, so the
    // schedule never waits for it.
    m_operations.setWebPassword(password, Caller::desktop(), this, [this](const OperationResult& result) {
        if (!result.isDone()) {
            problem->setText(result.message());
            problem->show();
            show();
        }
        emit webPasswordStored(result.isDone());
    });
}

void SettingsWindow::increment(QLineEdit* box, int max)
{
    // A text that is no number reads as 0. With max 59, "58" becomes "59" and "59" becomes "0",
    // which the minute box then pads to "00".
    const int value = box->text().toInt();
    box->setText(value >= max ? QStringLiteral("0") : QString::number(value + 1));
}

void SettingsWindow::decrement(QLineEdit* box, int max)
{
    // The mirror of increment: with max 23, "1" becomes "0" and "0" becomes "23".
    const int value = box->text().toInt();
    box->setText(value <= 0 ? QString::number(max) : QString::number(value - 1));
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The duration box takes digits only; anything else typed (Backspace too) beeps twice.
    if (watched == musicSecondsEdit && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys that produce no text, such as the arrows, pass through. The filter sees key presses
        // only, so text arriving another way, for example pasted from the context menu, is left
        // for refusal() to check.
        if (!text.isEmpty() && !(text.size() == 1 && text.at(0) >= '0' && text.at(0) <= '9')) {
            QApplication::beep();
            QApplication::beep();
            // Returning true ends the event here, so the box never receives the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::load()
{
    const Settings& s = m_operations.settings();
    comPortCombo->setEditText(QString::number(s.comPort()));
    musicSecondsEdit->setText(QString::number(s.musicSeconds()));
    stationCombo->clear();
    // Filling an empty combo box selects its first entry, so the stored station must be set after
    // the names are added. It may also be a name that is not in the list.
    stationCombo->addItems(m_operations.stations().names());
    stationCombo->setEditText(s.timetableStation());
    titleEdit->setText(s.title());
    shutdownHourEdit->setText(QString::number(s.shutdownTime().hour()));
    shutdownMinuteEdit->setText(QString::number(s.shutdownTime().minute()));
    shutdownCheck->setChecked(s.shutdownOn());
    syncHourEdit->setText(QString::number(s.syncTime().hour()));
    syncMinuteEdit->setText(QString::number(s.syncTime().minute()));
    syncCheck->setChecked(s.syncOn());
    // The city boxes show what is stored; unset shows as a blank.
    weatherCityEdit->setText(s.storedTextOr(Settings::Key::WeatherCity, QStringLiteral(" ")));
    cityHomophoneCombo->setEditText(s.storedTextOr(Settings::Key::CityHomophone, QStringLiteral(" ")));
    serialDevice->setEditText(s.serialDevice());
    audioDevice->setText(s.audioDevice());
    webAllow->setText(s.webAllow());
    webHostNames->setText(s.webHostNames().join(QStringLiteral(", ")));
    // An existing entry is ticked, which writes it again with the current path.
    if (autostart::isEnabled()) {
        autostartCheck->setChecked(true);
        autostart::enable(QCoreApplication::applicationFilePath());
    }
}

QString SettingsWindow::refusal() const
{
    // A length of 0 or none would never stop the music and leave the amplifier on.
    bool lengthOk = false;
    // toInt() gives 0 for a text such as "12a", so the flag tells a malformed number apart from a
    // typed 0; both are refused.
    const int musicSeconds = musicSecondsEdit->text().trimmed().toInt(&lengthOk);
    if (!lengthOk || musicSeconds < 1 || musicSeconds > kMaxMusicSeconds)
        return QStringLiteral("音乐广播播放时长须为 1 到 %1 秒，设置没有保存。").arg(kMaxMusicSeconds);
    // A range that is none would be skipped, and could leave the console open to nobody.
    if (const QStringList bad = PeerFilter::invalidRanges(webAllow->text()); !bad.isEmpty())
        return QStringLiteral(
                   "网页控制台允许的地址中，“%1”不是地址范围（例如 192.168.10.0/24），设置没有保存。")
            .arg(bad.first());
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The checks run in sequence and the first failure is returned, so the user sees one problem
    // at a time. Each name is tested by itself after splitting, which lets the message quote the
    // exact one.
    for (const QString& name : Settings::hostNames(webHostNames->text()))
        if (!hostName.match(name).hasMatch())
            return QStringLiteral(
                       "网页控制台主机名“%1”无效：主机名只能含有字母、数字、点（.）、减号（-）和下划线"
                       "（_），多个主机名用逗号分隔，设置没有保存。")
                .arg(name);
    return {};
}

QStringList SettingsWindow::startOnlyChanges() const
{
    const Settings& s = m_operations.settings();
    // The captions can be references because they name constants that live as long as the program;
    // the window texts are temporaries and must be held by value.
    const struct
    {
        Settings::Key key;
        const QString& caption;
        QString inWindow;
    } fields[] = {
        {Settings::Key::AudioDevice, kAudioDevice, audioDevice->text()},
        {Settings::Key::WebAllow, kWebAllow, webAllow->text()},
        {Settings::Key::WebHostNames, kWebHostNames, webHostNames->text()},
    };
    QStringList changed;
    for (const auto& f : fields) {
        const QString now = effective(f.key, f.inWindow);
        // A value already saved was named by that save; one set back to the value the system
        // runs with needs no restart.
        if (now != effective(f.key, s.storedTextOr(f.key, SettingsFile::defaultText(f.key))) &&
            now != effective(f.key, s.textAtStart(f.key)))
            changed << f.caption;
    }
    return changed;
}

void SettingsWindow::save()
{
    if (const QString refused = refusal(); !refused.isEmpty()) {
        problem->setText(refused);
        problem->show();
        return;
    }
    const QStringList afterRestart = startOnlyChanges();
    const int musicSeconds = musicSecondsEdit->text().trimmed().toInt();
    Operations::SettingsChange change;
    // A port text that is no port number would stop the next load: it is not taken.
    bool portOk = false;
    const int port = comPortCombo->currentText().trimmed().toInt(&portOk);
    if (portOk)
        change.comPort = port;
    change.title = titleEdit->text();
    change.timetableStation = stationCombo->currentText();
    change.musicSeconds = musicSeconds;
    change.shutdownTime = timeText(shutdownHourEdit->text(), shutdownMinuteEdit->text());
    change.shutdownOn = shutdownCheck->isChecked();
    change.syncTime = timeText(syncHourEdit->text(), syncMinuteEdit->text());
    change.syncOn = syncCheck->isChecked();
    change.weatherCity = weatherCityEdit->text();
    change.cityHomophone = cityHomophoneCombo->currentText();
    change.serialDevice = serialDevice->currentText().trimmed();
    change.audioDevice = audioDevice->text().trimmed();
    change.webAllow = webAllow->text().trimmed();
    change.webHostNames = webHostNames->text().trimmed();
    if (const OperationResult result = m_operations.changeSettings(change, Caller::desktop());
        !result.isDone()) {
        problem->setText(result.message());
        problem->show();
        return;
    }
    if (!webPassword->text().isEmpty())
        storeWebPassword(webPassword->text().toUtf8());
    webPassword->clear();
    // The values are in force; Set.ini is written on its own thread and the window closes
    // once it holds them. Only the latest save's outcome counts.
    const int save = ++m_saves;
    m_operations.whenSettingsWritten(this, [this, save, afterRestart](const QString& failure) {
        if (save != m_saves)
            return;
        if (!failure.isEmpty()) {
            problem->setText(
                QStringLiteral("无法写入 %1（%2）。设置已在本次运行中生效，磁盘有空间后会自动写入；"
                               "写入之前重启会丢失这些设置。")
                    .arg(m_operations.settings().iniFile(), failure));
            problem->show();
            show();
            return;
        }
        problem->hide();
        close();
        if (!afterRestart.isEmpty())
            emit restartNeeded(afterRestart);
    });
}
