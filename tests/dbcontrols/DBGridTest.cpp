#include "support/TestSupport.h"

#include "support/DataFixture.h"
#include "support/FakeNotice.h"

#include "data/DataSource.h"
#include "dbcontrols/DBGrid.h"
#include "dbcontrols/DataSetModel.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolTip>

namespace {

// Records what the hooks of the grid saw.
class THookedGrid : public TDBGrid
{
public:
    using TDBGrid::TDBGrid;
    struct TPress
    {
        Qt::MouseButton Button;
        TShiftState Shift;
        QPoint At;
    };
    std::vector<TPress> Presses;
    std::vector<QPoint> Moves;
    int Paints = 0;

protected:
    void Paint(QPainter &) override { ++Paints; }
    void MouseDown(Qt::MouseButton button, const TShiftState &shift, int x, int y) override
    {
        Presses.push_back({button, shift, {x, y}});
    }
    void MouseMove(const TShiftState &, int x, int y) override { Moves.emplace_back(x, y); }
};

// Counts the layouts of the whole grid (every row's and column's geometry worked out again).
class TLayoutCountingGrid : public TDBGrid
{
public:
    using TDBGrid::TDBGrid;
    int Layouts = 0;
    void doItemsLayout() override
    {
        ++Layouts;
        TDBGrid::doItemsLayout();
    }
};

class DBGridOnEngine : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    DBGridOnEngine() : DataFixture(GetParam())
    {
        Cities = OpenTable(u"cities"_s);
        People = std::make_unique<TSqlDataSet>(*Connection);
        People->SetTableName(u"people"_s);
        People->AddLookupField(u"city"_s, *Cities, u"city_id"_s, u"id"_s, u"name"_s);
        People->Open();
        Source.SetDataSet(People.get());
        Grid.resize(500, 200);
        Grid.SetDataSource(&Source);
        Grid.OnDataError = [this](TDBGrid &, const QString &message) { Errors.append(message); };
    }

    // Types text into the cell's editor and confirms it with Enter, as the user does.
    void TypeIntoCell(int row, int column, const QString &text)
    {
        const QModelIndex index = Grid.model()->index(row, column);
        Grid.setCurrentIndex(index);
        Grid.edit(index);
        auto *editor = Grid.viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();                                       // the delegate commits from a queued call
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor goes
    }

    std::unique_ptr<TSqlDataSet> Cities;
    std::unique_ptr<TSqlDataSet> People;
    TDataSource Source;
    THookedGrid Grid;
    QStringList Errors;
};

TEST_P(DBGridOnEngine, ColumnsReflectTheFields)
{
    // people: id, name, city_id, score, note, then the lookup field city
    ASSERT_EQ(Grid.FieldCount(), 6);
    EXPECT_EQ(Grid.Columns()[1].FieldName(), u"name"_s);
    EXPECT_EQ(Grid.Columns()[5].Field(), &People->FieldByName(u"city"_s));
    EXPECT_EQ(Grid.Columns()[1].Title().Caption(), u"name"_s);
    EXPECT_TRUE(Grid.Columns()[3].Alignment() & Qt::AlignRight);
    EXPECT_TRUE(Grid.Columns()[1].Alignment() & Qt::AlignLeft);
    EXPECT_GT(Grid.Columns()[1].Width(), 0);
    EXPECT_EQ(Grid.model()->rowCount(), 3);
    EXPECT_EQ(Grid.model()->index(0, 5).data().toString(), u"Rovigo"_s);

    Grid.Columns()[1].Title().SetCaption(u"Nome"_s);
    EXPECT_EQ(Grid.model()->headerData(1, Qt::Horizontal).toString(), u"Nome"_s);
    Grid.Columns()[2].SetWidth(-1);
    EXPECT_EQ(Grid.Columns()[2].Width(), -1);
    EXPECT_TRUE(Grid.isColumnHidden(2));
    Grid.Columns()[2].SetWidth(64);
    EXPECT_EQ(Grid.Columns()[2].Width(), 64);

    People->Close();
    EXPECT_EQ(Grid.FieldCount(), 0);
    EXPECT_EQ(Grid.model()->rowCount(), 0);
}

