/*
 * Drives the Excel automation server through its dispatch interface, as a grid export would, and
 * checks the workbook it delivers by reading it back with Gnumeric's ssconvert and with
 * LibreOffice. Each test builds an application with NewApp over a fake launcher and a fake notice
 * sink. It puts titles, widths, alignments, borders and values through Range objects, then calls
 * DeliverWorkbooks. The tests then check the fixture's export folder, the launcher's recorded
 * starts and the notice's errors. ReadBack turns a delivered file into CSV text plus a TSheetDump
 * of cell types, column widths and style regions. Other tests cover refused calls, quitting,
 * removal of old exports, descriptor counts and the streaming of long sheets.
 */
#include "support/TestSupport.h"

#include "ScopedEnv.h"
#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/ExcelServer.h"
#include "platform/FormatSettings.h"
#include "support/FakeLauncher.h"
#include "support/FakeNotice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>
#include <map>
#include <utility>

namespace {

using TCellPos = std::pair<int, int>; // row, column from 0

// What Gnumeric read from a workbook: cells with their value types, column widths and the styles of regions.
struct TSheetDump
{
    // One cell as Gnumeric stored it; Text is the element's text content as read from the XML.
    struct TCell
    {
        int ValueType = 0; // 40 number, 60 text, 20 boolean
        QString Text;
    };
    struct TRegion
    {
        // Inclusive bounds, rows and columns counted from 0 like TCellPos.
        int Top, Left, Bottom, Right;
        // Gnumeric's full alignment name, still carrying its GNM_HALIGN_ prefix, which HAlignAt
        // strips.
        QString HAlign;
        QStringList Borders; // "Left", "Top", ... with a line
    };
    // Keyed by (row, column); reading a missing key through operator[] inserts a default cell with
    // ValueType 0.
    std::map<TCellPos, TCell> Cells;
    // Column number mapped to the ColInfo Unit attribute, compared in points against PointsOf.
    std::map<int, double> WidthPoints;
    // Only columns that have a ColInfo element appear; operator[] on any other column yields
    // false.
    std::map<int, bool> Hidden;
    std::vector<TRegion> Regions;

