/*
 * Builds two modest help dialogs entirely in their constructors, with nothing to refresh
 * afterwards. The about box shows fixed text with the version and closes itself, while the
 * download window hands its address to a function supplied by the caller.
 */
#include "AboutWindow.h"

#include "Version.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("<h2>青澄铃声系统</h2><p>版本 %1</p>"
                                  "<p>校园作息打铃与广播控制：按作息表定时打铃、控制功放电源、"
                                  "播放背景音乐与网络电台、播报天气预报，并接受局域网远程控制。</p>")
                       .arg(QString::fromLatin1(kVersion)),
                   this));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(ok);
}

DownloadWindow::DownloadWindow(const QString& url, const std::function<void(const QString&)>& openAddress,
                               QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("资料下载"));
    auto* layout = new QVBoxLayout(this);
    auto* open = new QPushButton(QStringLiteral("打开资料下载页面"), this);
    if (url.isEmpty()) {
        layout->addWidget(
            new QLabel(QStringLiteral("尚未设置资料下载网址（Set.ini 中的“资料网址”）。"), this));
        // Without an address the button stays visible but cannot be pressed, so openAddress is not
        // called with an empty string.
        open->setEnabled(false);
    } else {
        auto* address = new QLabel(url, this);
        address->setTextFormat(Qt::PlainText); // as written in Set.ini
        layout->addWidget(address);
    }
    // Address and function are captured by value, because the constructor's reference parameters
    // may be gone when the click comes.
    connect(open, &QPushButton::clicked, this, [url, openAddress] { openAddress(url); });
    layout->addWidget(open);
}
