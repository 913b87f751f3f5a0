/*
 * Exports a database-bound grid to a spreadsheet workbook through the automation server and checks
 * the workbook by converting it back with Gnumeric's ssconvert. The fixture points the spreadsheet
 * command at a shell script that writes the path it was given to a file. Each test waits for that
 * file to learn which workbook was opened. ReadBack turns a workbook into a TSheet from the CSV
 * lines and from the gzipped Gnumeric XML's cells, column widths and style regions. The tests
 * compare that TSheet with the grid's columns and the data set's fields. SetUp forces the C locale
 * and a dot decimal separator, TearDown restores what the fixture captured, and the locale suite
 * swaps in each case's settings in between.
 */
#include "support/TestSupport.h"

#include "../automation/ScopedEnv.h"
#include "support/FakeNotice.h"
#include "support/TestDatabase.h"

#include "automation/ExcelServer.h"
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/SampleDatabase.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"
#include "platform/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>
#include <stdexcept>

namespace {

using TCellPos = std::pair<int, int>; // row, column from 0

// What Gnumeric read back from a workbook: cell values with their types, column widths, horizontal alignments.
struct TSheet
{
    struct TCell
    {
        int ValueType = 0; // 40 number, 60 text
        QString Text;
    };
    // A rectangle of cells sharing one style, with inclusive bounds taken from a StyleRegion
    // element and the HAlign of the Style element read after it.
    struct TRegion
    {
        int Top, Left, Bottom, Right;
        QString HAlign;
    };
    // Keyed by (row, column) from 0; a cell absent from the XML has no entry, so the tests look
    // cells up with find or at.
    std::map<TCellPos, TCell> Cells;
    // Column number to the Unit attribute of its ColInfo element; a column without one has no
    // entry, and at() on it throws.
    std::map<int, double> WidthPoints;
    std::vector<TRegion> Regions;
    // Non-empty lines of the CSV conversion, the title row first.
    QStringList CsvLines;

