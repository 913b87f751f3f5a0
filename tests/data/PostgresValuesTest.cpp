// PostgreSQL values that Qt reads with less precision or another meaning than the server holds them: every row
// holding one must still be editable, and what is written must be the value the user sees.
#include "support/TestSupport.h"

#include "support/DataFixture.h"
#include "support/ScopedZone.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

namespace {

// Every test here runs against PostgreSQL. Text returns a query's first value as a string, so
// to_char output can be compared as the server formatted it, without any QDateTime conversion.
class PostgresValues : public testing::Test, public DataFixture
{
public:
    PostgresValues() : DataFixture(TTestEngine::PostgreSQL) {}

    QString Text(const QString &sql) { return Scalar(sql).toString(); }
};

TEST_F(PostgresValues, RowsHoldingMicrosecondsCanBeChanged)
{
    // The now() and localtime defaults store microseconds, which the millisecond QDateTime and
    // QTime that Qt reads into cannot hold.
    Exec(u"CREATE TABLE ev (id SERIAL PRIMARY KEY, at TIMESTAMPTZ DEFAULT now(), t TIME DEFAULT localtime, "
         "note TEXT)"_s);
    Exec(u"INSERT INTO ev (note) VALUES ('now')"_s);
    // The edge row's fractions go past the millisecond, so a value read back and compared at
    // millisecond precision would not equal the stored one.
    Exec(u"INSERT INTO ev (at, t, note) VALUES ('2026-01-01 10:00:00.9996+00', '10:00:00.4567', 'edge')"_s);
    // Without a key every column is compared.
    Exec(u"CREATE TABLE evk (at TIMESTAMPTZ, stamp TIMESTAMP, t TIME, note TEXT)"_s);
    // The keyless table's edge row puts sub-millisecond digits in all three temporal types, one of
    // them in the last microsecond of the day.
    Exec(u"INSERT INTO evk VALUES (now(), localtimestamp, localtime, 'now'), ('2026-01-01 10:00:00.123456+00', "
         "'2026-01-01 10:00:00.000501', '23:59:59.999999', 'edge')"_s);

    // One table is matched by its SERIAL key and the other by all of its columns, so the same
    // edits test both ways of finding the row.
    for (const QString &table : {u"ev"_s, u"evk"_s}) {
        SCOPED_TRACE(table.toStdString());
        auto ev = OpenTable(table);
        // Only note changes on each row, so each Post must find a row whose timestamps Qt holds
        // only approximately.
        for (int row = 1; row <= 2; ++row) {
            ev->SetRecNo(row);
            ev->Edit();
            ev->FieldByName(u"note"_s).SetValue(u"changed %1"_s.arg(row));
            ev->Post();
        }
        ev->First();
        ev->Edit();
        ev->FieldByName(u"at"_s).SetValue(QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC));
        ev->Post();
        ev->Edit(); // the value read back from the post is matched too
        ev->FieldByName(u"note"_s).SetValue(u"again"_s);
        ev->Post();
        // After the edits the notes are 'again' and 'changed 2', and 'again' sorts first, so this
        // reads the row that was posted twice and checks its at value is the one set.
        EXPECT_EQ(Text(u"SELECT note || ' ' || to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') FROM %1 "
                       "ORDER BY note LIMIT 1"_s.arg(table)),
                  u"again 2026-03-01 08:30:00"_s);
        // A single 'changed' note is left because the first row's note was overwritten with
        // 'again'.
        EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM %1 WHERE note LIKE 'changed%%'"_s.arg(table)).toInt(), 1);
    }
}