    // Returns the first region, in document order, whose inclusive rectangle holds the cell, or
    // null when none does; a later overlapping region is never consulted.
    const TRegion *StyleAt(int row, int column) const
    {
        for (const TRegion &region : Regions) {
            if (row >= region.Top && row <= region.Bottom && column >= region.Left && column <= region.Right)
                return &region;
        }
        return nullptr;
    }
    QString HAlignAt(int row, int column) const
    {
        const TRegion *region = StyleAt(row, column);
        // Example: "GNM_HALIGN_CENTER" becomes "CENTER"; a cell outside every region gives an
        // empty string.
        return region ? region->HAlign.mid(QStringLiteral("GNM_HALIGN_").size()) : QString();
    }
    QStringList BordersAt(int row, int column) const
    {
        const TRegion *region = StyleAt(row, column);
        return region ? region->Borders : QStringList();
    }
};

// Runs a program to completion and returns its standard output. A timeout after 60 seconds, a
// crash or a nonzero exit records a test failure with the standard error and returns an empty
// array, so callers carry on with empty input instead of stopping.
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

// Converts file with Gnumeric's ssconvert to CSV (returned) and to its own XML (read into dump).
QString ReadBack(const QString &file, const QString &scratch, TSheetDump &dump)
{
    const QString csv = scratch + u"/sheet.csv"_s;
    const QString xml = scratch + u"/sheet.gnumeric"_s;
    // Two conversions of the same file; ssconvert takes each output format from the extension of
    // the target name.
    Run(QStringLiteral(SSCONVERT), {file, csv});
    Run(QStringLiteral(SSCONVERT), {file, xml});
    // The .gnumeric file is gzip-compressed, so it is unpacked to standard output before parsing.
    QXmlStreamReader reader(Run(u"gzip"_s, {u"-dc"_s, xml}));
    // Points at the StyleRegion being read, so the Style and border elements that follow it are
    // credited to it; it stays null until the first region.
    TSheetDump::TRegion *region = nullptr;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = reader.attributes();
        const auto number = [&](const char *name) { return attrs.value(QLatin1String(name)).toInt(); };
        const QStringView name = reader.name();
        if (name == u"Cell") {
            const TCellPos pos{number("Row"), number("Col")};
            // operator[] creates the entry on first sight; readElementText consumes the cell's end
            // tag, so no child of Cell reaches the loop.
            dump.Cells[pos].ValueType = number("ValueType");
            dump.Cells[pos].Text = reader.readElementText();
        } else if (name == u"ColInfo") {
            // Width and hidden flag share the column number taken from No.
            dump.WidthPoints[number("No")] = attrs.value(QLatin1String("Unit")).toDouble();
            dump.Hidden[number("No")] = number("Hidden") == 1;
        } else if (name == u"StyleRegion") {
            dump.Regions.push_back(
                {number("startRow"), number("startCol"), number("endRow"), number("endCol"), {}, {}});
            // Taken right after push_back, so the pointer is valid even if the vector reallocated;
            // earlier pointers are never used again.
            region = &dump.Regions.back();
        } else if (region && name == u"Style") {
            region->HAlign = attrs.value(QLatin1String("HAlign")).toString();
        } else if (region && (name == u"Left" || name == u"Right" || name == u"Top" || name == u"Bottom") &&
                   number("Style") != 0) {
            region->Borders << name.toString();
        }
    }
    // A failed Run gives empty input, which the reader reports as an error here.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    QFile text(csv);
    // Empty text when the CSV was not produced.
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

// Converts file with LibreOffice to UTF-8 CSV; a private profile keeps it from meeting any other instance.
QString ReadWithLibreOffice(const QString &file, const QString &scratch)
{
    const QString out = scratch + u"/lo"_s;
    // The filter options string is passed through unchanged; the output lands in out under the
    // input's base name, which the next line opens.
    Run(QStringLiteral(SOFFICE),
        {u"-env:UserInstallation=file://"_s + scratch + u"/lo-profile"_s, u"--headless"_s, u"--convert-to"_s,
         u"csv:Text - txt - csv (StarCalc):44,34,76,1"_s, u"--outdir"_s, out, file});
    // completeBaseName drops only the last suffix, so "export-x.xlsx" is read as "export-x.csv".
    QFile text(out + u'/' + QFileInfo(file).completeBaseName() + u".csv"_s);
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

int OpenDescriptors()
{
    // Counts the entries of /proc/self/fd, this process's open descriptors on Linux; tests compare
    // two counts rather than an absolute value.
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// The width in points that a spreadsheet gives a column of so many characters of the default font.
double PointsOf(int characters)
{
    // Example: 12 characters give (84 + 5) × 0.75 = 66.75 points; the tests allow one point either
    // way.
    return (characters * 7 + 5) * 0.75;
}

class ExcelServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below lives in this directory, so a failed creation stops the test.
        ASSERT_TRUE(m_dir.isValid());
        // The fake launcher resolves "libreoffice" to this path; tests that want no program clear
        // the map.
        m_launcher.Programs[u"libreoffice"_s] = u"/usr/bin/libreoffice"_s;
        formatSettings().DecimalSeparator = u','; // the user's locale writes decimal commas
    }
    // Restores the settings captured when the fixture was built, before SetUp changed the decimal
    // separator, so the next test starts from the original locale.
    void TearDown() override { formatSettings() = m_formats; }

    TAutoVariant NewApp(const QString &folder = {})
    {
        // An empty folder means the fixture's exports folder; the application gets the fixture's
        // fake launcher and notice, which outlive it.
        return TAutoVariant(NewExcelApplication({folder.isEmpty() ? Folder() : folder, &m_launcher, &m_notice}));
    }
    // Starts absent; tests see it only after the server created it or after making it themselves.
    QString Folder() const { return m_dir.filePath(u"exports"_s); }
    QStringList Exports() const
    {
        // Full paths of .xlsx files only; hidden files and other extensions are not listed.
        QStringList files;
        for (const QString &name : QDir(Folder()).entryList({u"*.xlsx"_s}, QDir::Files))
            files << Folder() + u'/' + name;
        return files;
    }

    QTemporaryDir m_dir;
    TFakeNotice m_notice;
    TFakeLauncher m_launcher;
    // Initialised at construction, before SetUp runs, so it holds the settings as they were.
    FormatSettings m_formats = formatSettings();
    // Sets TOCSINET_SPREADSHEET to an empty value for the test's duration; the environment test
    // nests its own TScopedEnv over it.
    TScopedEnv m_command{"TOCSINET_SPREADSHEET", QByteArray()};
};

struct TColumnCase
{
    // Text for the title cell in row 1.
    QString Title;
    // Width goes to ColumnWidth in characters, 0 hiding the column; Align goes to
    // HorizontalAlignment as is, and the first test reads 1 back as GENERAL, 2 as LEFT, 3 as
    // CENTER and 4 as RIGHT.
    std::int32_t Width, Align;
};

// The calls of a grid export: titles centred and framed, column widths and alignments, then the records; the
// records go in from the last cell back, as a cell handler may redirect them anywhere.
void ExportSample(const TAutoVariant &app, const std::vector<TColumnCase> &columns,
                  const std::vector<QStringList> &records)
{
    // The opening calls of an exporter; the ActiveSheet value is fetched and dropped.
    app.Put(u"Visible"_s, true);
    app.Get(u"Workbooks"_s).Call(u"Add"_s);
    app.Get(u"ActiveWorkbook"_s).Get(u"ActiveSheet"_s);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Letters come from 'A' + i, so the helper covers at most 26 columns.
        const QString c = QChar(u'A' + int(i));
        // For the third column whole is "C:C" and title is "C1:C1".
        const QString whole = c + u':' + c, title = c + u"1:"_s + c + u'1';
        app.Get(u"Range"_s, {whole}).Put(u"ColumnWidth"_s, columns[i].Width);
        app.Get(u"Range"_s, {whole}).Put(u"HorizontalAlignment"_s, columns[i].Align);
        // Set after the whole column's alignment, so 3 replaces it in row 1 only.
        app.Get(u"Range"_s, {title}).Put(u"HorizontalAlignment"_s, std::int32_t(3));
        app.Get(u"Range"_s, {title}).Put(u"Value"_s, columns[i].Title);
        // Border indices 1 to 4 each get LineStyle 1; the first test reads back Left, Right, Top
        // and Bottom on every title.
        for (std::int32_t k = 1; k <= 4; ++k)
            app.Get(u"Range"_s, {title}).Get(u"Borders"_s, {k}).Put(u"LineStyle"_s, std::int32_t(1));
    }
    for (int r = int(records.size()) - 1; r >= 0; --r) {
        for (int i = int(columns.size()) - 1; i >= 0; --i) {
            // Records start in row 2 under the titles: r = 1, i = 1 writes B3. Each record needs
            // at least as many entries as there are columns.
            const QString cell = QChar(u'A' + i) + QString::number(r + 2);
            app.Get(u"Range"_s, {cell + u':' + cell}).Put(u"Value"_s, records[r][i]);
        }
    }
}

