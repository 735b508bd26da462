#include "HealthLine.h"

#include "engine/Health.h"
#include "engine/Operations.h"

#include <QMessageBox>
#include <QStatusBar>

HealthLine::HealthLine(const Operations& operations, QStatusBar* bar)
    : QPushButton(bar), m_operations(operations), m_bar(bar)
{
    setFlat(true);
    bar->addWidget(this, 1);
    connect(this, &QPushButton::clicked, this, &HealthLine::listHealth);
    connect(&operations.health(), &Health::changed, this, &HealthLine::showHealth);
    showHealth();
}

void HealthLine::showOutcome(const std::optional<QString>& refusal)
{
    if (refusal)
        m_bar->showMessage(QStringLiteral("⚠ ") + *refusal, kOutcomeMs);
}

void HealthLine::showHealth()
{
    // The worst item, and how many more: one line of the status bar never hides that there
    // are others (on a box without a controller the amplifier would always be first).
    const QVector<Health::Item> notOk = m_operations.health().notOk();
    QString text = QStringLiteral("运行正常");
    QStringList all;
    for (const Health::Item& item : notOk)
        all << QStringLiteral("%1：%2").arg(item.title, item.text);
    if (!notOk.isEmpty())
        text = QStringLiteral("⚠ ") + all.first();
    if (notOk.size() > 1)
        text += QStringLiteral("　另有 %1 项").arg(notOk.size() - 1);
    setText(text);
    setToolTip(all.join('\n'));
    setStyleSheet(notOk.isEmpty()                                 ? QString()
                  : notOk.first().level == Health::Level::Problem ? QStringLiteral("color: #c00000;")
                                                                  : QStringLiteral("color: #a06000;"));
}

void HealthLine::listHealth()
{
    QStringList lines;
    for (const Health::Item& item : m_operations.health().items()) {
        const QString mark = item.level == Health::Level::Ok        ? QStringLiteral("✓")
                             : item.level == Health::Level::Warning ? QStringLiteral("⚠")
                                                                    : QStringLiteral("✗");
        lines << QStringLiteral("%1 %2：%3").arg(mark, item.title, item.text);
    }
    // Opened, not run: the bells go on while it shows. A child of the window, so it sits over it.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("运行状态"), lines.join('\n'),
                                QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