TEST_P(DBGridOnEngine, CurrentRowAndRecordFollowEachOther)
{
    People->Locate(u"name"_s, u"Carla"_s);
    EXPECT_EQ(Grid.currentIndex().row(), 2);

    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    const QRect cell = Grid.visualRect(Grid.model()->index(1, 1));
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(People->RecNo(), 2);
    EXPECT_EQ(People->FieldByName(u"name"_s).AsString(), u"Bruno"_s);

    People->Append(); // the new record's row appears and becomes current
    EXPECT_EQ(Grid.model()->rowCount(), 4);
    EXPECT_EQ(Grid.currentIndex().row(), 3);
    People->Cancel();
    EXPECT_EQ(Grid.model()->rowCount(), 3);
}

TEST_P(DBGridOnEngine, CellEditPostsThroughTheDataSet)
{
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    TypeIntoCell(2, 3, u"42"_s);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    EXPECT_EQ(People->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Carla'"_s).toInt(), 42);

    // Choosing a lookup text stores its key.
    TypeIntoCell(0, 5, u"Roma"_s);
    EXPECT_EQ(Scalar(u"SELECT city_id FROM people WHERE name = 'Anna'"_s).toInt(), 1);
}

TEST_P(DBGridOnEngine, RefusedEditIsReportedAndKeepsTheTypedValue)
{
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    TypeIntoCell(0, 3, u"ten"_s); // not a number: nothing changes
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_THAT(Errors[0].toStdString(), testing::HasSubstr("'ten' is not a valid value for field 'score'"));
    EXPECT_EQ(People->State(), TDataSetState::dsBrowse);

    TypeIntoCell(0, 1, u"Carla"_s); // the database refuses a second Carla
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_EQ(People->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Grid.model()->index(0, 1).data().toString(), u"Carla"_s);

    // Leaving the record would have to post it: the grid stays on it.
    Grid.setCurrentIndex(Grid.model()->index(2, 1));
    EXPECT_EQ(Errors.size(), 3);
    EXPECT_EQ(People->RecNo(), 1);
    EXPECT_EQ(Grid.currentIndex().row(), 0);

    QTest::keyClick(&Grid, Qt::Key_Escape);
    EXPECT_EQ(People->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Grid.model()->index(0, 1).data().toString(), u"Anna"_s);
}

// The highlighted cell and the record indicator mark the same record, also after a refused move and after Escape.
TEST_P(DBGridOnEngine, TheHighlightedCellStaysOnTheIndicatedRecord)
{
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    const auto check = [&](const char *after) {
        const QModelIndexList selected = Grid.selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1) << after;
        EXPECT_EQ(selected[0], Grid.currentIndex()) << after;
        EXPECT_EQ(Grid.currentIndex().row(), People->RecNo() - 1) << after;
        EXPECT_NE(Grid.model()->headerData(Grid.currentIndex().row(), Qt::Vertical).toString(), QString()) << after;
    };
    TypeIntoCell(0, 1, u"Carla"_s); // the database refuses a second Carla: the record stays in edit
    ASSERT_EQ(People->State(), TDataSetState::dsEdit);
    QTest::keyClick(&Grid, Qt::Key_Down);
    check("a refused move by Down");
    QTest::keyClick(&Grid, Qt::Key_Escape);
    check("Escape");
    QTest::keyClick(&Grid, Qt::Key_Down);
    check("a move by Down");
    EXPECT_EQ(People->RecNo(), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, DBGridOnEngine, TOCSINET_ENGINES, EngineParamName);

class DBGridSQLite : public testing::Test, public DataFixture
{
public:
    DBGridSQLite() : DataFixture(TTestEngine::SQLite) {}

    // Adds count people, p1 to p<count>, after the ones the fixture has.
    void AddPeople(int count)
    {
        Exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
             "INSERT INTO people (name, score) SELECT 'p' || i, i FROM n"_s.arg(count));
    }
    // Shows grid over source, 400 x 300, and waits until it is on the screen.
    static bool ShowOver(TDBGrid &grid, TDataSource &source)
    {
        grid.resize(400, 300);
        grid.SetDataSource(&source);
        grid.show();
        return QTest::qWaitForWindowExposed(&grid);
    }
};

TEST_F(DBGridSQLite, ScrollingCreatesNoObjectPerRow)
{
    AddPeople(20000);
    auto people = OpenTable(u"people"_s);
    TDataSource source(people.get());
    TDBGrid grid;
    ASSERT_TRUE(ShowOver(grid, source));
    const auto objects = [&grid] { return grid.findChildren<QObject *>().size(); };
    const qsizetype before = objects();
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    QApplication::processEvents();
    people->Last();
    QApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 20002);
    EXPECT_EQ(objects(), before);
}

