#pragma once
// The schedule editor `数据编辑`: its own grid of the timetable, an edit strip that is a
// live view of the selected row, new/delete row, and save, backup and restore. Nothing
// reaches sys.mdb or the running schedule until "保存"; closing with unsaved edits asks first.
// Backups go to the program folder's backup folder, where every save also keeps the table it
// replaced. UI thread.
#include <QWidget>
#include <array>
#include <functional>

#include "model/TimetableStore.h"

class Operations;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class EditorWindow : public QWidget
{
    Q_OBJECT
public:
    explicit EditorWindow(Operations& operations, QWidget* parent = nullptr);

    enum class CloseAnswer
    {
        Save,
        Discard,
        Cancel
    };

    // The operator's side of the dialogs; tests answer them. `showMessage` tells what went
    // well, `showWarning` what failed or was refused. The file dialogs start in backupFolder().
    std::function<QString()> askBackupPath;
    std::function<QString()> askRestorePath;
    // Closing with unsaved edits: 保存, 不保存 or 取消.
    std::function<CloseAnswer()> askOnClose;
    std::function<void(const QString&)> showMessage;
    std::function<void(const QString&)> showWarning;

    QTableWidget* grid() const { return m_grid; }
    QLineEdit* timeEdit() const { return m_timeEdit; }
    QComboBox* bellCombo() const { return m_bellCombo; }
    QCheckBox* weekdayCheck(int k) const { return m_weekdayChecks[k]; } // 0 = 周一 .. 6 = 周日
    QLabel* weekdayLabel(int k) const { return m_weekdayLabels[k]; }
    int selectedRow() const { return m_selectedRow; }
    int rowCount() const; // N, the data rows
    QList<EditedRow> rows() const;
    // Whether the grid (or a restored backup's calendar) differs from what was loaded or last
    // saved; an empty grid, which cannot be saved, has none.
    bool hasUnsavedEdits() const;
    // The program folder's 作息表备份/.
    QString backupFolder() const;

    void selectRow(int r);
    void newRow();    // "新增一行"
    void deleteRow(); // "删除一行"
    bool save();      // "保存"; whether the timetable was stored
    void backup();    // "备份"
    void restore();   // "导入备份"
    void clearRowColours();

signals:
    // "校历": the calendar window is wanted (the main window keeps the one there is).
    void calendarRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    // The bell box's text as the selected row's bell, once the operator leaves the box.
    void takeTypedBell();
    // The warning after a save that went through: the rows that will not ring, the backup
    // of the replaced table that could not be written; empty when there is nothing to say.
    QString savedWithWarnings(const QList<EditedRow>& saved, const QString& backupFailure) const;
    // Puts each weekday check box and its label centred under its column of the grid.
    void placeWeekdayBoxes();
    void fill(const QList<EditedRow>& rows);
    QString cellText(int r, int column) const;
    void setCell(int r, int column, const QString& text);
    void paintRow(int r, const QColor& colour);
    void loadStrip(int r);

    Operations& m_operations;
    // The calendar of the backup last restored, saved with its timetable; none when the
    // backup had none (the current calendar stays).
    std::optional<QVector<CalendarDay>> m_restoredCalendar;
    QList<EditedRow> m_base; // the rows as loaded or last saved
    QTableWidget* m_grid;
    QLineEdit* m_timeEdit;
    QComboBox* m_bellCombo;
    std::array<QCheckBox*, 7> m_weekdayChecks{};
    std::array<QLabel*, 7> m_weekdayLabels{};
    int m_selectedRow = 1;
    bool m_loadingStrip = false;
};