TEST_F(ExcelServerTest, WritesAWorkbookThatAnotherSpreadsheetReadsBack)
{
    {
        // The inner scope destroys the application before the folder, launcher and notice are
        // checked.
        const TAutoVariant app = NewApp();
        // Widths 12, 8, 9, 0 and 7; column D with width 0 is the hidden one.
        ExportSample(
            app,
            {{u"Nome"_s, 12, 2}, {u"Codice"_s, 8, 3}, {u"Importo"_s, 9, 1}, {u"Nascosta"_s, 0, 2}, {u"Destra"_s, 7, 4}},
            {{u"Rossi"_s, u"00123"_s, u"1,5"_s, u"x"_s, u"1.5"_s},
             {u"Müller Ž €"_s, u"7"_s, u"-2"_s, u"y"_s, u"-0"_s}});
        EXPECT_TRUE(Exports().isEmpty()); // nothing before the delivery
        DeliverWorkbooks(app);
    }
    ASSERT_EQ(Exports().size(), 1);
    const QString file = Exports().first();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(u"export-"_s));
    ASSERT_EQ(m_launcher.Started.size(), 1u);
    // The launcher is asked to run LibreOffice with --calc and -n, the file last.
    EXPECT_EQ(m_launcher.Started[0], (TFakeLauncher::TStart{u"/usr/bin/libreoffice"_s, {u"--calc"_s, u"-n"_s, file}}));
    EXPECT_TRUE(m_notice.Errors.isEmpty()) << m_notice.Errors.join(u'\n').toStdString();

    TSheetDump dump;
    const QString csv = ReadBack(file, m_dir.path(), dump);
    // With the comma locale "1,5" becomes the number 1.5, written back with a point; "1.5" stays
    // as typed; "-0" becomes the number 0; the second name comes back quoted.
    EXPECT_EQ(csv, u"Nome,Codice,Importo,Nascosta,Destra\n"
                   u"Rossi,00123,1.5,x,1.5\n"
                   u"\"Müller Ž €\",7,-2,y,0\n"_s);
    // Numbers where the user's locale reads one; the code with its leading zero and the point decimal stay text.
    const std::map<TCellPos, int> types{{{1, 0}, 60}, {{1, 1}, 60}, {{1, 2}, 40}, {{1, 4}, 60},
                                        {{2, 1}, 40}, {{2, 2}, 40}, {{2, 4}, 40}, {{0, 2}, 60}};
    // (0, 2) is the title "Importo", text in the title row.
    for (const auto &[pos, type] : types)
        EXPECT_EQ(dump.Cells[pos].ValueType, type) << "row " << pos.first << " column " << pos.second;

    // PointsOf(12) is 66.75, matched within one point.
    EXPECT_NEAR(dump.WidthPoints[0], PointsOf(12), 1.0);
    EXPECT_NEAR(dump.WidthPoints[1], PointsOf(8), 1.0);
    EXPECT_NEAR(dump.WidthPoints[2], PointsOf(9), 1.0);
    EXPECT_TRUE(dump.Hidden[3]); // a column the grid does not show
    EXPECT_FALSE(dump.Hidden[0]);

    // All five title cells, the hidden column's included, are centred and framed on every side.
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(dump.HAlignAt(0, column), u"CENTER"_s) << column;
        QStringList borders = dump.BordersAt(0, column);
        // Sorted so the check does not depend on the order of the border elements in the XML.
        borders.sort();
        EXPECT_EQ(borders, QStringList({u"Bottom"_s, u"Left"_s, u"Right"_s, u"Top"_s})) << column;
    }
    // Body cells keep their column's alignment: code 2 in column A, 3 in B, 1 in C, 4 in E.
    EXPECT_EQ(dump.HAlignAt(1, 0), u"LEFT"_s);
    EXPECT_EQ(dump.HAlignAt(2, 1), u"CENTER"_s);
    EXPECT_EQ(dump.HAlignAt(2, 2), u"GENERAL"_s);
    EXPECT_EQ(dump.HAlignAt(1, 4), u"RIGHT"_s);
    EXPECT_TRUE(dump.BordersAt(1, 0).isEmpty()); // only the titles are framed
}

