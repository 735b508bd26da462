#pragma once
// The music list window: a topmost window listing the music files, with
// add and delete (each saving the list) and play on double-click. Closing it emits
// `closed`; the list itself lives on in the `Playlist` and table `list`. UI thread.
#include <QWidget>

class Operations;
class QListWidget;

class MusicListWindow : public QWidget
{
    Q_OBJECT
public:
    MusicListWindow(Operations& operations, QWidget* parent = nullptr);

    void selectOnly(int index);
    QListWidget* fileList() const { return m_fileList; }
    // Appends chosen files and saves; what the add button does after its dialog.
    void addFiles(const QStringList& paths);
    // Removes the selected entries and saves; the delete button.
    void deleteSelected();

    static const QString kFilter;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fill();
    void save(const QStringList& entries);
    QStringList entries() const;
    // Why an operation asked here was not done, under the list; hidden once one is.
    void showOutcome(const class OperationResult& result);

    Operations& m_operations;
    QListWidget* m_fileList;
    class QLabel* m_problem;
};
