#include "Prompts.h"

#include <QMessageBox>
#include <QPushButton>

namespace prompts {

QString title()
{
    return QStringLiteral("青澄铃声系统");
}

void inform(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, title(), text);
}

void warn(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, title(), text);
}

bool confirm(QWidget* parent, const QString& question, const QString& acceptText)
{
    QMessageBox box(QMessageBox::Question, title(), question, QMessageBox::NoButton, parent);
    QPushButton* accept = box.addButton(acceptText, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == accept;
}

} // namespace prompts
