/*
 * Builds a small window from up to two plain text labels and a row of buttons, where an empty note
 * or console address simply leaves its part out.
 */
#include "RunningElsewhereWindow.h"

#include "platform/Shell.h"
#include "ui/Prompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this, Qt would guess the format and could render a text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse); // the address and the command can be copied
    return label;
}
} // namespace

RunningElsewhereWindow::RunningElsewhereWindow(const QString& message, const QUrl& console,
                                               const QString& note, Shell& shell, QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(prompts::title());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(message, this));
    if (!note.isEmpty())
        layout->addWidget(plainLabel(note, this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (!console.isEmpty()) {
        auto* open = new QPushButton(QStringLiteral("打开网页控制台"), this);
        // The address is captured by value because the constructor's reference may be gone by the
        // time of a click. The shell is captured by reference, so it must outlive this window.
        connect(open, &QPushButton::clicked, this,
                [console, &shell] { shell.openDocument(console.toString()); });
        buttons->addWidget(open);
        open->setDefault(true);
    }
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setMinimumWidth(640);
}
