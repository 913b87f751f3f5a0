/*
 * Tests how a data-aware grid exports to a spreadsheet through an automation server. A recording
 * server is registered under the spreadsheet's prog id and stands in for it: every property get,
 * put and method call is logged, and chosen calls can be refused. The fixture fills an SQLite
 * table with two records and opens the grid over it. Log returns the raw calls; Cells pairs each
 * Value put with the Range get before it. The tests cover the call order, hidden columns, value
 * texts and number formats per locale, the per-cell handler, and attaching to a running
 * application. They also cover how failure and cancellation clean up, which notice they raise and
 * where they leave the data set.
 */
#include "support/TestSupport.h"

#include "support/FakeNotice.h"
#include "support/FakeProgress.h"
#include "support/RecordingServer.h"
#include "support/TestDatabase.h"

#include "automation/ExcelServer.h"
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"
#include "platform/FormatSettings.h"

#include <QLocale>

#include <QSqlQuery>

#include <stdexcept>

namespace {

// A grid of Name and City over two records, exported to a recording server that stands in for the spreadsheet.
class MyDBGridExport : public testing::Test
{
protected:
    void SetUp() override
    {
        Exec(u"CREATE TABLE people (Name VARCHAR(20), City VARCHAR(20))"_s);
        Exec(u"INSERT INTO people VALUES ('Rossi', 'Forlì'), ('Ōsaka 東京', 'L''Aquila')"_s);
        OpenGrid(u"people"_s);
    }

    void Exec(const QString &sql) { ASSERT_TRUE(QSqlQuery(Connection.Database()).exec(sql)) << sql.toStdString(); }
    void OpenGrid(const QString &table)
    {
        Data.Close();
        Data.SetTableName(table);
        Data.Open();
        Source.SetDataSet(&Data);
        Grid.resize(400, 200);
        Grid.SetDataSource(&Source);
    }
    // A font in which "0" is 7 pixels wide, so that widths in characters are known.
    void UseSevenPixelDigits()
    {
        QFont font = Grid.font();
        // Tries pixel sizes from 6 to 29 until "0" measures 7, and fails the test if none does.
        for (int size = 6; size < 30 && Grid.TextWidth(u"0"_s) != 7; ++size) {
            font.setPixelSize(size);
            Grid.setFont(font);
        }
        ASSERT_EQ(Grid.TextWidth(u"0"_s), 7);
    }
    QStringList Log() const { return Server.Log(); }
    // The calls that put cell values, as "<range> <kind> <text>".
    QStringList Cells() const
    {
        QStringList cells;
        // Starts at 1 because each put is judged with the call before it; a Value put that follows
        // a Range get is a cell write, listed as, for example, "A2:A2 Text Rossi".
        for (std::size_t i = 1; i < Server.Calls.size(); ++i) {
            const auto &put = Server.Calls[i];
            const auto &get = Server.Calls[i - 1];
            if (put.Kind == TAutoCall::PropertyPut && put.Name == u"Value"_s && get.Name == u"Range"_s)
                cells << get.Args[0].ToText() + u' ' + TAutoVariant::KindName(put.Args[0].Type()) + u' ' +
                             put.Args[0].ToText();
        }
        return cells;
    }

