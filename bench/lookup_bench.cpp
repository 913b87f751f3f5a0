// One keystroke in the typing lookup combo on a 100,000-row list whose search fails: the key event, the filter, the
// list's First and Locate over every row, and the text replacement. Prints the median, the spread and the failing
// Locate alone (the floor the keystroke cannot go under); exits with 1 when the median reaches 10 ms.
// Usage: bin/bench_lookup [rows] [keystrokes]
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/EditLookupComboBox.h"
#include "dbcontrols/MyDBLookupComboBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void CreateTables(TConnection &connection, int rows)
{
    QSqlDatabase db = connection.Database();
    QSqlQuery query(db);
    query.exec(u"CREATE TABLE cities (id INTEGER PRIMARY KEY, name VARCHAR(40), province CHAR(2))"_s);
    query.exec(u"CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40), city_id INTEGER)"_s);
    db.transaction();
    query.prepare(u"INSERT INTO cities (id, name, province) VALUES (?, ?, ?)"_s);
    for (int i = 1; i <= rows; ++i) {
        query.addBindValue(i);
        query.addBindValue(u"Città %1 dell'Emilia"_s.arg(i));
        query.addBindValue(u"RE"_s);
        query.exec();
    }
    query.exec(u"INSERT INTO customers (id, name, city_id) VALUES (1, 'Anna', 1)"_s);
    db.commit();
}

void Key(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int keystrokes = argc > 2 ? std::max(1, atoi(argv[2])) : 41;

    QTemporaryDir dir;
    TConnection connection(u"sqlite:"_s + dir.filePath(u"lookup.sqlite"_s));
    CreateTables(connection, rows);
    TSqlDataSet cities(connection);
    cities.SetTableName(u"cities"_s);
    cities.Open();
    TSqlDataSet customers(connection);
    customers.SetTableName(u"customers"_s);
    customers.AddLookupField(u"city"_s, cities, u"city_id"_s, u"id"_s, u"name"_s);
    customers.Open();
    TDataSource source(&customers);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new TMyDBLookupComboBox(&window);
    layout->addWidget(combo);
    combo->SetDataSource(&source);
    combo->SetDataField(u"city"_s);
    window.show();
    combo->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10 && !(combo->EditBox() && combo->EditBox()->hasFocus()); ++i)
        QCoreApplication::processEvents();
    TEditLookupComboBox *box = combo->EditBox();
    if (!box) {
        std::fprintf(stderr, "the overlay was not created\n");
        return 2;
    }
    box->lineEdit()->clear();

    std::vector<double> keystroke, locate;
    QElapsedTimer timer;
    for (int i = 0; i < keystrokes; ++i) {
        Key(box, Qt::Key_C, u"c"_s); // "C..." completes to the first city
        Key(box, Qt::Key_Q, u"q"_s); // "Cq" matches nothing
        timer.start();
        Key(box, Qt::Key_Q, u"q"_s); // timed: "Cqq", a search through every row that fails
        keystroke.push_back(timer.nsecsElapsed() / 1e6);
        if (combo->ValueMatched() || box->currentText() != u"Cqq"_s) {
            std::fprintf(stderr, "unexpected state: \"%s\"\n", qPrintable(box->currentText()));
            return 2;
        }
        box->lineEdit()->clear();

        timer.start();
        cities.First();
        const bool found =
            cities.Locate(u"name"_s, u"Cqq"_s, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey);
        locate.push_back(timer.nsecsElapsed() / 1e6);
        if (found)
            return 2;
    }
    const double median = Median(keystroke);
    std::printf("rows %d, keystrokes %d\n", rows, keystrokes);
    std::printf("failing keystroke   median %.2f ms  min %.2f ms  max %.2f ms\n", median,
                *std::min_element(keystroke.begin(), keystroke.end()),
                *std::max_element(keystroke.begin(), keystroke.end()));
    std::printf("First + Locate only median %.2f ms  (keystroke / search %.2f)\n", Median(locate),
                median / Median(locate));
    std::printf("%s: median %s 10 ms\n", median < 10.0 ? "PASS" : "FAIL", median < 10.0 ? "under" : "at or over");
    return median < 10.0 ? 0 : 1;
}
