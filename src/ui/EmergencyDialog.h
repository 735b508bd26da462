#pragma once
// 紧急广播…: choose an emergency broadcast or a drill, its sound and a message to play between
// the sound's loops (optional), then start it with the
// one red button, the deliberate second step. Opened with open(), never run in a loop of its
// own: the bells go on while it shows.
#include <QDialog>

class Operations;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

class EmergencyDialog : public QDialog
{
    Q_OBJECT
public:
    EmergencyDialog(Operations& operations, QWidget* parent = nullptr);

    // The sounds offered again (应急/ may have changed since the dialog was made).
    void refresh();

    QComboBox* soundBox() const { return m_sound; }
    QComboBox* messageBox() const { return m_message; } // its first entry is kNoMessage
    static const QString kNoMessage;
    QRadioButton* drillButton() const { return m_drill; }
    QPushButton* startButton() const { return m_start; }
    QLabel* problemLabel() const { return m_problem; }

private:
    void start();

    Operations& m_operations;
    QRadioButton* m_drill;
    QComboBox* m_sound;
    QComboBox* m_message;
    QPushButton* m_start;
    QLabel* m_problem;
};
