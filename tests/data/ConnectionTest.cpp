#include "support/TestSupport.h"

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
                    "Cannot open database \"me@/nonexistent-folder/db\""},
        TBadUrlCase{"question_mark_in_password", u"postgresql://me:s3cret?x@%2Fnonexistent-folder/db"_s,
                    "Cannot open database \"me@/nonexistent-folder/db\""},
        TBadUrlCase{"password_without_host", u"postgresql://me:s3cret/db"_s, "bad port"}),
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

} // namespace