TEST_F(ExcelServerTest, QuitDropsTheWorkbookAndStopsAnswering)
{
    {
        const TAutoVariant app = NewApp();
        ExportSample(app, {{u"Nome"_s, 10, 2}}, {{u"Rossi"_s}});
        // The range is kept alive across Quit so a call on an object handed out before quitting
        // can be tried.
        const TAutoVariant range = app.Get(u"Range"_s, {u"A2:A2"_s});
        app.Call(u"Quit"_s);
        // Three outcomes: the put succeeds, the server refuses as a running one would with
        // EOleException, or it reports NotRunning through EOleSysError; only the last passes.
        try {
            range.Put(u"Value"_s, u"late"_s);
            ADD_FAILURE() << "a range answered after quit";
        } catch (const EOleException &) {
            ADD_FAILURE() << "a quit server refusing as if running";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), TAutoError::NotRunning);
        }
    }
    // Passes whether the folder was never created or exists with no export in it.
    EXPECT_FALSE(QFileInfo::exists(Folder()) && !Exports().isEmpty());
    EXPECT_TRUE(m_launcher.Started.empty());
    EXPECT_TRUE(m_launcher.DesktopOpened.isEmpty());
    EXPECT_TRUE(m_notice.Errors.isEmpty());
}

TEST_F(ExcelServerTest, ClosingAWorkbookDropsOnlyThatOne)
{
    {
        const TAutoVariant app = NewApp();
        const TAutoVariant books = app.Get(u"Workbooks"_s);
        // users plays a workbook the user already had open; Range writes go to the most recently
        // added, active workbook.
        const TAutoVariant users = books.Call(u"Add"_s);
        app.Get(u"Range"_s, {u"A1"_s}).Put(u"Value"_s, u"the user's own"_s);
        const TAutoVariant ours = books.Call(u"Add"_s);
        app.Get(u"Range"_s, {u"A1"_s}).Put(u"Value"_s, u"ours"_s);
        EXPECT_EQ(books.Get(u"Count"_s), TAutoVariant(std::int32_t(2)));
        // Closes the second workbook with false as its one argument; the count drops from 2 to 1.
        ours.Call(u"Close"_s, {false});
        EXPECT_EQ(books.Get(u"Count"_s), TAutoVariant(std::int32_t(1)));
        app.Get(u"Range"_s, {u"B1"_s}).Put(u"Value"_s, std::int32_t(5)); // the remaining one is active again
        DeliverWorkbooks(app);
    }
    ASSERT_EQ(Exports().size(), 1);
    TSheetDump dump;
    // Only the remaining workbook is exported, "the user's own" in A1 and 5 in B1; "ours" appears
    // nowhere.
    EXPECT_EQ(ReadBack(Exports().first(), m_dir.path(), dump), u"\"the user's own\",5\n"_s);
}

