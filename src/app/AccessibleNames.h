#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace Ui {
class TMainForm;
}

// Names for screen readers. A control that takes the focus or shows a value says what it is and, in the alarm
// rows, which row it belongs to; the visible captions are left as they are.

// Gives every row control a name built from its row's label ("Alarm #1 time", "Timer #2 enabled", "Alarm #3 time
// left"), so the names follow the user mode. Run again whenever the labels change.
void NameAlarmRows(Ui::TMainForm &ui);

// Makes the clock panel read as "Current time", with the time it shows as its description, read when asked.
void NameClockPanel(QLabel &panel);

// Tells a screen reader that a row rang: the window's description becomes `what` followed by " rang".
void AnnounceRing(QWidget &window, const QString &what);