TEST_F(PostgresValues, TimestampWithoutZoneIsTheWallClockWhateverEitherZone)
{
    // ALTER DATABASE only sets the default for sessions opened afterwards, which is why the test
    // makes a new connection below.
    Exec(u"ALTER DATABASE %1 SET timezone TO 'UTC'"_s.arg(Text(u"SELECT current_database()"_s)));
    Exec(u"CREATE TABLE meetings (id INTEGER PRIMARY KEY, at TIMESTAMP, at_tz TIMESTAMPTZ)"_s);
    Exec(u"INSERT INTO meetings VALUES (1, '2026-06-01 09:00:00', '2026-06-01 09:00:00+00')"_s);

    const TScopedZone rome("Europe/Rome");
    TConnection connection(Database.Url()); // a session in the server's zone, UTC
    auto meetings = OpenTable(u"meetings"_s, &connection);
    // TIMESTAMP comes back as its wall clock, 09:00. at_tz is compared only after toUTC, because
    // its local reading depends on the client zone.
    EXPECT_EQ(meetings->FieldByName(u"at"_s).Value().toDateTime().time(), QTime(9, 0));
    EXPECT_EQ(meetings->FieldByName(u"at_tz"_s).Value().toDateTime().toUTC().time(), QTime(9, 0));

    meetings->Edit();
    // A QDateTime built without a zone is local time. The TIMESTAMP column must store its wall
    // clock, 12:00, unshifted.
    meetings->FieldByName(u"at"_s).SetValue(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    meetings->FieldByName(u"at_tz"_s).SetValue(QDateTime(QDate(2026, 6, 1), QTime(12, 0))); // 10:00 UTC
    meetings->Post();
    EXPECT_EQ(Text(u"SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS') FROM meetings"_s), u"2026-06-01 12:00:00"_s);
    EXPECT_EQ(Text(u"SELECT to_char(at_tz AT TIME ZONE 'UTC', 'HH24:MI') FROM meetings"_s), u"10:00"_s);
    // The value held after Post must be the one written, or the next edit's match would fail.
    EXPECT_EQ(meetings->FieldByName(u"at"_s).Value().toDateTime().time(), QTime(12, 0)) << "as read back";

    meetings->Edit(); // the original values still match
    meetings->FieldByName(u"at"_s).SetValue(QDateTime(QDate(2026, 6, 1), QTime(13, 0)));
    meetings->Post();
    EXPECT_EQ(Text(u"SELECT to_char(at, 'HH24:MI') FROM meetings"_s), u"13:00"_s);
}

TEST_F(PostgresValues, ValuesQtCannotHoldOrCompareLeaveTheRowEditable)
{
    // NUMERIC(30,2) has more digits than a double keeps. In PostgreSQL, JSON has no equality
    // operator.
    Exec(u"CREATE TABLE odd (ts TIMESTAMP, d DATE, amount NUMERIC(30,2), price NUMERIC(10,2), doc JSON, "
         "p POINT, note TEXT)"_s); // no key: every comparable column is matched
    // QDate and QDateTime have no value for infinity or -infinity.
    Exec(u"INSERT INTO odd VALUES ('infinity', '-infinity', 12345678901234567.89, 12.50, '{\"a\": 1}', "
         "'(1,2)', 'x'), ('-infinity', 'infinity', 0.10, 0.10, '[]', '(3,4)', 'y')"_s);
    auto odd = OpenTable(u"odd"_s);
    // Reading amount as text keeps all 19 digits. Read as a double it would round them.
    EXPECT_EQ(odd->FieldByName(u"amount"_s).Value().toString(), u"12345678901234567.89"_s) << "digits lost";
    EXPECT_DOUBLE_EQ(odd->FieldByName(u"price"_s).Value().toDouble(), 12.5);
    EXPECT_EQ(odd->FieldByName(u"doc"_s).Value().toString(), u"{\"a\": 1}"_s);
    for (int row = 1; row <= 2; ++row) {
        odd->SetRecNo(row);
        odd->Edit();
        odd->FieldByName(u"note"_s).SetValue(u"changed"_s);
        odd->Post();
    }
    odd->First();
    odd->Edit();
    odd->FieldByName(u"price"_s).SetValue(7.25);
    odd->FieldByName(u"doc"_s).SetValue(u"{\"b\": 2}"_s);
    odd->Post();
    // There is no key, so the first row is chosen by its point's x coordinate. The expected text
    // shows that amount and the infinities came through the post unchanged.
    EXPECT_EQ(Text(u"SELECT amount::text || ' ' || price::text || ' ' || doc::text || ' ' || ts::text || ' ' || "
                   "d::text FROM odd WHERE p[0] = 1"_s),
              u"12345678901234567.89 7.25 {\"b\": 2} infinity -infinity"_s);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM odd WHERE note = 'changed'"_s).toInt(), 2);
    // The delete also has to find a keyless row that holds values Qt cannot represent.
    odd->Last();
    odd->Delete();
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM odd"_s).toInt(), 1);
}

TEST_F(PostgresValues, EndedSessionIsReportedOnceThenMadeAgain)
{
    auto people = OpenTable(u"people"_s);
    people->Edit();
    people->FieldByName(u"score"_s).SetValue(31);
    TConnection admin(Database.Url());
    // The admin connection ends every other backend on this database, including the data set's
    // session. It leaves its own backend alone by excluding pg_backend_pid().
    Exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
         "pid <> pg_backend_pid()"_s,
         &admin);
    try {
        people->Post();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &error) {
        // The lost session must be reported as such, not as the edited row having disappeared.
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("connection to the database was lost"));
        EXPECT_THAT(error.Message().toStdString(), testing::Not(testing::HasSubstr("not found")));
    }
    // The edit and its pending value survive the failure, so the same Post can be retried on a
    // remade session.
    EXPECT_EQ(people->State(), TDataSetState::dsEdit);
    people->Post();
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Anna'"_s).toInt(), 31);
    auto cities = OpenTable(u"cities"_s);
    // A new data set also opens on the remade session.
    EXPECT_EQ(cities->RecordCount(), 5);
}