    TFakeNotice Notice;
    TRecordingServer Server;
    // Member order matters: Server exists before its factory is registered, and the registration
    // holds for the fixture's life, so every application the export creates comes from Server.
    TScopedAutoServer Registration{ExcelProgId, [this] { return Server.NewInstance(); }};
    TTestDatabase Database{TTestEngine::SQLite};
    // Built from the database declared above it, and Data from this connection, so the declaration
    // order is the construction order they need.
    TConnection Connection{Database.Url()};
    TSqlDataSet Data{Connection};
    TDataSource Source;
    TMyDBGrid Grid;
};

QStringList HeaderCalls(const QString &column, int width, int alignment, const QString &title)
{
    // One column header: width and alignment on the whole column, then on row 1 alignment 3, the
    // title, and each of the four border indices with LineStyle 1.
    QStringList calls{
        u"Application get Range(Text %1:%1)"_s.arg(column),
        u"Range put ColumnWidth(Integer %1)"_s.arg(width),
        u"Application get Range(Text %1:%1)"_s.arg(column),
        u"Range put HorizontalAlignment(Integer %1)"_s.arg(alignment),
        u"Application get Range(Text %1:%1)"_s.arg(column + u'1'),
        u"Range put HorizontalAlignment(Integer 3)"_s,
        u"Application get Range(Text %1:%1)"_s.arg(column + u'1'),
        u"Range put Value(Text %1)"_s.arg(title),
    };
    for (int k = 1; k <= 4; ++k)
        calls << u"Application get Range(Text %1:%1)"_s.arg(column + u'1') << u"Range get Borders(Integer %1)"_s.arg(k)
              << u"Borders put LineStyle(Integer 1)"_s;
    return calls;
}

// Walking a large data set, the grid does not follow each record (most of an export's time when it did): its
// current row stays and it paints nothing until the export ends, then it shows the first record, where the export
// leaves the data set.
TEST_F(MyDBGridExport, TheGridDoesNotFollowTheWalkAndShowsTheFirstRecordAfter)
{
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    // Record 2 is grid row 1, which must stay current during the walk.
    Data.SetRecNo(2);
    QApplication::processEvents();
    struct TPaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The bool adds 1 for each Paint event on the viewport; returning false lets the event
            // through.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QStringList seen;
    Grid.OnCellExport = [&](QObject &, TAutoVariant, int &, int &row, QString &, QString &) {
        seen << u"%1:%2"_s.arg(row).arg(Grid.currentIndex().row());
        // Running events here gives any pending repaint or current-row change the chance to happen
        // during the export.
        QApplication::processEvents(); // as the progress dialog's updates do
    };
    Grid.viewport()->installEventFilter(&counter);
    Grid.DataExport(Grid, Grid);
    Grid.viewport()->removeEventFilter(&counter);
    // Each entry is "sheet row:grid current row": sheet rows 2 and 3 for the two records, while
    // the grid stays on row 1 throughout.
    EXPECT_EQ(seen, (QStringList{u"2:1"_s, u"2:1"_s, u"3:1"_s, u"3:1"_s})) << "the current row stayed";
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(Data.RecNo(), 1);
    EXPECT_EQ(Grid.currentIndex().row(), 0) << "the grid follows once the export is over";
    EXPECT_EQ(Grid.selectionModel()->selectedIndexes(), QModelIndexList{Grid.currentIndex()});
}

TEST_F(MyDBGridExport, MakesTheCallsOfASheetInOrder)
{
    // With 7-pixel digits, 64 pixels gives width 9 and 71 gives 10 in the header calls, whole
    // digit widths.
    UseSevenPixelDigits();
    Grid.Columns()[0].SetWidth(64);
    Grid.Columns()[1].SetWidth(71);
    // The expected header calls give 2 as column A's default alignment and 1 for this right
    // alignment.
    Grid.Columns()[1].SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Grid.Columns()[1].Title().SetCaption(u"Città"_s);
    // The export starts from the first record wherever the data set stands, and ends back on
    // record 1.
    Data.SetRecNo(2);

    Grid.DataExport(Grid, Grid);

    QStringList expected{
        u"Application put Visible(Boolean True)"_s, u"Application get Workbooks()"_s,      u"Workbooks call Add()"_s,
        u"Application get ActiveWorkbook()"_s,      u"ActiveWorkbook get ActiveSheet()"_s,
    };
    expected << HeaderCalls(u"A"_s, 9, 2, u"Name"_s) << HeaderCalls(u"B"_s, 10, 1, u"Città"_s);
    expected << u"Application get Range(Text A2:A2)"_s << u"Range put Value(Text Rossi)"_s
             << u"Application get Range(Text B2:B2)"_s << u"Range put Value(Text Forlì)"_s
             << u"Application get Range(Text A3:A3)"_s << u"Range put Value(Text Ōsaka 東京)"_s
             << u"Application get Range(Text B3:B3)"_s << u"Range put Value(Text L'Aquila)"_s;
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(Server.Created, 1);
    // Created and Released both 1: the one application object made for the export is let go at the
    // end.
    EXPECT_EQ(Server.Released, 1) << "a finished export keeps no reference to the application";
    EXPECT_EQ(Data.RecNo(), 1);
    EXPECT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();
}

TEST_F(MyDBGridExport, HiddenColumnGetsWidthZero)
{
    // A width of -1 hides the column; it goes out with width 0, and its cells are still written: 2
    // titles plus 4 values make 6.
    Grid.Columns()[1].SetWidth(-1);
    Grid.DataExport(Grid, Grid);
    EXPECT_TRUE(Log().contains(u"Range put ColumnWidth(Integer 0)"_s));
    EXPECT_EQ(Cells().size(), 6) << "a hidden column is still exported";
}

TEST_F(MyDBGridExport, EmptyDataSetWritesOnlyTheTitles)
{
    Exec(u"CREATE TABLE nobody (Name VARCHAR(20), City VARCHAR(20))"_s);
    OpenGrid(u"nobody"_s);
    Grid.DataExport(Grid, Grid);
    EXPECT_EQ(Cells(), (QStringList{u"A1:A1 Text Name"_s, u"B1:B1 Text City"_s}));
    EXPECT_TRUE(Notice.Errors.isEmpty());
    // On an empty data set, the move to the first record leaves it at both Bof and Eof.
    EXPECT_TRUE(Data.Bof() && Data.Eof()) << "the data set ends on its first record, which it has not";
    EXPECT_TRUE(Data.Active());
}

TEST_F(MyDBGridExport, NumbersDatesAndBooleansTravelAsTheirFieldTexts)
{
    Exec(u"CREATE TABLE items (Qty INTEGER, Price NUMERIC(8,2), Day DATE, Paid BOOLEAN, Code VARCHAR(8))"_s);
    Exec(u"INSERT INTO items VALUES (42, 3.5, '2007-06-15', 1, '00123')"_s);
    OpenGrid(u"items"_s);
    QStringList expected{u"A1:A1 Text Qty"_s, u"B1:B1 Text Price"_s, u"C1:C1 Text Day"_s, u"D1:D1 Text Paid"_s,
                         u"E1:E1 Text Code"_s};
    for (int i = 0; i < Data.Fields().size(); ++i)
        expected << u"%1 Text %2"_s.arg(TMyDBGrid::CodRange(i, i, 2), Data.Fields()[i]->AsString());
    Grid.DataExport(Grid, Grid);
    EXPECT_EQ(Cells(), expected);
}

TEST_F(MyDBGridExport, CellHandlerCanChangeTheTextAndTheTarget)
{
    std::vector<std::tuple<int, int, QString, QString>> seen;
    Grid.OnCellExport = [&](QObject &sender, TAutoVariant excel, int &col, int &row, QString &range, QString &value) {
        EXPECT_EQ(&sender, &Grid);
        EXPECT_EQ(excel.Type(), TAutoVariant::Kind::Object);
        seen.emplace_back(col, row, range, value);
        if (col == 1 && row == 2)
            range = u"D9:D9"_s;
        if (col == 2 && row == 3)
            value = u"Altrove"_s;
        // Only range and value changes reach the sheet; the writes to col and row are ignored.
        col = 99; // no effect
        row = 99;
    };
    Grid.DataExport(Grid, Grid);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_tuple(1, 2, u"A2:A2"_s, u"Rossi"_s));
    EXPECT_EQ(seen[1], std::make_tuple(2, 2, u"B2:B2"_s, u"Forlì"_s));
    EXPECT_EQ(seen[3], std::make_tuple(2, 3, u"B3:B3"_s, u"L'Aquila"_s));
    // mid(2) skips the two title cells; the first value went to D9 and the last carries the new
    // text.
    EXPECT_EQ(Cells().mid(2), (QStringList{u"D9:D9 Text Rossi"_s, u"B2:B2 Text Forlì"_s, u"A3:A3 Text Ōsaka 東京"_s,
                                           u"B3:B3 Text Altrove"_s}));
}

