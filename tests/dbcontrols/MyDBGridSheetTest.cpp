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
    struct TRegion
    {
        int Top, Left, Bottom, Right;
        QString HAlign;
    };
    std::map<TCellPos, TCell> Cells;
    std::map<int, double> WidthPoints;
    std::vector<TRegion> Regions;
    QStringList CsvLines;

    QString HAlignAt(int row, int column) const
    {
        for (const TRegion &r : Regions) {
            if (row >= r.Top && row <= r.Bottom && column >= r.Left && column <= r.Right)
                return r.HAlign.mid(QStringLiteral("GNM_HALIGN_").size());
        }
        return {};
    }
};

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
    Run(QStringLiteral(SSCONVERT), {file, csv});
    Run(QStringLiteral(SSCONVERT), {file, xml});
    QXmlStreamReader reader(Run(u"gzip"_s, {u"-dc"_s, xml}));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = reader.attributes();
        const auto number = [&](const char *name) { return attrs.value(QLatin1String(name)).toInt(); };
        if (reader.name() == u"Cell") {
            TSheet::TCell &cell = sheet.Cells[{number("Row"), number("Col")}];
            cell.ValueType = number("ValueType");
            cell.Text = reader.readElementText();
        } else if (reader.name() == u"ColInfo") {
            sheet.WidthPoints[number("No")] = attrs.value(QLatin1String("Unit")).toDouble();
        } else if (reader.name() == u"StyleRegion") {
            sheet.Regions.push_back({number("startRow"), number("startCol"), number("endRow"), number("endCol"), {}});
        } else if (!sheet.Regions.empty() && reader.name() == u"Style") {
            sheet.Regions.back().HAlign = attrs.value(QLatin1String("HAlign")).toString();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    QFile text(csv);
    if (text.open(QIODevice::ReadOnly))
        sheet.CsvLines = QString::fromUtf8(text.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return sheet;
}

// The sample database's customers in a grid, exported to the real spreadsheet server, whose workbook goes to
// the program in $TOCSINET_SPREADSHEET: a script that notes the file it was given.
class MyDBGridSheet : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QLocale::setDefault(QLocale::c());
        formatSettings().DecimalSeparator = u'.';
        QFile body(Script);
        ASSERT_TRUE(body.open(QIODevice::WriteOnly));
        body.write(u"#!/bin/sh\nprintf '%s' \"$1\" > \"%1.tmp\" && mv \"%1.tmp\" \"%1\"\n"_s.arg(Opened).toUtf8());
        body.close();
        ASSERT_TRUE(body.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        CreateSampleDatabase(Connection);
        Customers.SetTableName(u"customers"_s);
        Customers.Open();
        Source.SetDataSet(&Customers);
        Grid.resize(900, 300);
        Grid.SetDataSource(&Source);
    }
    void TearDown() override
    {
        formatSettings() = m_formats;
        QLocale::setDefault(m_locale);
    }
    QStringList Exports() const { return QDir(ExportFolder()).entryList({u"*.xlsx"_s}, QDir::Files); }

    QTemporaryDir m_dir;
    FormatSettings m_formats = formatSettings();
    QLocale m_locale;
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

TEST_F(MyDBGridSheet, SampleGridOpensInTheSpreadsheetWithItsTitlesValuesWidthsAndAlignments)
{
    Grid.DataExport(Grid, Grid);
    EXPECT_TRUE(Notice.Errors.isEmpty()) << Notice.Errors.join(u'\n').toStdString();

    ASSERT_EQ(Exports().size(), 1);
    const QString file = ExportFolder() + u'/' + Exports().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Opened); }, 30000));
    QFile opened(Opened);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), file);

    const TSheet sheet = ReadBack(file, m_dir.path());
    EXPECT_EQ(sheet.CsvLines.size(), SampleCustomerCount + 1);
    const int columns = Grid.FieldCount();
    ASSERT_GE(columns, 5);
    const int zeroWidth = Grid.TextWidth(u"0"_s);
    for (int i = 0; i < columns; ++i) {
        const auto title = sheet.Cells.find({0, i});
        ASSERT_NE(title, sheet.Cells.end()) << i;
        EXPECT_EQ(title->second.Text, Grid.Columns()[i].Title().Caption());
        EXPECT_EQ(sheet.HAlignAt(0, i), u"CENTER"_s) << i;
        const int characters = Grid.Columns()[i].Width() / zeroWidth;
        EXPECT_NEAR(sheet.WidthPoints.at(i), (characters * 7 + 5) * 0.75, 1.0) << i;
        const bool right = Grid.Columns()[i].Alignment() & Qt::AlignRight;
        EXPECT_EQ(sheet.HAlignAt(1, i), right ? u"GENERAL"_s : u"LEFT"_s) << i;
    }

    // Every value, from the first record on: numbers as numbers, every other text exactly as the field gives it.
    int numbers = 0;
    Customers.First();
    for (int row = 1; !Customers.Eof(); ++row, Customers.Next()) {
        for (int i = 0; i < columns; ++i) {
            const QString expected = Customers.FieldByName(Grid.Columns()[i].FieldName()).AsString();
            const auto cell = sheet.Cells.find({row, i});
            if (expected.isEmpty()) {
                EXPECT_TRUE(cell == sheet.Cells.end() || cell->second.Text.isEmpty()) << row << ',' << i;
                continue;
            }
            ASSERT_NE(cell, sheet.Cells.end()) << row << ',' << i;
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

} // namespace