TEST_F(ExcelServerTest, RefusesWhatItDoesNotImplementWithItsOwnError)
{
    const TAutoVariant app = NewApp();
    // Each entry names a call the server must refuse with EOleException, labelled through
    // SCOPED_TRACE. The limits probed sit one past the edge: column XFE after XFD, row 1048577
    // after 1048576, 32768 characters after 32767, width 256 after 255.
    const std::vector<std::pair<const char *, std::function<void()>>> calls{
        {"range_before_any_workbook", [&] { app.Get(u"Range"_s, {u"A1"_s}); }},
        {"unknown_application_member", [&] { app.Get(u"Worksheets"_s); }},
        {"get_of_a_put_only_property", [&] { app.Get(u"Workbooks"_s).Call(u"Add"_s).Put(u"ActiveSheet"_s, true); }},
        {"method_arguments", [&] { app.Get(u"Workbooks"_s).Call(u"Add"_s, {u"template.xltx"_s}); }},
        {"row_zero", [&] { app.Get(u"Range"_s, {u"A0"_s}); }},
        {"past_last_column", [&] { app.Get(u"Range"_s, {u"XFE1"_s}); }},
        {"past_last_row", [&] { app.Get(u"Range"_s, {u"A1048577"_s}); }},
        {"mixed_column_and_cell", [&] { app.Get(u"Range"_s, {u"A:B2"_s}); }},
        {"range_of_garbage", [&] { app.Get(u"Range"_s, {u"1A"_s}); }},
        {"range_of_integer_type", [&] { app.Get(u"Range"_s, {app}); }},
        {"value_on_whole_column", [&] { app.Get(u"Range"_s, {u"A:A"_s}).Put(u"Value"_s, u"x"_s); }},
        {"object_as_value", [&] { app.Get(u"Range"_s, {u"A1"_s}).Put(u"Value"_s, app); }},
        {"text_too_long_for_a_cell", [&] { app.Get(u"Range"_s, {u"A1"_s}).Put(u"Value"_s, QString(32768, u'x')); }},
        {"width_negative", [&] { app.Get(u"Range"_s, {u"A:A"_s}).Put(u"ColumnWidth"_s, std::int32_t(-1)); }},
        {"width_too_wide", [&] { app.Get(u"Range"_s, {u"A:A"_s}).Put(u"ColumnWidth"_s, std::int32_t(256)); }},
        {"width_as_word", [&] { app.Get(u"Range"_s, {u"A:A"_s}).Put(u"ColumnWidth"_s, u"wide"_s); }},
        {"unknown_alignment", [&] { app.Get(u"Range"_s, {u"A:A"_s}).Put(u"HorizontalAlignment"_s, std::int32_t(9)); }},
        {"unknown_border", [&] { app.Get(u"Range"_s, {u"A1"_s}).Get(u"Borders"_s, {std::int32_t(5)}); }},
        {"unknown_line_style",
         [&] {
             // Border index 1 is valid, so only the line style 99 is at fault.
             app.Get(u"Range"_s, {u"A1"_s}).Get(u"Borders"_s, {std::int32_t(1)}).Put(u"LineStyle"_s, std::int32_t(99));
         }},
        {"unknown_range_member", [&] { app.Get(u"Range"_s, {u"A1"_s}).Call(u"Select"_s); }},
    };
    // Only the first case runs without a workbook; every later one needs a workbook so that its
    // own fault is what gets refused.
    bool workbookAdded = false;
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        // EXPECT_THROW lets the loop go on after a case that does not throw, so every case is
        // reported.
        EXPECT_THROW(call(), EOleException);
        if (!workbookAdded) { // the first case needs the application without a workbook
            app.Get(u"Workbooks"_s).Call(u"Add"_s);
            workbookAdded = true;
        }
    }
    app.Call(u"Quit"_s);
}