TEST_F(MyDBGridExport, FailureQuitsTheApplicationItStartedAndSaysWhy)
{
    Grid.OnCellExport = [](QObject &, TAutoVariant, int &, int &row, QString &, QString &) {
        // Row 3 is the second record; the handler runs before that cell's Range get, so A3 is
        // never requested.
        if (row == 3)
            throw std::runtime_error("handler broke");
    };
    Grid.DataExport(Grid, Grid);

    EXPECT_EQ(Log().last(), u"Application call Quit()"_s);
    EXPECT_FALSE(Log().contains(u"Application get Range(Text A3:A3)"_s));
    ASSERT_EQ(Notice.Errors.size(), 1);
    EXPECT_THAT(Notice.Errors[0].toStdString(), testing::HasSubstr("handler broke"));
    // Unlike success or cancel, a failure during the records leaves the data set on the record
    // that failed.
    EXPECT_EQ(Data.RecNo(), 2) << "the data set stays on the record that failed";
}

TEST_F(MyDBGridExport, FailureInARunningApplicationClosesOnlyTheExportsWorkbook)
{
    // Holding an instance keeps an application running, so the export attaches to it instead of
    // creating a second one.
    const TAutoVariant usersOwn = CreateOleObject(ExcelProgId);
    // Refusing Borders makes the header fail, before any record is visited.
    Server.Refuse = [](const TRecordingServer::TCall &call) { return call.Name == u"Borders"_s; };
    Data.SetRecNo(2);

    Grid.DataExport(Grid, Grid);

    EXPECT_EQ(Server.Created, 1) << "the export attaches to the running application";
    EXPECT_EQ(Log().last(), u"ActiveWorkbook call Close(Boolean False)"_s);
    EXPECT_FALSE(Log().contains(u"Application call Quit()"_s));
    ASSERT_EQ(Notice.Errors.size(), 1);
    EXPECT_THAT(Notice.Errors[0].toStdString(), testing::HasSubstr("'Borders' refused"));
    EXPECT_EQ(Data.RecNo(), 2) << "a failure before the records leaves the data set where it was";
}

