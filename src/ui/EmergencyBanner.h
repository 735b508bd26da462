#pragma once
// The red banner over the top of the main window while an emergency broadcast or drill
// runs: what plays, since when and who started it, and the button that ends it. Hidden
// otherwise. UI thread.
#include <QFrame>

class Operations;
class QLabel;
class QPushButton;

class EmergencyBanner : public QFrame
{
    Q_OBJECT
public:
    EmergencyBanner(Operations& operations, QWidget* parent);
    QPushButton* endButton() const { return m_end; }

private:
    void showEmergency();

    Operations& m_operations;
    QLabel* m_text = nullptr;
    QPushButton* m_end = nullptr;
};
