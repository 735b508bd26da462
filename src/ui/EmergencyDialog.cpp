/*
 * Collects a mode, a sound and an optional second sound, and hands them to
 * Operations::startEmergency. The constructor ends with refresh, which fills both boxes from the
 * same list and decides whether starting is possible. The dialog accepts only once the operation
 * is done; a refusal appears in the red label and leaves the dialog open for another try.
 */
#include "EmergencyDialog.h"

#include "engine/Emergency.h"
#include "engine/Operations.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

const QString EmergencyDialog::kNoMessage = QStringLiteral("（不加）");

EmergencyDialog::EmergencyDialog(Operations& operations, QWidget* parent)
    : QDialog(parent), m_operations(operations), m_drill(new QRadioButton(QStringLiteral("演练"), this)),
      m_sound(new QComboBox(this)), m_message(new QComboBox(this)),
      m_start(new QPushButton(QStringLiteral("开始"), this)), m_problem(new QLabel(this))
{
    setWindowTitle(QStringLiteral("紧急广播"));
    auto* emergency = new QRadioButton(QStringLiteral("紧急广播"), this);
    emergency->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("所有广播和铃声停止，功放打开，所选声音循环播放，直到点“结束紧急广播”。"), this));
    layout->addWidget(emergency);
    layout->addWidget(m_drill);
    layout->addWidget(new QLabel(QStringLiteral("声音（程序目录的“应急”文件夹）："), this));
    layout->addWidget(m_sound);
    layout->addWidget(new QLabel(QStringLiteral("两遍之间播放（可选，如疏散广播）："), this));
    layout->addWidget(m_message);
    m_problem->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);
    m_start->setStyleSheet(
        QStringLiteral("background-color: #c00000; color: white; font-weight: bold; padding: 6px;"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // The role only places the button: the box's accepted signal is not connected, so a click
    // closes nothing until start calls accept.
    buttons->addButton(m_start, QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_start, &QPushButton::clicked, this, &EmergencyDialog::start);
    const auto label = [this] {
        m_start->setText(m_drill->isChecked() ? QStringLiteral("开始演练") : QStringLiteral("开始紧急广播"));
    };
    connect(m_drill, &QRadioButton::toggled, this, label);
    // toggled fires only on a change, so the first caption is set by hand.
    label();
    refresh();
}

void EmergencyDialog::refresh()
{
    // Refilling drops the earlier choice: the sound box returns to its first entry and the message
    // box to kNoMessage. The drill choice stays.
    m_sound->clear();
    m_sound->addItems(m_operations.emergency().sounds());
    m_message->clear();
    m_message->addItem(kNoMessage);
    m_message->addItems(m_operations.emergency().sounds());
    m_start->setEnabled(m_sound->count() > 0);
    m_problem->setText(m_sound->count() > 0 ? QString()
                                            : QStringLiteral("“应急”文件夹里没有声音文件（MP3 或 WAV）。"));
}

void EmergencyDialog::start()
{
    const EmergencyState::Mode mode =
        m_drill->isChecked() ? EmergencyState::Mode::Drill : EmergencyState::Mode::Emergency;
    // Entry 0 of the message box is kNoMessage, which becomes an empty string. The index is
    // tested, not the text, so a sound with that same name would still be passed on.
    if (const OperationResult result =
            m_operations.startEmergency(mode, m_sound->currentText(), Caller::desktop(),
                                        m_message->currentIndex() > 0 ? m_message->currentText() : QString());
        !result.isDone()) {
        m_problem->setText(result.message());
        return;
    }
    accept();
}