TEST_F(MyDBGridExport, DataSetClosedByTheHandlerEndsTheExportAsAFailure)
{
    Grid.OnCellExport = [this](QObject &, TAutoVariant, int &, int &, QString &, QString &) { Data.Close(); };
    Grid.DataExport(Grid, Grid);
    EXPECT_EQ(Log().last(), u"Application call Quit()"_s);
    EXPECT_EQ(Notice.Errors.size(), 1);
}

TEST_F(MyDBGridExport, ACancelledExportClosesWhatItMadeSaysNothingAndGoesBackToTheRecord)
{
    // Enough rows for progress to be reported during the records, not only before them.
    Exec(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 600) "
         "INSERT INTO people SELECT 'P' || x, 'C' || x FROM n"_s);
    OpenGrid(u"people"_s);
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "in a running application" : "in an application started for the export");
        Server.Calls.clear();
        const TAutoVariant usersOwn = running ? CreateOleObject(ExcelProgId) : TAutoVariant();
        Data.SetRecNo(5);
        TFakeProgress fake;
        // With Tick at TProgress::ShowDelay the fake progress reports during the export, and
        // CancelAt 2 cancels on the second report.
        fake.Log().Tick = TProgress::ShowDelay;
        fake.Log().CancelAt = 2; // at the second report: some records are written, not all
        Grid.DataExport(Grid, Grid);

        EXPECT_EQ(fake.Log().Updates, 2);
        EXPECT_EQ(fake.Log().LastTotal, 602);
        EXPECT_TRUE(Log().contains(u"Application get Range(Text A2:A2)"_s));
        // Record 602 would go to sheet row 603, below the title row, so its absence shows the walk
        // stopped early.
        EXPECT_FALSE(Log().contains(u"Application get Range(Text A603:A603)"_s));
        EXPECT_EQ(Log().last(), running ? u"ActiveWorkbook call Close(Boolean False)"_s : u"Application call Quit()"_s)
            << "the unfinished workbook is not left as if it were the export";
        EXPECT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();
        // A cancel returns to the record it started from and raises no notice, unlike a failure.
        EXPECT_EQ(Data.RecNo(), 5);
    }
}

TEST_F(MyDBGridExport, AFailingQuitIsReportedWithTheFailure)
{
    Server.Refuse = [](const TRecordingServer::TCall &call) {
        // ColumnWidth fails the header, and the cleanup Quit fails too; one notice must carry both
        // reasons.
        return call.Name == u"ColumnWidth"_s || call.Name == u"Quit"_s;
    };
    Grid.DataExport(Grid, Grid);
    ASSERT_EQ(Notice.Errors.size(), 1);
    EXPECT_THAT(Notice.Errors[0].toStdString(), testing::HasSubstr("'ColumnWidth' refused"));
    EXPECT_THAT(Notice.Errors[0].toStdString(), testing::HasSubstr("'Quit' refused"));
}

