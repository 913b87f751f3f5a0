// A grid over a generated table of 200,000 records (more than its window of rows holds) in a window of its own, for the end-to-end check driven by
// real input: a line edit before the grid and one after it to move the focus to, and for every line read on stdin
// one line on stdout telling where the focus is, the record at the top of the cells, the current record, and where
// the window and the grid's vertical scroll bar lie on the screen.
// Usage: grid_probe FOLDER <commands   (the table is made in FOLDER; a line "state" asks for the state; end of input
// ends the program)
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int Records = 200000;

QString Place(const QWidget &widget)
{
    const QPoint at = widget.mapToGlobal(QPoint(0, 0));
    return u"%1,%2,%3,%4"_s.arg(at.x()).arg(at.y()).arg(widget.width()).arg(widget.height());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: grid_probe FOLDER\n", stderr);
        return 2;
    }
    TConnection connection(u"sqlite:"_s + QFile::decodeName(argv[1]) + u"/generated.sqlite"_s);
    QSqlQuery query(connection.Database());
    if (!query.exec(u"CREATE TABLE generated (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER)"_s) ||
        !query.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO generated SELECT i, 'record ' || i, i * 3 FROM n"_s.arg(Records))) {
        std::fputs("grid_probe: the table could not be made\n", stderr);
        return 2;
    }
    TSqlDataSet data(connection);
    data.SetTableName(u"generated"_s);
    data.Open();
    TDataSource source(&data);

    QWidget window;
    window.setWindowTitle(u"Grid"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    before->setObjectName(u"Before"_s);
    layout->addWidget(before);
    auto *grid = new TMyDBGrid(&window);
    grid->setObjectName(u"Grid"_s);
    grid->SetCanExport(true);
    grid->SetDataSource(&source);
    layout->addWidget(grid);
    auto *after = new QLineEdit(&window);
    after->setObjectName(u"After"_s);
    layout->addWidget(after);
    window.resize(600, 400);
    window.show();
    grid->setFocus(Qt::OtherFocusReason);

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    QSocketNotifier notifier(in.handle(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
        const QByteArray line = in.readLine();
        if (line.isEmpty()) {
            QCoreApplication::quit(); // the script closed its end
            return;
        }
        const QWidget *focus = QApplication::focusWidget();
        const int top = grid->FirstWindowRecord() + grid->rowAt(2) + 1;
        const QString state = u"focus=%1 top=%2 current=%3 window=%4 bar=%5\n"_s.arg(
            focus ? focus->objectName() : u"-"_s, QString::number(top), QString::number(data.RecNo()),
            Place(window), Place(*grid->verticalScrollBar()));
        std::fputs(state.toUtf8().constData(), stdout);
        std::fflush(stdout);
    });
    return app.exec();
}