    // Returns the alignment of the first region, in document order, that holds the cell, without
    // its prefix: GNM_HALIGN_CENTER gives CENTER. A cell in no region gives an empty string.
    QString HAlignAt(int row, int column) const
    {
        for (const TRegion &r : Regions) {
            if (row >= r.Top && row <= r.Bottom && column >= r.Left && column <= r.Right)
                return r.HAlign.mid(QStringLiteral("GNM_HALIGN_").size());
        }
        return {};
    }
};

// Waits up to 60 seconds. A timeout, crash or non-zero exit records a non-fatal failure carrying
// the standard error and returns an empty array, so the caller goes on with no data instead of
// stopping.
QByteArray Run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

// Reads file with Gnumeric's ssconvert, as CSV and as Gnumeric's own XML.
TSheet ReadBack(const QString &file, const QString &scratch)
{
    TSheet sheet;
    const QString csv = scratch + u"/sheet.csv"_s;
    const QString xml = scratch + u"/sheet.gnumeric"_s;
    // The same workbook is converted twice, to a .csv path for the values and to a .gnumeric path
    // for types, widths and styles.
    Run(QStringLiteral(SSCONVERT), {file, csv});
    Run(QStringLiteral(SSCONVERT), {file, xml});
    // The .gnumeric output is read through gzip -dc, which streams the decompressed XML straight
    // into the reader.
    QXmlStreamReader reader(Run(u"gzip"_s, {u"-dc"_s, xml}));
    while (!reader.atEnd()) {
        // Only start elements are acted on; readElementText below consumes a cell's text up to its
        // end tag.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = reader.attributes();
        // A missing or non-numeric attribute reads as 0.
        const auto number = [&](const char *name) { return attrs.value(QLatin1String(name)).toInt(); };
        if (reader.name() == u"Cell") {
            TSheet::TCell &cell = sheet.Cells[{number("Row"), number("Col")}];
            cell.ValueType = number("ValueType");
            cell.Text = reader.readElementText();
        } else if (reader.name() == u"ColInfo") {
            sheet.WidthPoints[number("No")] = attrs.value(QLatin1String("Unit")).toDouble();
        } else if (reader.name() == u"StyleRegion") {
            // A new region starts with an empty alignment, which the next Style element fills in
            // through back().
            sheet.Regions.push_back({number("startRow"), number("startCol"), number("endRow"), number("endCol"), {}});
        } else if (!sheet.Regions.empty() && reader.name() == u"Style") {
            sheet.Regions.back().HAlign = attrs.value(QLatin1String("HAlign")).toString();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    QFile text(csv);
    // If the CSV conversion failed, the file is not opened and CsvLines stays empty, so the
    // line-count checks fail rather than crash.
    if (text.open(QIODevice::ReadOnly))
        sheet.CsvLines = QString::fromUtf8(text.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return sheet;
}

// The sample database's customers in a grid, exported to the real spreadsheet server, whose workbook goes to
// the program in $TOCSINET_SPREADSHEET: a script that notes the file it was given.
class MyDBGridSheet : public testing::Test
{
protected:
    // Every number reaches the sheet in one known format, whatever the machine's locale. The
    // script the spreadsheet command runs is written next.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QLocale::setDefault(QLocale::c());
        formatSettings().DecimalSeparator = u'.';
        QFile body(Script);
        ASSERT_TRUE(body.open(QIODevice::WriteOnly));
        // The script writes its first argument to a temporary file and then renames it, so the
        // tests' wait on Opened never sees a half-written path.
        body.write(u"#!/bin/sh\nprintf '%s' \"$1\" > \"%1.tmp\" && mv \"%1.tmp\" \"%1\"\n"_s.arg(Opened).toUtf8());
        body.close();
        // Owner-execute is required because the environment variable names the script itself as
        // the program to run.
        ASSERT_TRUE(body.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        CreateSampleDatabase(Connection);
        Customers.SetTableName(u"customers"_s);
        Customers.Open();
        Source.SetDataSet(&Customers);
        Grid.resize(900, 300);
        Grid.SetDataSource(&Source);
    }
    // Puts back the formats and the default locale captured when the fixture was built, undoing
    // SetUp and any locale a test set.
    void TearDown() override
    {
        formatSettings() = m_formats;
        QLocale::setDefault(m_locale);
    }
    // Only .xlsx files in ExportFolder count as exports.
    QStringList Exports() const { return QDir(ExportFolder()).entryList({u"*.xlsx"_s}, QDir::Files); }

    QTemporaryDir m_dir;
    // Copied at construction, before SetUp changes the settings, so TearDown can restore them.
    FormatSettings m_formats = formatSettings();
    // A default-constructed QLocale copies the default locale in force at construction, before
    // SetUp replaces it.
    QLocale m_locale;
    // Relies on m_dir being declared above, since members are initialised in declaration order;
    // the two environment members below rely on these paths the same way.
    const QString Script = m_dir.filePath(u"sheet.sh"_s);
    const QString Opened = m_dir.filePath(u"opened"_s);
    TScopedEnv m_cache{"XDG_CACHE_HOME", QFile::encodeName(m_dir.path())};
    TScopedEnv m_command{"TOCSINET_SPREADSHEET", '"' + QFile::encodeName(Script) + "\" %f"};
    TFakeNotice Notice;
    TTestDatabase Database{TTestEngine::SQLite};
    TConnection Connection{Database.Url()};
    TSqlDataSet Customers{Connection};
    TDataSource Source;
    TMyDBGrid Grid;
};

// The same grid over a table of its own.
class MyDBGridSheetTable : public MyDBGridSheet
{
protected:
    // Creates and fills a table, then points the grid's data source at it instead of Customers.
    // The table name is the third space-separated word of the CREATE statement: "CREATE TABLE
    // amounts (qty ..." gives "amounts". A failing statement records a fatal failure and returns
    // from Show.
    void Show(const QString &create, const QStringList &inserts)
    {
        QSqlQuery query(Connection.Database());
        ASSERT_TRUE(query.exec(create)) << create.toStdString();
        for (const QString &insert : inserts)
            ASSERT_TRUE(query.exec(insert)) << insert.toStdString();
        const QString table = create.section(u' ', 2, 2);
        Table.SetTableName(table);
        Table.Open();
        Source.SetDataSet(&Table);
    }
    // Gives the full path of the single workbook, or an empty string when there are none or
    // several, so an unexpected extra export also fails the checks that use it.
    QString OnlyExport() const
    {
        const QStringList files = Exports();
        return files.size() == 1 ? ExportFolder() + u'/' + files.first() : QString();
    }

    TSqlDataSet Table{Connection};
};

TEST_F(MyDBGridSheet, SampleGridOpensInTheSpreadsheetWithItsTitlesValuesWidthsAndAlignments)
{
    // The grid is passed as both the sender and the grid to export.
    Grid.DataExport(Grid, Grid);
    EXPECT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();

    ASSERT_EQ(Exports().size(), 1);
    const QString file = ExportFolder() + u'/' + Exports().first();
    // The wait gives the script up to 30 seconds to write the path it was opened with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Opened); }, 30000));
    QFile opened(Opened);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), file);

    const TSheet sheet = ReadBack(file, m_dir.path());
    // One CSV line per customer plus the title row.
    EXPECT_EQ(sheet.CsvLines.size(), SampleCustomerCount + 1);
    const int columns = Grid.FieldCount();
    ASSERT_GE(columns, 5);
    // Widths are compared in characters of '0'. A column 80 pixels wide with an 8-pixel zero is 10
    // characters, so (10 * 7 + 5) * 0.75 = 56.25 points is expected, within one point.
    const int zeroWidth = Grid.TextWidth(u"0"_s);
    for (int i = 0; i < columns; ++i) {
        const auto title = sheet.Cells.find({0, i});
        ASSERT_NE(title, sheet.Cells.end()) << i;
        EXPECT_EQ(title->second.Text, Grid.Columns()[i].Title().Caption());
        EXPECT_EQ(sheet.HAlignAt(0, i), u"CENTER"_s) << i;
        const int characters = Grid.Columns()[i].Width() / zeroWidth;
        EXPECT_NEAR(sheet.WidthPoints.at(i), (characters * 7 + 5) * 0.75, 1.0) << i;
        const bool right = Grid.Columns()[i].Alignment() & Qt::AlignRight;
        // Right-aligned grid columns are expected as GENERAL and every other column as LEFT;
        // titles were checked as CENTER above.
        EXPECT_EQ(sheet.HAlignAt(1, i), right ? u"GENERAL"_s : u"LEFT"_s) << i;
    }

    // Every value, from the first record on: numbers as numbers, every other text exactly as the field gives it.
    int numbers = 0;
    Customers.First();
    // Sheet rows follow the data set's order from row 1, below the titles.
    for (int row = 1; !Customers.Eof(); ++row, Customers.Next()) {
        for (int i = 0; i < columns; ++i) {
            const QString expected = Customers.FieldByName(Grid.Columns()[i].FieldName()).AsString();
            const auto cell = sheet.Cells.find({row, i});
            // An empty field may come back either as no cell or as a cell with empty text.
            if (expected.isEmpty()) {
                EXPECT_TRUE(cell == sheet.Cells.end() || cell->second.Text.isEmpty()) << row << ',' << i;
                continue;
            }
            ASSERT_NE(cell, sheet.Cells.end()) << row << ',' << i;
            // Numeric cells are compared as doubles, since the sheet's text for a number need not
            // match the field's string.
            if (cell->second.ValueType == 40) {
                ++numbers;
                EXPECT_DOUBLE_EQ(cell->second.Text.toDouble(), expected.toDouble()) << row << ',' << i;
            } else {
                EXPECT_EQ(cell->second.Text, expected) << row << ',' << i;
            }
        }
    }
    EXPECT_GE(numbers, SampleCustomerCount) << "the key column at least holds numbers";
    EXPECT_EQ(sheet.Cells.at({1, 0}).ValueType, 40);
}

TEST_F(MyDBGridSheet, FailedExportWritesAndOpensNothing)
{
    // Throwing when the export reaches row 50 aborts it. The checks then expect no workbook in the
    // folder, no opened path and a single error carrying the exception's text.
    Grid.OnCellExport = [](QObject &, TAutoVariant, int &, int &row, QString &, QString &) {
        if (row == 50)
            throw std::runtime_error("stop");
    };
    Grid.DataExport(Grid, Grid);
    EXPECT_TRUE(Exports().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Opened));
    ASSERT_EQ(Notice.Errors.size(), 1);
    EXPECT_THAT(Notice.Errors[0].toStdString(), testing::HasSubstr("stop"));
}

// name labels the instantiated test, and locale is the QLocale name applied for that case.
struct TLocaleCase
{
    const char *name;
    const char *locale;
    friend void PrintTo(const TLocaleCase &c, std::ostream *os) { *os << c.name; }
};

class MyDBGridSheetLocale : public MyDBGridSheetTable, public testing::WithParamInterface<TLocaleCase>
{
};

// In every locale a numeric column is numbers in the sheet, with the values the fields hold: not the locale's
// text read as another number ("1.234" as 1.234) nor half of it left as text ("1,234").
TEST_P(MyDBGridSheetLocale, NumericColumnsAreTheFieldsNumbers)
{
    // Both the default locale and the format settings follow the case, overriding SetUp's C
    // settings until TearDown restores them.
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    QLocale::setDefault(locale);
    formatSettings() = FormatSettings::FromLocale(locale);
    // Thousands-sized integers and fractions would change if a locale's grouping or decimal
    // separator were misread. The '007' code checks that numeric-looking text stays text.
    Show(u"CREATE TABLE amounts (qty INTEGER, price REAL, code VARCHAR(8))"_s,
         {u"INSERT INTO amounts VALUES (1234, 1234.5, '007')"_s, u"INSERT INTO amounts VALUES (999, -0.25, 'x')"_s,
          u"INSERT INTO amounts VALUES (1234567, 0.1, 'y')"_s});
    Grid.DataExport(Grid, Grid);
    ASSERT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();
    const TSheet sheet = ReadBack(OnlyExport(), m_dir.path());
    const std::vector<std::pair<double, double>> expected{{1234, 1234.5}, {999, -0.25}, {1234567, 0.1}};
    for (int row = 1; row <= 3; ++row) {
        // Only qty and price, the first two columns, are expected as numbers.
        for (int column = 0; column < 2; ++column) {
            const TSheet::TCell &cell = sheet.Cells.at({row, column});
            EXPECT_EQ(cell.ValueType, 40) << row << ',' << column << ' ' << cell.Text.toStdString();
            const auto &[qty, price] = expected[std::size_t(row - 1)];
            EXPECT_DOUBLE_EQ(cell.Text.toDouble(), column == 0 ? qty : price) << row << ',' << column;
        }
    }
    EXPECT_EQ(sheet.Cells.at({1, 2}).Text, u"007"_s); // a code stays as it was written
}

INSTANTIATE_TEST_SUITE_P(Locales, MyDBGridSheetLocale,
                         testing::Values(TLocaleCase{"italian", "it_IT"}, TLocaleCase{"german", "de_DE"},
                                         TLocaleCase{"american", "en_US"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(MyDBGridSheetTable, WorkbookOpensWhenTheExportReturnsThoughAHandlerKeepsTheApplication)
{
    Show(u"CREATE TABLE people (name VARCHAR(20))"_s, {u"INSERT INTO people VALUES ('Rossi')"_s});
    TAutoVariant kept;
    // The handler keeps a copy of the application variant it is given, so a reference to it
    // outlives DataExport.
    Grid.OnCellExport = [&](QObject &, TAutoVariant excel, int &, int &, QString &, QString &) { kept = excel; };
    Grid.DataExport(Grid, Grid);
    EXPECT_FALSE(kept.IsEmpty());
    ASSERT_FALSE(OnlyExport().isEmpty()) << "written before the handler's copy is released";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Opened); }, 30000));

