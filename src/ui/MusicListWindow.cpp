#include "MusicListWindow.h"

#include "engine/Operations.h"
#include "engine/Player.h"
#include "model/Playlist.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Upper- and lower-case patterns: file names on Linux are case-sensitive.
const QString MusicListWindow::kFilter = QStringLiteral(
    "音乐文件 (*.MP3 *.WAV *.WMA *.midi *.asf *.wm *.snd *.au *.mid *.mp3 *.wav *.wma *.MIDI *.ASF *.WM "
    "*.SND "
    "*.AU *.MID);;电影文件 (*.DAT *.MPG *.AVI *.wmv *.mpeg *.m1v *.mp2 *.dat *.mpg *.avi *.WMV *.MPEG *.M1V "
    "*.MP2)");

MusicListWindow::MusicListWindow(Operations& operations, QWidget* parent)
    : QWidget(parent, Qt::Dialog), m_operations(operations)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("音乐列表"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    resize(420, 360);
    m_fileList = new QListWidget(this);
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* add = new QPushButton(QStringLiteral("添加音乐"), this);
    auto* remove = new QPushButton(QStringLiteral("删除音乐"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_fileList);
    layout->addLayout(buttons);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_problem->hide();
    layout->addWidget(m_problem);

    connect(add, &QPushButton::clicked, this, [this] {
        addFiles(QFileDialog::getOpenFileNames(this, QStringLiteral("添加音乐"), QString(), kFilter));
    });
    connect(remove, &QPushButton::clicked, this, &MusicListWindow::deleteSelected);
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, [this] {
        const int row = m_fileList->currentRow();
        if (row >= 0)
            showOutcome(m_operations.playMusicEntry(row, m_fileList->item(row)->text(), Caller::desktop()));
    });
    connect(&m_operations.player(), &Player::selectOnly, this, &MusicListWindow::selectOnly);
    fill();
}

void MusicListWindow::showOutcome(const OperationResult& result)
{
    m_problem->setText(result.message());
    m_problem->setVisible(!result.isDone());
}

void MusicListWindow::fill()
{
    m_fileList->clear();
    m_fileList->addItems(m_operations.playlist().files());
    if (m_fileList->count() > 0)
        selectOnly(m_operations.playlist().current());
}

// Clearing first matters because extended selection allows several rows. An index outside the
// list, such as -1, yields no item and leaves nothing selected.
void MusicListWindow::selectOnly(int index)
{
    m_fileList->clearSelection();
    if (QListWidgetItem* item = m_fileList->item(index)) {
        item->setSelected(true);
        m_fileList->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    }
}

QStringList MusicListWindow::entries() const
{
    QStringList list;
    for (int i = 0; i < m_fileList->count(); ++i)
        list << m_fileList->item(i)->text();
    return list;
}

void MusicListWindow::save(const QStringList& list)
{
    // A failed rewrite keeps the old list; the window shows what is really stored.
    const OperationResult result = m_operations.saveMusicList(list, Caller::desktop());
    showOutcome(result);
    if (!result.isDone())
        fill();
}

void MusicListWindow::addFiles(const QStringList& paths)
{
    // Cancelling the file dialog gives an empty list, which must not trigger a save.
    if (paths.isEmpty())
        return;
    m_fileList->addItems(paths);
    save(entries());
}

void MusicListWindow::deleteSelected()
{
    const int current = m_fileList->currentRow();
    // Runs from the end so that a removal doesn't shift rows still to be checked. takeItem hands
    // over ownership, hence the delete.
    for (int i = m_fileList->count() - 1; i >= 0; --i)
        if (m_fileList->item(i)->isSelected())
            delete m_fileList->takeItem(i);
    save(entries());
    // Restores the position, not the song: with rows 0 to 3, deleting row 1 while it is current
    // makes the former row 2 current. NoUpdate leaves the selection alone.
    if (current >= 0 && current <= m_fileList->count() - 1)
        m_fileList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
}

void MusicListWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the close is accepted, while the window still exists for its receivers.
    emit closed();
    event->accept();
}