// A program walking the records of a data set shown in a grid: the grid follows every move, repainting the
// indicator's cells, and lays nothing out again, which would cost the same again at every step.
TEST_F(DBGridSQLite, FollowingEveryMoveLaysNothingOut)
{
    AddPeople(300);
    auto people = OpenTable(u"people"_s);
    TDataSource source(people.get());
    TLayoutCountingGrid grid;
    ASSERT_TRUE(ShowOver(grid, source));
    QApplication::processEvents();

    grid.Layouts = 0;
    int walked = 0;
    for (people->First(); !people->Eof(); people->Next())
        ++walked;
    people->Edit(); // the indicator changes with the state too
    people->Cancel();
    EXPECT_EQ(walked, 303);
    EXPECT_EQ(grid.Layouts, 0);
    const int row = people->RecNo() - 1;
    EXPECT_EQ(grid.currentIndex().row(), row);
    EXPECT_EQ(grid.model()->headerData(row, Qt::Vertical).toString(), u"\u25B6"_s);
    EXPECT_EQ(grid.model()->headerData(row - 1, Qt::Vertical).toString(), QString());
    EXPECT_TRUE(grid.viewport()->rect().intersects(grid.visualRect(grid.currentIndex())))
        << "the current record is on screen";
}

// A grid over more records than its view holds at once: the view has a window of rows, the scroll bar spans every
// record. 3,003 records through a window of 256 rows stand in for millions through the default window.
class DBGridWindowed : public DBGridSQLite
{
public:
    DBGridWindowed()
    {
        AddPeople(3000);
        People = OpenTable(u"people"_s);
        Source.SetDataSet(People.get());
        Grid.SetWindowRows(TDataSetModel::MinWindowRows);
        Grid.resize(400, 300);
        Grid.SetDataSource(&Source);
        Grid.OnDataError = [this](TDBGrid &, const QString &message) { Errors.append(message); };
        Grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Grid));
        QApplication::processEvents();
    }

    // The name of record (from 0) in key order, as the database has it.
    QString NameOf(int record)
    {
        return Scalar(u"SELECT name FROM people ORDER BY id LIMIT 1 OFFSET %1"_s.arg(record)).toString();
    }
    // The text of the name column in the row at the top of the cells, and in the row at their bottom.
    QString TopName() const { return Grid.indexAt(QPoint(2, 2)).siblingAtColumn(1).data().toString(); }
    QString BottomName() const
    {
        return Grid.indexAt(QPoint(2, Grid.viewport()->height() - 2)).siblingAtColumn(1).data().toString();
    }
    QString CurrentName() const { return Grid.currentIndex().siblingAtColumn(1).data().toString(); }

    static constexpr int Records = 3003;
    std::unique_ptr<TSqlDataSet> People;
    TDataSource Source;
    TDBGrid Grid;
    QStringList Errors;
};

TEST_F(DBGridWindowed, TheScrollBarSpansEveryRecordAndTheCellsShowThem)
{
    QScrollBar *bar = Grid.verticalScrollBar();
    EXPECT_EQ(Grid.model()->rowCount(), TDataSetModel::MinWindowRows);
    const int page = bar->pageStep();
    ASSERT_GT(page, 3);
    EXPECT_EQ(bar->maximum(), Records - page);

    // The columns as the user left them stay so whatever the window does.
    Grid.Columns()[1].SetWidth(77);
    Grid.Columns()[2].SetWidth(-1);

    // Far moves, moves within the window, and moves by one row across the window's edge, both ways.
    for (const int top : {1500, 1501, 1490, 17, 0, 2900, 2001, 256, 255, 254, 1, 1700, 1699}) {
        bar->setValue(top);
        EXPECT_EQ(bar->value(), top);
        EXPECT_EQ(TopName(), NameOf(top)) << "top " << top;
        EXPECT_EQ(Grid.model()->headerData(Grid.rowAt(2), Qt::Vertical).toString(), top == 0 ? u"\u25B6"_s : QString())
            << "the indicator stays on the current record, the first";
    }
    bar->setValue(bar->maximum());
    EXPECT_EQ(BottomName(), NameOf(Records - 1));
    Grid.scrollToTop();
    EXPECT_EQ(TopName(), NameOf(0));
    EXPECT_EQ(Grid.Columns()[1].Width(), 77);
    EXPECT_TRUE(Grid.isColumnHidden(2));
    EXPECT_EQ(CurrentName(), NameOf(0)) << "the first record stayed current";
}

