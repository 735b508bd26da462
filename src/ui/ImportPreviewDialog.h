#pragma once
// The preview of a calendar file's import, one dialog that fits the screen: a scrolling
// table of the dates it would change (date, weekday, arrangement, note, the entry it
// replaces) with a weekday box for each make-up day, a table of the events left out with a
// box to take each one that has dates in as 放假, and a warning naming the make-up days
// whose weekday rings no row of the timetable. The operator's choices go into the preview as
// they are made; the caller uses them only when the dialog is accepted. UI thread.
#include <QDialog>

struct ImportPreview;
class QLabel;
class QTableWidget;
class Timetable;

class ImportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    ImportPreviewDialog(ImportPreview& preview, const Timetable& timetable, QWidget* parent = nullptr);

    QTableWidget* changes() const { return m_changes; }
    QTableWidget* leftOut() const { return m_leftOut; }
    QLabel* silentWarning() const { return m_silent; }

    // The columns of the two tables.
    enum ChangeColumn
    {
        ChangeDate,
        ChangeWeekday,
        ChangeArrangement,
        ChangeNote,
        ChangeReplaces
    };
    enum LeftOutColumn
    {
        LeftOutName,
        LeftOutDates,
        LeftOutReason,
        LeftOutAsHoliday
    };

private:
    void fillChanges();
    void fillLeftOut();
    void showSilentDays();

    ImportPreview& m_preview;
    const Timetable& m_timetable;
    QTableWidget* m_changes = nullptr;
    QTableWidget* m_leftOut = nullptr;
    QLabel* m_silent = nullptr;
};