TEST_F(ExcelServerTest, NamesTheFileInTheErrorBoxWhenNothingCanOpenIt)
{
    // With no program known and desktop opening failing, nothing can open the file.
    m_launcher.Programs.clear();
    m_launcher.DesktopWorks = false;
    {
        const TAutoVariant app = NewApp();
        ExportSample(app, {{u"Nome"_s, 10, 2}}, {{u"Rossi"_s}});
        DeliverWorkbooks(app);
    }
    ASSERT_EQ(Exports().size(), 1);
    // Desktop opening is still tried once, with the file's path.
    EXPECT_EQ(m_launcher.DesktopOpened, Exports());
    ASSERT_EQ(m_notice.Errors.size(), 1);
    // The single error carries the file's full path.
    EXPECT_THAT(m_notice.Errors[0].toStdString(), testing::HasSubstr(Exports().first().toStdString()));
}

TEST_F(ExcelServerTest, ReportsAnExportThatCannotBeWritten)
{
    // A regular file stands where the export folder's parent should be, so creating
    // blocker/exports fails.
    QFile blocker(m_dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    {
        const TAutoVariant app = NewApp(blocker.fileName() + u"/exports"_s);
        ExportSample(app, {{u"Nome"_s, 10, 2}}, {{u"Rossi"_s}});
        DeliverWorkbooks(app);
    }
    ASSERT_EQ(m_notice.Errors.size(), 1);
    // The blocker's path is a prefix of the export folder's path, so an error naming either
    // passes.
    EXPECT_THAT(m_notice.Errors[0].toStdString(), testing::HasSubstr(blocker.fileName().toStdString()));
    // Nothing written, nothing launched.
    EXPECT_TRUE(m_launcher.Started.empty());
}

TEST_F(ExcelServerTest, RemovesItsExportsOlderThanSevenDays)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QDateTime now = QDateTime::currentDateTime();
    // Ages in days: 8 is past the seven-day limit, 6 within it, and notes.xlsx at 30 days is
    // spared by its name.
    const std::vector<std::pair<QString, int>> files{
        {u"export-20200101-000000.xlsx"_s, 8}, {u"export-20200102-000000.xlsx"_s, 6}, {u"notes.xlsx"_s, 30}};
    for (const auto &[name, days] : files) {
        QFile file(Folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The time is set through the open handle, before the permissions drop to read-only.
        ASSERT_TRUE(file.setFileTime(now.addDays(-days), QFileDevice::FileModificationTime));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner)); // as exports are written
    }
    {
        const TAutoVariant app = NewApp();
        // No records: the export holds only the title row.
        ExportSample(app, {{u"Nome"_s, 10, 2}}, {});
        DeliverWorkbooks(app);
    }
    const QStringList left = QDir(Folder()).entryList(QDir::Files);
    EXPECT_FALSE(left.contains(u"export-20200101-000000.xlsx"_s));
    EXPECT_TRUE(left.contains(u"export-20200102-000000.xlsx"_s));
    EXPECT_TRUE(left.contains(u"notes.xlsx"_s)); // not one of ours
    // Three files: the six-day export, notes.xlsx and the new export.
    EXPECT_EQ(left.size(), 3);                   // the new export in place of the old one
}

TEST_F(ExcelServerTest, OpensTheFileWithTheProgramNamedInTheEnvironment)
{
    // The space in the name checks that the quoted program path in the command survives splitting.
    const QString script = m_dir.filePath(u"open sheet.sh"_s);
    const QString marker = m_dir.filePath(u"opened.txt"_s);
    QFile body(script);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    // The script writes its first two arguments as "first|second" to a .tmp file and renames it,
    // so the marker appears only once complete and the wait below never reads half a file.
    body.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"%1.tmp\" && mv \"%1.tmp\" \"%1\"\n")
                   .arg(marker)
                   .toUtf8());
    body.close();
    ASSERT_TRUE(body.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The expected marker shows %f standing for the exported file's path, after --new.
    TScopedEnv command("TOCSINET_SPREADSHEET", '"' + QFile::encodeName(script) + "\" --new %f");
    // The folder and the launcher that the application gets when nobody chooses them.
    TScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(m_dir.path()));
    // Folder() is <dir>/exports, so the replace yields <dir>/tocsinet/exports, the default under
    // this cache home.
    ASSERT_EQ(ExportFolder(), Folder().replace(u"/exports"_s, u"/tocsinet/exports"_s));
    {
        // No fake launcher, so the command from the environment is what runs.
        const TAutoVariant app(NewExcelApplication({{}, nullptr, &m_notice}));
        ExportSample(app, {{u"Nome"_s, 10, 2}}, {{u"Rossi"_s}});
        DeliverWorkbooks(app);
    }
    const QStringList files = QDir(ExportFolder()).entryList({u"*.xlsx"_s});
    ASSERT_EQ(files.size(), 1);
    // The script runs as its own process, so the test polls up to 30 seconds for the marker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 30000));
    QFile opened(marker);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // "--new|" followed by the export's full path.
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), u"--new|"_s + ExportFolder() + u'/' + files.first());
    EXPECT_TRUE(m_notice.Errors.isEmpty());
}