TEST_F(DBGridWindowed, AResizeFarIntoTheRecordsKeepsTheFirstVisibleRecord)
{
    QScrollBar *bar = Grid.verticalScrollBar();
    // Far past the window's first rows, and within them; taller and shorter, by a row's fraction and by pages.
    for (const int top : {1500, 2800, 100}) {
        for (const QSize size : {QSize(400, 360), QSize(460, 300), QSize(400, 150), QSize(400, 300)}) {
            bar->setValue(top);
            ASSERT_EQ(TopName(), NameOf(top));
            Grid.resize(size);
            QApplication::processEvents();
            EXPECT_EQ(bar->value(), top) << "top " << top << " resized to " << size.height();
            EXPECT_EQ(TopName(), NameOf(top)) << "top " << top << " resized to " << size.height();
        }
    }
    EXPECT_EQ(People->RecNo(), 1) << "the current record stays";
}

// A screen reader hears the records as the user knows them, not the window's rows: the table's name, the count of
// all records, and each row's record number as its header.
TEST_F(DBGridWindowed, AScreenReaderHearsTheRecordsNotTheWindow)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&Grid);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), u"people"_s) << "the data set's name while the program gives none";
    EXPECT_THAT(table->text(QAccessible::Description).toStdString(),
                testing::HasSubstr(u"%1 records"_s.arg(QLocale().toString(Records)).toStdString()));

    Grid.verticalScrollBar()->setValue(2000);
    QAccessibleTableInterface *cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    QAccessibleInterface *cell = cells->cellAt(Grid.rowAt(2), 1);
    ASSERT_NE(cell, nullptr);
    const QList<QAccessibleInterface *> headers = cell->tableCellInterface()->rowHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->text(QAccessible::Name), u"2001"_s);
    // Qt makes header cells afresh for each asking and leaves them to the caller; the cache frees them.
    for (QAccessibleInterface *header : headers)
        QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));

    Grid.setAccessibleName(u"Customers"_s);
    People->Refresh();
    EXPECT_EQ(table->text(QAccessible::Name), u"Customers"_s) << "the program's own name stays";
}

TEST_F(DBGridWindowed, TheCurrentRecordAndTheGridFollowEachOther)
{
    People->SetRecNo(2001); // far outside the first window
    ASSERT_TRUE(Grid.currentIndex().isValid());
    EXPECT_EQ(CurrentName(), NameOf(2000));
    EXPECT_TRUE(Grid.viewport()->rect().intersects(Grid.visualRect(Grid.currentIndex())));
    EXPECT_EQ(Grid.model()->headerData(Grid.currentIndex().row(), Qt::Vertical).toString(), u"\u25B6"_s);

    // Scrolled away and back, the record is still the current one.
    Grid.verticalScrollBar()->setValue(100);
    EXPECT_EQ(People->RecNo(), 2001);
    Grid.verticalScrollBar()->setValue(1995);
    EXPECT_EQ(CurrentName(), NameOf(2000));

    const QModelIndex clicked = Grid.indexAt(
        QPoint(Grid.columnViewportPosition(1) + 4, Grid.rowViewportPosition(Grid.rowAt(2)) + 3 * Grid.rowHeight(0)));
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.visualRect(clicked).center());
    EXPECT_EQ(People->RecNo(), 1995 + 3 + 1);
    EXPECT_EQ(People->FieldByName(u"name"_s).AsString(), NameOf(1998));

    // Scrolled so far that the window left the current record, a key moves from that record.
    Grid.setFocus();
    People->SetRecNo(11);
    Grid.verticalScrollBar()->setValue(2500);
    QTest::keyClick(&Grid, Qt::Key_Down);
    EXPECT_EQ(People->RecNo(), 12);
    EXPECT_EQ(CurrentName(), NameOf(11));
    EXPECT_TRUE(Grid.viewport()->rect().intersects(Grid.visualRect(Grid.currentIndex())));

    // Keys: by a row and by a page across the window's edges, then to either end.
    People->First();
    for (int step = 1; step <= 300; ++step) {
        QTest::keyClick(&Grid, Qt::Key_Down);
        ASSERT_EQ(People->RecNo(), step + 1);
        ASSERT_EQ(CurrentName(), NameOf(step));
    }
    int previous = People->RecNo();
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(&Grid, Qt::Key_PageDown);
        ASSERT_GT(People->RecNo(), previous) << "page " << step;
        ASSERT_EQ(CurrentName(), NameOf(People->RecNo() - 1));
        previous = People->RecNo();
    }
    QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(People->RecNo(), Records);
    EXPECT_EQ(CurrentName(), NameOf(Records - 1));
    EXPECT_EQ(BottomName(), NameOf(Records - 1));
    QTest::keyClick(&Grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(People->RecNo(), 1);
    EXPECT_EQ(TopName(), NameOf(0));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(DBGridWindowed, EditsInsertsAndDeletesReachTheRightRecords)
{
    People->SetRecNo(2500);
    const QModelIndex cell = Grid.currentIndex().siblingAtColumn(3);
    Grid.setCurrentIndex(cell);
    Grid.edit(cell);
    auto *editor = Grid.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"-7"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor goes
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = '%1'"_s.arg(NameOf(2499))).toInt(), -7);

    // Text typed in a cell is posted, not dropped, when the grid scrolls the window away under it.
    People->SetRecNo(2400);
    const QModelIndex other = Grid.currentIndex().siblingAtColumn(3);
    Grid.setCurrentIndex(other);
    Grid.edit(other);
    editor = Grid.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"-8"_s);
    Grid.verticalScrollBar()->setValue(10);
    QApplication::processEvents();
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = '%1'"_s.arg(NameOf(2399))).toInt(), -8);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Grid.viewport()->findChild<QLineEdit *>(), nullptr);

    People->Append();
    QApplication::processEvents();
    EXPECT_EQ(People->RecordCount(), Records + 1);
    ASSERT_TRUE(Grid.currentIndex().isValid());
    EXPECT_EQ(Grid.model()->headerData(Grid.currentIndex().row(), Qt::Vertical).toString(), u"*"_s);
    EXPECT_EQ(Grid.verticalScrollBar()->maximum(), Records + 1 - Grid.verticalScrollBar()->pageStep());
    People->Cancel();

    People->SetRecNo(1200);
    const QString next = NameOf(1200);
    People->Delete();
    EXPECT_EQ(People->RecordCount(), Records - 1);
    EXPECT_EQ(People->FieldByName(u"name"_s).AsString(), next);
    EXPECT_EQ(CurrentName(), next);
}

