#pragma once
// The status bar's health line: the worst item and how many more ("另有 N 项"), every item in
// its tip, and a click that lists them all. It also shows an operation's outcome: a refusal
// for a while in the status bar, over the line. UI thread.
#include <QPushButton>
#include <optional>

class Operations;
class QStatusBar;

class HealthLine : public QPushButton
{
    Q_OBJECT
public:
    // Added to `bar` as its one stretching widget.
    HealthLine(const Operations& operations, QStatusBar* bar);

    // How long a refusal stays in the status bar before the health line shows again.
    static constexpr int kOutcomeMs = 10000;
    // An operation's outcome as the desktop shows it: nothing when it was done, the reason
    // it was refused otherwise.
    void showOutcome(const std::optional<QString>& refusal);

private:
    void showHealth();
    void listHealth();

    const Operations& m_operations;
    QStatusBar* m_bar;
};
