/*
 * Checks, on each test engine, the sample database and the command-line tool that builds it. The
 * parameterized test builds the sample twice over one connection, then opens cities, and customers
 * with a lookup from city_id to the city's name. It checks the row counts and that the customers'
 * text holds every kind of awkward character. The tool test runs the tool as a child process
 * against a password-protected cluster, with PGPASSWORD and PGPASSFILE removed and HOME pointed at
 * an empty directory, so each run sees only the password source it tests.
 */
#include "support/TestSupport.h"

#include "support/TestDatabase.h"

#include "data/Connection.h"
#include "data/SampleDatabase.h"
#include "data/SqlDataSet.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class SampleDatabaseOnEngine : public testing::TestWithParam<TTestEngine>
{
};

TEST_P(SampleDatabaseOnEngine, HoldsCustomersWithTheirCitiesAndCanBeMadeAgain)
{
    TTestDatabase database(GetParam());
    TConnection connection(database.Url());
    CreateSampleDatabase(connection);
    CreateSampleDatabase(connection); // replaces the tables rather than failing or doubling them

    TSqlDataSet cities(connection);
    cities.SetTableName(u"cities"_s);
    cities.Open();
    TSqlDataSet customers(connection);
    customers.SetTableName(u"customers"_s);
    customers.AddLookupField(u"city"_s, cities, u"city_id"_s, u"id"_s, u"name"_s);
    customers.Open();
    EXPECT_EQ(cities.RecordCount(), SampleCityCount);
    EXPECT_EQ(customers.RecordCount(), SampleCustomerCount);

    // Each counter gains one per customer, as the bool from contains or IsNull converts to 0 or 1;
    // the checks only ask that each kind appears at least once, and that some customers, but not
    // all, have no city.
    int apostrophes = 0, accents = 0, quotes = 0, withoutCity = 0;
    for (customers.First(); !customers.Eof(); customers.Next()) {
        const QString text = customers.FieldByName(u"name"_s).AsString() +
                             customers.FieldByName(u"street"_s).AsString() +
                             customers.FieldByName(u"city"_s).AsString();
        apostrophes += text.contains(u'\'');
        accents += text.contains(u'ò') || text.contains(u'ì') || text.contains(u'à') || text.contains(u'ù');
        quotes += text.contains(u'"');
        withoutCity += customers.FieldByName(u"city"_s).IsNull();
    }
    EXPECT_GT(apostrophes, 0);
    EXPECT_GT(accents, 0);
    EXPECT_GT(quotes, 0);
    EXPECT_GT(withoutCity, 0);
    EXPECT_LT(withoutCity, SampleCustomerCount);

    // The pattern is lower case, so only a case-insensitive search finds the city; ASSERT stops
    // before reading the province from a record Locate did not reach.
    ASSERT_TRUE(cities.Locate(u"name"_s, u"forlì"_s, TLocateOption::loCaseInsensitive));
    EXPECT_EQ(cities.FieldByName(u"province"_s).AsString(), u"FC"_s);
}

INSTANTIATE_TEST_SUITE_P(Engines, SampleDatabaseOnEngine, testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL),
                         [](const auto &info) { return std::string(EngineName(info.param)); });

// ExitCode stays -1 for a timeout or an abnormal exit; Output holds standard output and standard
// error merged.
struct TToolRun
{
    int ExitCode = -1;
    std::string Output;
};

TToolRun RunSampleDb(const QString &url, const QProcessEnvironment &environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(TOCSINET_SAMPLEDB), {url});
    // Waits at most 60 s; on timeout the tool is killed and given 5 s more to end before the run
    // reports failure.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return {-1, "timed out"};
    }
    // A crashed process has no meaningful exit code, so it reports -1; readAll returns both
    // channels because they were merged.
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAll().toStdString()};
}

// A command line is seen by every user of the machine: the password can stay out of it, and the tool never repeats
// one that was put there.
TEST(SampleDbTool, TakesThePasswordFromLibpqsPlacesAndNeverPrintsIt)
{
    const QString password = u"t00l-s3cret"_s;
    TTestCluster cluster(password);
    ASSERT_FALSE(cluster.Url().isEmpty());
    QTemporaryDir home;
    // Starting from the runner's environment, the password variables are dropped and HOME points
    // at the empty directory, so neither a variable nor a ~/.pgpass of the runner can make the
    // first run succeed.
    QProcessEnvironment clean = QProcessEnvironment::systemEnvironment();
    clean.remove(u"PGPASSWORD"_s);
    clean.remove(u"PGPASSFILE"_s);
    clean.insert(u"HOME"_s, home.path());
    const std::string created = "Created 40 cities and 300 customers in " + cluster.Url().toStdString() + "\n";

    const TToolRun without = RunSampleDb(cluster.Url(), clean);
    // With no password anywhere the tool must exit with 1 and say that a password is missing.
    EXPECT_EQ(without.ExitCode, 1) << without.Output;
    EXPECT_THAT(without.Output, testing::HasSubstr("password"));

    QString inUrl = cluster.Url();
    // The password goes into the user part of the URL; the success line must name the URL without
    // it.
    inUrl.replace(u"tocsinet@"_s, u"tocsinet:"_s + password + u'@');
    const TToolRun fromUrl = RunSampleDb(inUrl, clean);
    EXPECT_EQ(fromUrl.ExitCode, 0) << fromUrl.Output;
    EXPECT_THAT(fromUrl.Output, testing::HasSubstr(created));
    EXPECT_THAT(fromUrl.Output, testing::Not(testing::HasSubstr(password.toStdString())));

    QProcessEnvironment withVariable = clean;
    withVariable.insert(u"PGPASSWORD"_s, password);
    const TToolRun fromVariable = RunSampleDb(cluster.Url(), withVariable);
    EXPECT_EQ(fromVariable.ExitCode, 0) << fromVariable.Output;
    EXPECT_THAT(fromVariable.Output, testing::HasSubstr(created));

    QFile passFile(home.filePath(u".pgpass"_s));
    ASSERT_TRUE(passFile.open(QIODevice::WriteOnly));
    // Host, port and database are wildcards; only the user must match.
    passFile.write("*:*:*:tocsinet:" + password.toUtf8() + "\n");
    passFile.close();
    passFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq ignores a file others can read
    // The clean environment's HOME is the temporary directory, so libpq finds the file written
    // there.
    const TToolRun fromFile = RunSampleDb(cluster.Url(), clean);
    EXPECT_EQ(fromFile.ExitCode, 0) << fromFile.Output;
    EXPECT_THAT(fromFile.Output, testing::HasSubstr(created));
}

} // namespace