// Records are read as the grid scrolls to them: a read the database refuses then shows empty cells, and the error
// reaches the program at its next call, never through the painting (where it would end the program).
// Insert adds a record before the current one and Ctrl+Delete deletes the current one once the user confirms. On a
// read-only data set neither does anything, and typing into a cell says why instead of nothing happening.
TEST_F(DBGridSQLite, InsertAndCtrlDeleteChangeTheRecordsAndAReadOnlyGridSaysWhy)
{
    TFakeNotice notice;
    auto people = OpenTable(u"people"_s);
    TDataSource source;
    source.SetDataSet(people.get());
    TDBGrid grid;
    QStringList errors;
    grid.OnDataError = [&](TDBGrid &, const QString &message) { errors.append(message); };
    ASSERT_TRUE(ShowOver(grid, source));
    const auto name = [&] { return people->FieldByName(u"name"_s).AsString(); };

    people->SetRecNo(2);
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(people->State(), TDataSetState::dsInsert);
    EXPECT_EQ(people->RecNo(), 2) << "before the current record";
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), u"*"_s);
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(name(), u"Bruno"_s);

    notice.Answer = false;
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(notice.Questions, QStringList{u"Delete record?"_s});
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM people WHERE name = 'Bruno'"_s).toInt(), 1) << "not confirmed";
    notice.Answer = true;
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM people WHERE name = 'Bruno'"_s).toInt(), 0);
    EXPECT_EQ(name(), u"Carla"_s);
    EXPECT_EQ(grid.currentIndex().row(), people->RecNo() - 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    people->Close();
    people->SetReadOnly(true);
    people->Open();
    notice.Questions.clear();
    QTest::keyClick(&grid, Qt::Key_Insert);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(people->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(notice.Questions.isEmpty());
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM people"_s).toInt(), 2);
    QTest::keyClicks(&grid, u"x"_s);
    ASSERT_FALSE(errors.isEmpty()) << "typing into a read-only grid says why";
    EXPECT_THAT(errors.last().toStdString(), testing::HasSubstr("read-only"));
}

// Columns are as wide as the values they show, not as the field's definition: an amount of a billion shows whole.
// A column the user narrowed shows an ellipsis, with the whole value in the cell's tooltip.
TEST_F(DBGridSQLite, ColumnsFitTheirValuesAndANarrowedCellShowsItsWholeValueInItsTooltip)
{
    Exec(u"UPDATE people SET score = 1234567890 WHERE name = 'Anna'"_s);
    auto people = OpenTable(u"people"_s);
    TDataSource source;
    source.SetDataSet(people.get());
    TDBGrid grid;
    ASSERT_TRUE(ShowOver(grid, source));
    const int score = people->FieldByName(u"score"_s).Index();
    const QModelIndex amount = grid.model()->index(0, score);
    const QString text = amount.data().toString();
    ASSERT_GE(text.size(), 10);
    EXPECT_GT(grid.columnWidth(score), grid.TextWidth(text)) << "the amount shows whole";

    grid.Columns()[score].SetWidth(grid.TextWidth(text) / 3);
    const auto tooltipAt = [&](const QModelIndex &index) {
        QToolTip::hideText(); // it goes after a short delay
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QPoint at = grid.visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipAt(amount), text);
    EXPECT_EQ(tooltipAt(grid.model()->index(2, score)), QString()) << "a value that fits has no tooltip";
    QToolTip::hideText();
}

TEST_F(DBGridSQLite, ARecordThatCannotBeReadPaintsEmpty)
{
    AddPeople(2000);
    auto people = std::make_unique<TSqlDataSet>(*Connection);
    people->SetTableName(u"people"_s);
    people->SetBlockRows(50);
    people->SetWholeReadLimit(0);
    people->Open();
    TDataSource source(people.get());
    TDBGrid grid;
    ASSERT_TRUE(ShowOver(grid, source));

    Exec(u"ALTER TABLE people RENAME TO gone"_s);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
    grid.repaint();
    const QModelIndex unread = grid.model()->index(1500, 1);
    EXPECT_EQ(grid.model()->data(unread).toString(), QString());
    people->SetRecNo(1500); // the grid follows and paints the record it cannot read
    grid.repaint();
    EXPECT_THROW(people->FieldByName(u"name"_s).Value(), EDatabaseError);
}

TEST_F(DBGridSQLite, HooksSeeMouseAndPaintAfterTheGrid)
{
    auto people = OpenTable(u"people"_s);
    TDataSource source(people.get());
    THookedGrid grid;
    grid.resize(400, 200);
    grid.SetDataSource(&source);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_GT(grid.Paints, 0);

    // The corner of the grid (a header corner in Qt) and a cell both reach the hooks, in grid coordinates.
    QWidget *corner = grid.childAt(3, 3);
    ASSERT_NE(corner, nullptr);
    QTest::mousePress(corner, Qt::LeftButton, Qt::ControlModifier, corner->mapFrom(&grid, QPoint(3, 3)));
    ASSERT_EQ(grid.Presses.size(), 1u);
    EXPECT_EQ(grid.Presses[0].At, QPoint(3, 3));
    EXPECT_EQ(grid.Presses[0].Button, Qt::LeftButton);
    EXPECT_EQ(grid.Presses[0].Shift.Keys, Qt::ControlModifier);
    EXPECT_TRUE(grid.Presses[0].Shift.Buttons & Qt::LeftButton);
    QTest::mouseRelease(corner, Qt::LeftButton, Qt::ControlModifier, corner->mapFrom(&grid, QPoint(3, 3)));

    const QPoint cell = grid.visualRect(grid.model()->index(1, 1)).center();
    QTest::mouseMove(grid.viewport(), cell);
    ASSERT_FALSE(grid.Moves.empty());
    EXPECT_EQ(grid.Moves.back(), grid.viewport()->mapTo(&grid, cell));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(grid.Presses.size(), 2u);
    EXPECT_EQ(people->RecNo(), 2) << "the grid's own handling ran first";

    grid.SetHint(u"hint"_s);
    EXPECT_EQ(grid.toolTip(), QString());
    grid.SetShowHint(true);
    EXPECT_EQ(grid.toolTip(), u"hint"_s);
    grid.SetCursor(Qt::PointingHandCursor);
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_GT(grid.TextWidth(u"0000"_s), grid.TextWidth(u"0"_s));
}

TEST_F(DBGridSQLite, ErrorWithoutHandlerGoesToTheErrorBox)
{
    TFakeNotice notice;
    auto people = OpenTable(u"people"_s);
    TDataSource source(people.get());
    TDBGrid grid;
    grid.SetDataSource(&source);
    EXPECT_FALSE(grid.model()->setData(grid.model()->index(0, 3), u"x"_s));
    ASSERT_EQ(notice.Errors.size(), 1);
    EXPECT_THAT(notice.Errors[0].toStdString(), testing::HasSubstr("'x'"));
}

} // namespace