TEST(PostgresServer, ServerThatGoesAwayIsReportedAndTheNextPostAfterItReturnsWorks)
{
    TTestCluster cluster;
    ASSERT_FALSE(cluster.Url().isEmpty());
    TConnection connection(cluster.Url());
    // The setup goes straight through QSqlQuery and bypasses the data set.
    QSqlQuery(connection.Database()).exec(u"CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"_s);
    QSqlQuery(connection.Database()).exec(u"INSERT INTO notes VALUES (1, 'first')"_s);
    TSqlDataSet notes(connection);
    notes.SetTableName(u"notes"_s);
    notes.Open();
    notes.Edit();
    notes.FieldByName(u"body"_s).SetValue(u"typed while the server was away"_s);

    // The clock checks that both failures are reported within ten seconds rather than after a long
    // wait.
    ASSERT_TRUE(cluster.Pause());
    QElapsedTimer clock;
    clock.start();
    try {
        notes.Post();
        ADD_FAILURE() << "posted to a stopped server";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("connection to the database"));
    }
    // The failed Post keeps the edit state and the typed text.
    EXPECT_EQ(notes.State(), TDataSetState::dsEdit);
    EXPECT_EQ(notes.FieldByName(u"body"_s).AsString(), u"typed while the server was away"_s);
    TSqlDataSet other(connection);
    other.SetTableName(u"notes"_s);
    try {
        // This data set was never opened before, and it must fail with a connection error, not a
        // missing-table error.
        other.Open();
        ADD_FAILURE() << "opened on a stopped server";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::Not(testing::HasSubstr("not found")));
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("connection to the database"));
    }
    EXPECT_LT(clock.elapsed(), 10000);

    ASSERT_TRUE(cluster.Resume());
    // After Resume, the same pending edit posts with no new Edit call.
    notes.Post();
    QSqlQuery check(connection.Database());
    ASSERT_TRUE(check.exec(u"SELECT body FROM notes"_s) && check.next());
    EXPECT_EQ(check.value(0).toString(), u"typed while the server was away"_s);
    other.Open();
    EXPECT_EQ(other.RecordCount(), 1);
}

// name is used both as the parameterized test's suffix and by PrintTo in gtest output.
struct TLocaleCase
{
    QLocale::Language language;
    QLocale::Territory territory;
    const char *name;
    friend void PrintTo(const TLocaleCase &c, std::ostream *os) { *os << c.name; }
};

class DateEntry : public testing::TestWithParam<TLocaleCase>, public DataFixture
{
public:
    DateEntry() : DataFixture(TTestEngine::PostgreSQL)
    {
        // m_saved is constructed before this body runs, so it holds the previous default locale.
        // The destructor restores it because setDefault affects the whole process.
        QLocale::setDefault({GetParam().language, GetParam().territory});
    }
    ~DateEntry() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

TEST_P(DateEntry, ShownTextTypedBackKeepsTheCenturyAndTheSeconds)
{
    Exec(u"CREATE TABLE days (id INTEGER PRIMARY KEY, d DATE, ts TIMESTAMP, t TIME)"_s);
    Exec(u"INSERT INTO days VALUES (1, '2026-12-13', '2026-12-13 08:09:10', '08:09:10')"_s);
    auto days = OpenTable(u"days"_s);
    days->Edit();
    for (const char *name : {"d", "ts", "t"}) {
        TField &field = days->FieldByName(QString::fromLatin1(name));
        const QVariant before = field.Value();
        const QString shown = field.AsString();
        // A time has no year and a date has no seconds, so each check skips the type it cannot
        // apply to.
        if (field.DataType() != TFieldType::ftTime) {
            EXPECT_THAT(shown.toStdString(), testing::HasSubstr("2026")) << name;
        }
        if (field.DataType() != TFieldType::ftDate) {
            EXPECT_THAT(shown.toStdString(), testing::HasSubstr("10")) << name << ": seconds dropped";
        }
        // Typing the shown text back must give exactly the value read. A format that dropped
        // seconds or the century would fail here.
        field.SetAsString(shown);
        EXPECT_EQ(field.Value(), before) << name << " shown as " << shown.toStdString();
    }
    // A year typed with two digits is this century's, not the 1900s.
    const QString shortDate = QLocale().toString(QDate(2026, 12, 14), QLocale::ShortFormat);
    // In en_US the short format gives a two-digit year, as in 12/14/26, which must be read as
    // 2026.
    days->FieldByName(u"d"_s).SetAsString(shortDate);
    days->Post();
    EXPECT_EQ(Scalar(u"SELECT d FROM days"_s).toDate(), QDate(2026, 12, 14)) << shortDate.toStdString();
    // ts was set from its own shown text above, and it must still hold the original seconds.
    EXPECT_EQ(Scalar(u"SELECT to_char(ts, 'YYYY-MM-DD HH24:MI:SS') FROM days"_s).toString(), u"2026-12-13 08:09:10"_s);
}

// en_US puts the month first, while it_IT and de_DE put the day first, so each locale tests a
// different parsing order.
INSTANTIATE_TEST_SUITE_P(Locales, DateEntry,
                         testing::Values(TLocaleCase{QLocale::Italian, QLocale::Italy, "it_IT"},
                                         TLocaleCase{QLocale::English, QLocale::UnitedStates, "en_US"},
                                         TLocaleCase{QLocale::German, QLocale::Germany, "de_DE"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
