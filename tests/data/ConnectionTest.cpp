#include "support/TestSupport.h"

#include "support/TestDatabase.h"

#include "data/Connection.h"
#include "data/DataError.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

struct TBadUrlCase
{
    const char *name;
    QString url;
    const char *message; // part of the error
    friend void PrintTo(const TBadUrlCase &c, std::ostream *os) { *os << c.name; }
};

class ConnectionRefusal : public testing::TestWithParam<TBadUrlCase>
{
};

TEST_P(ConnectionRefusal, RaisesAnErrorNamingTheDatabase)
{
    const TBadUrlCase &c = GetParam();
    try {
        TConnection connection(c.url);
        FAIL() << "opened";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr(c.message));
        EXPECT_THAT(error.Message().toStdString(), testing::Not(testing::HasSubstr("s3cret")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ConnectionRefusal,
    testing::Values(
        TBadUrlCase{"unknown_scheme", u"mysql://me@host/db"_s, "Unsupported database URL"},
        TBadUrlCase{"sqlite_without_file", u"sqlite:"_s, "no file"},
        TBadUrlCase{"sqlite_missing_folder", u"sqlite:/nonexistent-folder/x.sqlite"_s,
                    "Cannot open database \"/nonexistent-folder/x.sqlite\""},
        TBadUrlCase{"postgres_without_database", u"postgresql://me:s3cret@localhost"_s, "Invalid database URL"},
        TBadUrlCase{"postgres_bad_port", u"postgresql://me@localhost:99999/db"_s, "bad port"},
        TBadUrlCase{"postgres_no_server", u"postgresql://me:s3cret@%2Fnonexistent-folder/db"_s,
                    "Cannot open database \"me@/nonexistent-folder/db\": connection to server"},
        TBadUrlCase{"mistyped_scheme", u"pgsql://u:s3cret@localhost/db"_s, "Unsupported database URL \"pgsql:…\""},
        TBadUrlCase{"no_scheme", u"u:s3cret@localhost/db"_s, "Unsupported database URL"},
        TBadUrlCase{"slash_in_password", u"postgresql://me:s3cret/x@%2Fnonexistent-folder/db"_s,
                    "write \"/\" and \"@\" inside a user name or password as %2F and %40"},
        TBadUrlCase{"question_mark_in_password", u"postgresql://me:s3cret?x@%2Fnonexistent-folder/db"_s,
                    "Cannot open database \"me@/nonexistent-folder/db\""},
        TBadUrlCase{"password_without_host", u"postgresql://me:s3cret/db"_s, "bad port"},
        TBadUrlCase{"at_in_query", u"postgresql://me:s3cret@%2Fnonexistent-folder/db?application_name=a@%2Ftmp/x"_s,
                    "Cannot open database \"me@/nonexistent-folder/db\""},
        TBadUrlCase{"second_host_port",
                    u"postgresql://me:s3cret@%2Fnonexistent-folder:5432,%2Fnonexistent-too:99999/db"_s, "bad port"},
        TBadUrlCase{"unknown_keyword", u"postgresql://me:s3cret@h/db?target_session=read-write"_s,
                    "unknown connection keyword \"target_session\""},
        TBadUrlCase{"keyword_without_value", u"postgresql://me@h/db?s3cret"_s, "has no \"=\""},
        TBadUrlCase{"load_balance_hosts", u"postgresql://me:s3cret@h1,h2/db?load_balance_hosts=random"_s,
                    "\"load_balance_hosts\" needs libpq 16"},
        TBadUrlCase{"bad_session_attrs", u"postgresql://me@h/db?target_session_attrs=writable"_s,
                    "target_session_attrs takes any, read-write"},
        TBadUrlCase{"semicolon_in_value", u"postgresql://me@h/db?application_name=a;b"_s,
                    "holds a \";\", which the Qt PostgreSQL driver cannot pass on"},
        TBadUrlCase{"ports_for_hosts", u"postgresql://me@h1,h2,h3/db?port=1,2"_s, "2 ports for 3 hosts"},
        TBadUrlCase{"open_bracket", u"postgresql://me@[::1/db"_s, "not closed"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(Connection, RelativeSqlitePathIsTheCurrentFoldersAndMemoryIsPrivate)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TConnection file(u"sqlite:sub.sqlite"_s);
        EXPECT_EQ(file.DisplayName(), dir.filePath(u"sub.sqlite"_s));
        TConnection memory(u"sqlite::memory:"_s);
        TConnection other(u"sqlite::memory:"_s);
        EXPECT_NE(memory.Name(), other.Name());
        QSqlQuery(memory.Database()).exec(u"CREATE TABLE t (x)"_s);
        EXPECT_FALSE(QSqlQuery(other.Database()).exec(u"SELECT * FROM t"_s));
    }
    QDir::setCurrent(saved);
    EXPECT_TRUE(QFile::exists(dir.filePath(u"sub.sqlite"_s)));
}

// The server's URL with its one host written twice, a socket folder where no server listens first.
QString TwoHostUrl(const QString &query)
{
    const QString server = TestPostgresUrl();
    const qsizetype hostStart = server.indexOf(u'@') + 1;
    const qsizetype hostEnd = server.indexOf(u'/', hostStart);
    return server.left(hostStart) + u"%2Fnonexistent-folder:5433,"_s + server.mid(hostStart, hostEnd - hostStart) +
           u":5432"_s + server.mid(hostEnd) + query;
}

TEST(ConnectionToPostgres, TriesTheHostsInOrderAndPassesTheQuerysKeywords)
{
    TConnection connection(TwoHostUrl(u"?application_name=it's%20a%20%5C%20test&target_session_attrs=read-write"_s));
    QSqlQuery query(connection.Database());
    ASSERT_TRUE(query.exec(u"SELECT current_setting('application_name')"_s) && query.next());
    EXPECT_EQ(query.value(0).toString(), u"it's a \\ test"_s);
}

TEST(ConnectionToPostgres, StandbyWantedFromAPrimaryIsRefused)
{
    try {
        TConnection connection(TwoHostUrl(u"?target_session_attrs=standby"_s));
        FAIL() << "connected to a primary as to a standby";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("not in hot standby mode"));
    }
}

} // namespace
