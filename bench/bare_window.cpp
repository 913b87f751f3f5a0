// The yardstick for the program's start-up and idle cost: a bare Qt Widgets window whose label shows the time,
// updated by a 100 ms timer. The time is there from the first paint, as in any window that shows text, so the
// window loads its font before it is mapped.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("Bare"));
    label.resize(302, 227);
    QTimer timer;
    const auto showTime = [&label] { label.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); };
    QObject::connect(&timer, &QTimer::timeout, &label, showTime);
    showTime();
    timer.start(100);
    label.show();
    return QApplication::exec();
}
