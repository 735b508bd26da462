#pragma once
// 临时切换星期: an item per weekday, Monday first; choosing one rings by that day until it is
// chosen again. The operator's choice is checked, whichever menu, command or page made it.
// UI thread.
#include "engine/OperationResult.h"
#include "model/Weekday.h"

#include <QMenu>
#include <array>

class Operations;

class WeekMenu : public QMenu
{
    Q_OBJECT
public:
    WeekMenu(Operations& operations, QWidget* parent);

signals:
    // What an operation asked from here did: the main window shows a reason in its status bar.
    void outcome(const OperationResult& result);

private:
    void showChoice();

    Operations& m_operations;
    std::array<QAction*, weekdays::kCount> m_items{}; // by weekdays::index
};
