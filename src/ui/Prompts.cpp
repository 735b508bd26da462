#include "Prompts.h"

#include "platform/Log.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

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
    // As the only button with the reject role, this is also what Esc or closing the box chooses,
    // so both count as a no.
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == accept;
}

int ask(QWidget* parent, const QString& question, const QStringList& answers)
{
    QMessageBox box(QMessageBox::Question, title(), question, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const QString& answer : answers)
        buttons << box.addButton(answer, buttons.size() + 1 < answers.size() ? QMessageBox::AcceptRole
                                                                             : QMessageBox::RejectRole);
    box.setDefaultButton(static_cast<QPushButton*>(buttons.last()));
    box.setEscapeButton(buttons.last());
    box.exec();
    const auto pressed = buttons.indexOf(box.clickedButton());
    return static_cast<int>(pressed < 0 ? answers.size() - 1 : pressed);
}

void openFolder(QWidget* parent, const QString& folder, const QString& what)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    // Opened, not run: the bells go on while it shows.
    auto* box = new QMessageBox(
        QMessageBox::Information, title(),
        QStringLiteral("无法用文件管理器打开%1。%1在：\n%2").arg(what, QDir::toNativeSeparators(folder)),
        QMessageBox::Ok, parent);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Nothing waits for this box or keeps its pointer, so it has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void offerRestart(QWidget* parent, const QStringList& settings, const std::function<void()>& restart)
{
    // Opened, not run: the bells go on while it asks.
    auto* box = new QMessageBox(QMessageBox::Question, title(),
                                QStringLiteral("以下设置重启后生效：%1。\n现在重启吗？重启需要几秒钟。")
                                    .arg(settings.join(QStringLiteral("、"))),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("restartOffer"));
    QPushButton* now = box->addButton(QStringLiteral("立即重启"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, now, settings, restart] {
        if (box->clickedButton() != now)
            return;
        qCInfo(lcApp).noquote() << "restart asked from the desktop, for"
                                << settings.join(QStringLiteral("、"));
        restart();
    });
    box->open();
}

} // namespace prompts