TEST_F(MyDBGridExport, ServerThatCannotStartIsReportedAndNothingIsCalled)
{
    // This registration takes over the prog id for this test only; its factory throws, so no call
    // reaches the recording server.
    const TScopedAutoServer broken(ExcelProgId, []() -> std::shared_ptr<IAutoObject> {
        throw EOleSysError(TAutoError::StartFailed, u"no spreadsheet program"_s);
    });
    Grid.DataExport(Grid, Grid);
    EXPECT_TRUE(Log().isEmpty());
    ASSERT_EQ(Notice.Errors.size(), 1);
    EXPECT_THAT(Notice.Errors[0].toStdString(), testing::HasSubstr("no spreadsheet program"));
}

TEST_F(MyDBGridExport, TheCellHandlerGetsTheApplicationTheExportWritesTo)
{
    const TAutoVariant running = CreateOleObject(ExcelProgId);
    std::vector<TAutoVariant> seen;
    Grid.OnCellExport = [&](QObject &, TAutoVariant excel, int &, int &, QString &, QString &) {
        seen.push_back(excel);
    };
    Grid.DataExport(Grid, Grid);
    ASSERT_EQ(seen.size(), 4u);
    // Each cell call hands over the running application the export attached to.
    for (const TAutoVariant &excel : seen)
        EXPECT_EQ(excel, running);
    EXPECT_EQ(Server.Created, 1);
}

struct TNumberTextCase
{
    const char *name;
    const char *locale;
    QStringList texts; // qty, price of the first record
    friend void PrintTo(const TNumberTextCase &c, std::ostream *os) { *os << c.name; }
};

class MyDBGridExportNumbers : public MyDBGridExport, public testing::WithParamInterface<TNumberTextCase>
{
protected:
    void TearDown() override
    {
        // Restores the default locale and the format settings captured when the fixture was built,
        // so later tests see the same settings as before.
        QLocale::setDefault(m_locale);
        formatSettings() = m_formats;
    }
    QLocale m_locale;
    // Taken at construction, before the test body changes it.
    FormatSettings m_formats = formatSettings();
};

// A number goes out as the sheet reads numbers in the user's locale: no group separator, the user's decimal
// separator; the cell handler sees the same text.
TEST_P(MyDBGridExportNumbers, NumbersTravelWithoutGroupSeparators)
{
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    QLocale::setDefault(locale);
    formatSettings() = FormatSettings::FromLocale(locale);
    Exec(u"CREATE TABLE amounts (Qty INTEGER, Price REAL)"_s);
    // Both numbers would show group separators in these locales if formatted for display, so the
    // expected texts check that none are added.
    Exec(u"INSERT INTO amounts VALUES (1234567, 1234.5)"_s);
    OpenGrid(u"amounts"_s);
    QStringList handed;
    Grid.OnCellExport = [&](QObject &, TAutoVariant, int &, int &, QString &, QString &value) { handed << value; };
    Grid.DataExport(Grid, Grid);
    EXPECT_EQ(handed, GetParam().texts);
    EXPECT_EQ(Cells().mid(2),
              (QStringList{u"A2:A2 Text "_s + GetParam().texts[0], u"B2:B2 Text "_s + GetParam().texts[1]}));
}

// Italian and German expect a comma as the decimal separator, American a point.
INSTANTIATE_TEST_SUITE_P(Locales, MyDBGridExportNumbers,
                         testing::Values(TNumberTextCase{"italian", "it_IT", {u"1234567"_s, u"1234,5"_s}},
                                         TNumberTextCase{"german", "de_DE", {u"1234567"_s, u"1234,5"_s}},
                                         TNumberTextCase{"american", "en_US", {u"1234567"_s, u"1234.5"_s}}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(MyDBGridExport, AnotherGridsHandlerExportsThatGrid)
{
    TMyDBGrid other;
    // other has no data source; its handler forwards to Grid.DataExport with other as both
    // arguments, and the 6 cells are Grid's two titles and four values.
    other.OnDataExport = [this](QObject &sender, TMyDBGrid &grid) { Grid.DataExport(sender, grid); };
    other.OnDataExport(other, other);
    EXPECT_EQ(Cells().size(), 6);
}

} // namespace
