/*
 * Shows the running emergency as a strip across its parent, with the button that ends it. The
 * button only asks Operations to end the emergency; the strip itself changes when
 * Emergency::changed makes showEmergency read the state again, so it follows a start or an end
 * from any source.
 */
#include "EmergencyBanner.h"

#include "engine/Emergency.h"
#include "engine/Operations.h"
#include "model/Vocabulary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

EmergencyBanner::EmergencyBanner(Operations& operations, QWidget* parent)
    : QFrame(parent), m_operations(operations)
{
    setStyleSheet(QStringLiteral("background-color: #c00000; color: white; font-weight: bold;"));
    setGeometry(0, 0, 889, 44);
    auto* layout = new QHBoxLayout(this);
    m_text = new QLabel(this);
    m_end = new QPushButton(QStringLiteral("结束紧急广播"), this);
    m_end->setStyleSheet(QStringLiteral("background-color: white; color: #c00000; padding: 4px 12px;"));
    layout->addWidget(m_text, 1);
    layout->addWidget(m_end);
    connect(m_end, &QPushButton::clicked, this,
            [this] { (void)m_operations.endEmergency(Caller::desktop()); });
    connect(&m_operations.emergency(), &Emergency::changed, this, &EmergencyBanner::showEmergency);
    // The signal reports only later changes, so this call sets the strip for the state at
    // construction.
    showEmergency();
}

void EmergencyBanner::showEmergency()
{
    const std::optional<EmergencyState>& state = m_operations.emergency().state();
    setVisible(state.has_value());
    if (!state)
        return;
    const QString title = EmergencyState::modeTitle(state->mode);
    // All four values go in with one arg call, so a percent sign and digit in the sound's text are
    // not taken for another placeholder.
    m_text->setText(QStringLiteral("%1进行中：%2（%3 起，%4）")
                        .arg(title, state->soundText(), state->since.toString(QStringLiteral("HH:mm:ss")),
                             vocabulary::caller(state->startedBy)));
    m_end->setText(QStringLiteral("结束") + title);
    raise();
}
