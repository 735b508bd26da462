#pragma once
// The schedule editor `数据编辑`: its own grid of the timetable, an edit strip that is a
// live view of the selected row, new/delete row, and save, backup and restore. Nothing
// reaches sys.mdb or the running schedule until "保存". UI thread.
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

#include "model/TimetableStore.h"

class Engine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class EditorWindow : public QWidget
{
    Q_OBJECT
public:
    explicit EditorWindow(Engine& engine, QWidget* parent = nullptr);

    // The operator's side of the dialogs; tests answer them.
    std::function<QString()> askBackupPath;
    std::function<QString()> askRestorePath;
    std::function<void(const QString&)> showMessage;

    QTableWidget* grid() const { return m_grid; }
    QLineEdit* text1() const { return m_text1; }
    QComboBox* combo1() const { return m_combo1; }
    QCheckBox* no(int k) const { return m_no[k]; }
    int selrow() const { return m_selrow; }
    int rowCount() const; // N, the data rows
    QList<EditorRow> rows() const;

    void selectRow(int r);
    void newRow();       // "新增一行"
    void deleteRow();    // "删除一行"
    void save();         // "保存"
    void backup();       // "备份"
    void restore();      // "导入备份"
    void openCalendar(); // "校历"
    void clearRowColours();

    static bool isYes(const QString& text) { return text == QStringLiteral("是"); }
    static QString yesNoText(bool value) { return value ? QStringLiteral("是") : QStringLiteral("否"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void fill(const QList<EditorRow>& rows);
    void setCell(int r, int column, const QString& text);
    void paintRow(int r, const QColor& colour);
    void loadStrip(int r);

    Engine& m_engine;
    // The calendar of the backup last restored, saved with its timetable; none when the
    // backup had none (the current calendar stays).
    std::optional<QVector<CalendarDay>> m_restoredCalendar;
    QPointer<QWidget> m_calendar;
    QTableWidget* m_grid;
    QLineEdit* m_text1;
    QComboBox* m_combo1;
    std::array<QCheckBox*, 7> m_no{};
    int m_selrow = 1;
    bool m_loadingStrip = false;
};