    // A later export through the same kept application is a workbook of its own.
    QFile::remove(Opened);
    Grid.DataExport(Grid, Grid);
    // The second export adds a workbook of its own beside the first.
    EXPECT_EQ(Exports().size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Opened); }, 30000));
    EXPECT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();
}

TEST_F(MyDBGridSheetTable, AClickOnTheMarkerExportsWithTheGridsOwnHandler)
{
    Show(u"CREATE TABLE people (name VARCHAR(20), city VARCHAR(20))"_s,
         {u"INSERT INTO people VALUES ('Rossi', 'Roma')"_s});
    Grid.SetCanExport(true);
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    // The point (3, 3) lies on the corner marker; the fixture sets no OnDataExport, so the click
    // runs the grid's own export.
    QTest::mouseClick(&Grid, Qt::LeftButton, Qt::NoModifier, {3, 3});
    ASSERT_FALSE(OnlyExport().isEmpty());
    EXPECT_EQ(ReadBack(OnlyExport(), m_dir.path()).CsvLines, (QStringList{u"name,city"_s, u"Rossi,Roma"_s}));
}

TEST_F(MyDBGridSheetTable, ColumnsPastZAndCentredColumnsReachTheirSheetColumns)
{
    // 28 columns reach past Z to sheet columns 26 and 27, which are AA and AB.
    constexpr int Columns = 28;
    QStringList names, values;
    for (int i = 0; i < Columns; ++i) {
        names << u"c%1 VARCHAR(8)"_s.arg(i);
        values << u"'v%1'"_s.arg(i);
    }
    Show(u"CREATE TABLE wide (%1)"_s.arg(names.join(u", "_s)),
         {u"INSERT INTO wide VALUES (%1)"_s.arg(values.join(u','))});
    // Only the last column is centred, so the check on column 26 shows that the alignment stays in
    // its own sheet column.
    Grid.Columns()[27].SetAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Grid.DataExport(Grid, Grid);
    ASSERT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();
    const TSheet sheet = ReadBack(OnlyExport(), m_dir.path());
    ASSERT_EQ(sheet.CsvLines.size(), 2);
    EXPECT_EQ(sheet.CsvLines[1].split(u',').size(), Columns);
    EXPECT_EQ(sheet.Cells.at({1, 26}).Text, u"v26"_s); // AA
    EXPECT_EQ(sheet.Cells.at({1, 27}).Text, u"v27"_s); // AB
    EXPECT_EQ(sheet.HAlignAt(1, 27), u"CENTER"_s);
    EXPECT_EQ(sheet.HAlignAt(1, 26), u"LEFT"_s);
}

} // namespace