// One CSV line per cell, without the quotes a reader may put around a text.
QStringList CsvCells(const QString &csv)
{
    // Empty lines, such as the one after the final newline, are dropped.
    QStringList cells = csv.split(u'\n', Qt::SkipEmptyParts);
    for (QString &cell : cells) {
        // Only a line both starting and ending with a quote is unwrapped, doubled quotes undone:
        // "a""b" in quotes reads as a"b. Commas are not split, since each line holds one cell.
        if (cell.size() >= 2 && cell.startsWith(u'"') && cell.endsWith(u'"'))
            cell = cell.mid(1, cell.size() - 2).replace(u"\"\""_s, u"\""_s);
    }
    return cells;
}

TEST_F(ExcelServerTest, TextsReadBackExactlyAsTheyWerePut)
{
    struct TText
    {
        // put goes into the cell; shown is what the readers must return.
        QString put, shown;
        bool literalEscape = false; // Gnumeric does not decode the format's escapes at all, so it cannot tell
    };
    // "before" and "after" frame the list, so a lost or shifted row shows as a mismatch at either
    // end.
    const std::vector<TText> texts{
        {u"before"_s, u"before"_s},
        {u"a"_s + QChar(0xFFFF) + u"b"_s, u"a\uFFFDb"_s}, // no XML document may hold these: shown replaced
        {u"c"_s + QChar(0xFFFE) + u"d"_s, u"c\uFFFDd"_s},
        {QString(QChar(0xD800)) + u"lone"_s, u"\uFFFDlone"_s},
        {QStringLiteral("nul") + QChar(0) + u"after"_s, u"nul\uFFFDafter"_s}, // never cut at the NUL
        {u"_x0041_"_s, u"_x0041_"_s, true}, // the format's own escape, as a literal text
        {u"_x005F_x0041_"_s, u"_x005F_x0041_"_s, true},
        {u"\U0001F600 ok"_s, u"\U0001F600 ok"_s},
        {u"after"_s, u"after"_s},
    };
    {
        const TAutoVariant app = NewApp();
        app.Get(u"Workbooks"_s).Call(u"Add"_s);
        // i + 1 makes rows A1 to A9.
        for (std::size_t i = 0; i < texts.size(); ++i) // each text alone in its row: one CSV line per cell
            app.Get(u"Range"_s, {u"A%1"_s.arg(i + 1)}).Put(u"Value"_s, texts[i].put);
        DeliverWorkbooks(app);
    }
    ASSERT_EQ(Exports().size(), 1);
    ASSERT_TRUE(m_notice.Errors.isEmpty()) << m_notice.Errors.join(u'\n').toStdString();
    // Both readers parse the same file; LibreOffice is checked on every row, Gnumeric on every row
    // but the literal escapes.
    const QStringList byLibreOffice = CsvCells(ReadWithLibreOffice(Exports().first(), m_dir.path()));
    TSheetDump dump;
    const QStringList byGnumeric = CsvCells(ReadBack(Exports().first(), m_dir.path(), dump));
    // A count other than nine means rows were lost or split.
    ASSERT_EQ(byLibreOffice.size(), qsizetype(texts.size())) << "the sheet is whole";
    ASSERT_EQ(byGnumeric.size(), qsizetype(texts.size())) << "the sheet is whole";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(byLibreOffice[qsizetype(i)], texts[i].shown) << "LibreOffice, row " << i + 1;
        if (!texts[i].literalEscape) {
            EXPECT_EQ(byGnumeric[qsizetype(i)], texts[i].shown) << "Gnumeric, row " << i + 1;
        }
    }
}

