#pragma once
// 临时切换星期: an item per weekday, Monday first; choosing one rings by that day until it is
// chosen again. The operator's choice is checked, whichever menu, command or page made it.
// UI thread.
#include "model/Weekday.h"

#include <QMenu>
#include <array>

class Operations;

class WeekMenu : public QMenu
{
    Q_OBJECT
public:
    WeekMenu(Operations& operations, QWidget* parent);

private:
    void showChoice();

    Operations& m_operations;
    std::array<QAction*, weekdays::kCount> m_items{}; // by weekdays::index
};
