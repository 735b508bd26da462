#pragma once
// The about box (关于) and the download window (资料下载) of the help menu.
#include <QDialog>
#include <functional>

class AboutWindow : public QDialog
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

class DownloadWindow : public QDialog
{
    Q_OBJECT
public:
    // `url` is the page of extra material (Set.ini key "资料网址"); empty when none is set.
    // `openAddress` opens the address in the browser.
    DownloadWindow(const QString& url, const std::function<void(const QString&)>& openAddress,
                   QWidget* parent = nullptr);
};