TEST_F(ExcelServerTest, NothingAnExportOpensOutlivesIt)
{
    // An export of a grid without columns writes no cell at all.
    const auto exportOnce = [&](int rows) {
        const TAutoVariant app = NewApp();
        // With rows = 0 the records are empty too, so that export writes nothing past the empty
        // column list.
        std::vector<QStringList> records(std::size_t(rows), QStringList{u"Rossi"_s, u"7"_s});
        ExportSample(app,
                     rows == 0 ? std::vector<TColumnCase>{}
                               : std::vector<TColumnCase>{{u"Nome"_s, 10, 2}, {u"Codice"_s, 8, 3}},
                     records);
        DeliverWorkbooks(app);
    };
    // One export before counting, so descriptors held for the process's life are in the baseline.
    exportOnce(1); // the first export loads what stays loaded anyway
    const int before = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        exportOnce(0);
        // 100 more exports, alternating between an empty grid and three records.
        exportOnce(3);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // One plus 100 exports, each under its own name.
    EXPECT_EQ(Exports().size(), 101);
    EXPECT_TRUE(m_notice.Errors.isEmpty());
}

TEST_F(ExcelServerTest, ALongSheetStreamsToItsFileInRowOrder)
{
    // 20000 rows of five cells are 100000 cells.
    constexpr int Rows = 20000; // past the cells a book holds before it streams
    const int before = OpenDescriptors();
    {
        const TAutoVariant app = NewApp();
        app.Get(u"Workbooks"_s).Call(u"Add"_s);
        // The whole column's alignment is set before any row, and the last row must still carry
        // it.
        app.Get(u"Range"_s, {u"A:A"_s}).Put(u"HorizontalAlignment"_s, std::int32_t(3));
        for (int r = 1; r <= Rows; ++r) {
            // Columns go from E back to A within each row, so only the row order matters to the
            // streaming.
            for (int c = 4; c >= 0; --c) // any order within the row being written
                app.Get(u"Range"_s, {u"%1%2"_s.arg(QChar(u'A' + c)).arg(r)}).Put(u"Value"_s, u"r%1c%2"_s.arg(r).arg(c));
        }
        try {
            // Row 2 is long since written out, so this put must fail with a message naming "Row
            // 2".
            app.Get(u"Range"_s, {u"B2"_s}).Put(u"Value"_s, u"late"_s);
            ADD_FAILURE() << "a cell of a row already written out was taken";
        } catch (const EOleException &e) {
            EXPECT_THAT(e.Message().toStdString(), testing::HasSubstr("Row 2"));
        }
        // Hidden files included, exactly one file exists before delivery: the sheet's file being
        // streamed.
        ASSERT_TRUE(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size() == 1) << "the sheet streams";
        DeliverWorkbooks(app);
    }
    // After delivery the count matches the one taken before the application existed.
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_EQ(Exports().size(), 1);
    TSheetDump dump;
    const QStringList lines = ReadBack(Exports().first(), m_dir.path(), dump).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), Rows);
    EXPECT_EQ(lines.first(), u"r1c0,r1c1,r1c2,r1c3,r1c4"_s);
    EXPECT_EQ(lines[1], u"r2c0,r2c1,r2c2,r2c3,r2c4"_s);
    EXPECT_EQ(lines.last(), u"r%1c0,r%1c1,r%1c2,r%1c3,r%1c4"_s.arg(Rows));
    // Rows - 1 is the 0-based index of the last row, 19999.
    EXPECT_EQ(dump.HAlignAt(Rows - 1, 0), u"CENTER"_s);
}

TEST_F(ExcelServerTest, AWorkbookNotDeliveredLeavesNothingBehind)
{
    {
        const TAutoVariant app = NewApp();
        app.Get(u"Workbooks"_s).Call(u"Add"_s);
        // Each put fills the three cells A to C of one row with "x".
        for (int r = 1; r <= 20000; ++r) // long enough to have started its file
            app.Get(u"Range"_s, {u"A%1:C%1"_s.arg(r)}).Put(u"Value"_s, u"x"_s);
    }
    // Without DeliverWorkbooks, destroying the application must remove even the partly streamed
    // file, hidden ones included.
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(m_launcher.Started.empty());
    EXPECT_TRUE(m_notice.Errors.isEmpty());
}

} // namespace
