// Changes reach the database exactly as typed, or are refused with the data set as it was: concurrent users,
// failed commits, transactions of the application, locks, references and unusual names, on both engines.
#include "support/TestSupport.h"

#include "support/DataFixture.h"

#include <QElapsedTimer>

namespace {

// Each test runs once per engine. Tables people and cities, with their rows, come from
// DataFixture, along with Connection, Database, Exec, Scalar and OpenTable.
class ChangeSafety : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    ChangeSafety() : DataFixture(GetParam()) {}

    // Chooses the steps that differ on PostgreSQL, such as creating a schema.
    bool Pg() const { return GetParam() == TTestEngine::PostgreSQL; }

    // Returns the message of the EDatabaseError the action throws, or '<no error>', so a missing
    // error fails a substring match with a readable value; any other exception passes through.
    static std::string ErrorOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const EDatabaseError &error) {
            return error.Message().toStdString();
        }
        return "<no error>";
    }
};

// Their post changes Anna's score after my data set read it, so my delete must be refused and
// leave all three records.
TEST_P(ChangeSafety, DeleteRefusesARecordAnotherUserChanged)
{
    TConnection second(Database.Url());
    auto mine = OpenTable(u"people"_s);
    auto theirs = OpenTable(u"people"_s, &second);
    theirs->Edit();
    theirs->FieldByName(u"score"_s).SetValue(55);
    theirs->Post();

    EXPECT_THAT(ErrorOf([&] { mine->Delete(); }), testing::HasSubstr("Record changed by another user"));
    EXPECT_EQ(mine->RecordCount(), 3);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Anna'"_s).toInt(), 55) << "their change was lost";

    // Refresh shows their change on the same record, which can then be deleted knowingly.
    mine->Last();
    // Last moves away first, so the match on Anna is really found by Locate rather than left in
    // place.
    mine->Locate(u"name"_s, u"Anna"_s);
    // Refresh rereads the record, so it holds their 55 and the following delete goes through.
    mine->Refresh();
    EXPECT_EQ(mine->FieldByName(u"name"_s).AsString(), u"Anna"_s);
    EXPECT_EQ(mine->FieldByName(u"score"_s).Value().toInt(), 55);
    mine->Delete();
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM people"_s).toInt(), 2);
}

// Their delete of Anna shifts the later rows, so after Refresh my data set must have two records
// and still stand on Carla.
TEST_P(ChangeSafety, RefreshAfterAConflictKeepsThePositionAndAllowsTheEdit)
{
    TConnection second(Database.Url());
    auto mine = OpenTable(u"people"_s);
    auto theirs = OpenTable(u"people"_s, &second);
    mine->Locate(u"name"_s, u"Carla"_s);
    theirs->Locate(u"name"_s, u"Carla"_s);
    theirs->Edit();
    theirs->FieldByName(u"score"_s).SetValue(8);
    theirs->Post();
    theirs->Locate(u"name"_s, u"Anna"_s);
    theirs->Delete(); // the rows before mine shift

    mine->Edit();
    mine->FieldByName(u"score"_s).SetValue(9);
    const std::string error = ErrorOf([&] { mine->Post(); });
    EXPECT_THAT(error, testing::HasSubstr("Record changed by another user"));
    EXPECT_THAT(error, testing::HasSubstr("Refresh"));

    // Refresh also leaves edit state, and after it the same change posts.
    mine->Refresh();
    EXPECT_EQ(mine->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(mine->RecordCount(), 2);
    EXPECT_EQ(mine->FieldByName(u"name"_s).AsString(), u"Carla"_s);
    EXPECT_EQ(mine->FieldByName(u"score"_s).Value().toInt(), 8);
    mine->Edit();
    mine->FieldByName(u"score"_s).SetValue(9);
    mine->Post();
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Carla'"_s).toInt(), 9);
}

// A deferred reference is checked at COMMIT, so the database refuses the COMMIT itself.
TEST_P(ChangeSafety, RefusedCommitIsUndoneAndLaterChangesAreKept)
{
    // A deferred reference is checked only at commit, so Post itself is what fails.
    Exec(u"CREATE TABLE visits (id INTEGER PRIMARY KEY, city_id INTEGER REFERENCES cities (id) DEFERRABLE "
         "INITIALLY DEFERRED, note VARCHAR(20))"_s);
    Exec(u"INSERT INTO visits VALUES (1, 1, 'a'), (2, 2, 'b')"_s);
    auto visits = OpenTable(u"visits"_s);
    visits->Edit();
    visits->FieldByName(u"city_id"_s).SetValue(99);
    // After the refused commit the data set stays in dsEdit with 99 kept for correction; Cancel
    // then drops it.
    EXPECT_THROW(visits->Post(), EDatabaseError);
    EXPECT_EQ(visits->State(), TDataSetState::dsEdit);
    EXPECT_EQ(visits->FieldByName(u"city_id"_s).Value().toInt(), 99) << "the typed value is kept";
    visits->Cancel();

    visits->Next();
    visits->Edit();
    visits->FieldByName(u"note"_s).SetValue(u"kept"_s);
    visits->Post();

    // Reads through another connection: city_id still 1 shows the refused change was undone, and
    // 'kept' shows the later post was committed.
    TConnection other(Database.Url()); // sees only what was committed
    QSqlQuery query(other.Database());
    ASSERT_TRUE(query.exec(u"SELECT city_id, note FROM visits ORDER BY id"_s));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 1);
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(1).toString(), u"kept"_s);
}

// While the application's own transaction is open, Post must leave it open, so the rollback undoes
// both the city insert and the score change.
TEST_P(ChangeSafety, PostInsideTheApplicationsTransactionLeavesItToTheApplication)
{
    QSqlDatabase db = Connection->Database();
    auto people = OpenTable(u"people"_s);

    ASSERT_TRUE(db.transaction());
    Exec(u"INSERT INTO cities VALUES (9, 'Bari', 'BA')"_s);
    people->Edit();
    people->FieldByName(u"score"_s).SetValue(12);
    people->Post();
    ASSERT_TRUE(db.rollback());
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM cities WHERE id = 9"_s).toInt(), 0) << "the post committed it";
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Anna'"_s).toInt(), 10);

    // A post refused inside the application's transaction does not undo the application's work.
    people->Refresh();
    ASSERT_TRUE(db.transaction());
    Exec(u"INSERT INTO cities VALUES (9, 'Bari', 'BA')"_s);
    people->Edit();
    people->FieldByName(u"name"_s).SetValue(u"Carla"_s); // UNIQUE refuses
    EXPECT_THROW(people->Post(), EDatabaseError);
    people->Cancel();
    // The commit must succeed and keep city 9: the refused post did not undo or end the
    // application's transaction.
    ASSERT_TRUE(db.commit()) << db.lastError().text().toStdString();
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM cities WHERE id = 9"_s).toInt(), 1);
}

// A newly opened connection must also enforce the reference: deleting a referenced city and
// posting an unknown city_id both throw.
TEST_P(ChangeSafety, ReferencesHoldOnEveryConnection)
{
    Exec(u"CREATE TABLE homes (id INTEGER PRIMARY KEY, city_id INTEGER NOT NULL REFERENCES cities (id))"_s);
    Exec(u"INSERT INTO homes VALUES (1, 3)"_s);
    TConnection fresh(Database.Url());
    auto cities = OpenTable(u"cities"_s, &fresh);
    ASSERT_TRUE(cities->Locate(u"id"_s, 3));
    EXPECT_THROW(cities->Delete(), EDatabaseError);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM cities WHERE id = 3"_s).toInt(), 1);

    auto homes = OpenTable(u"homes"_s, &fresh);
    homes->Edit();
    homes->FieldByName(u"city_id"_s).SetValue(42);
    EXPECT_THROW(homes->Post(), EDatabaseError);
}

TEST_P(ChangeSafety, NamesThatNeedQuotingWorkAsWritten)
{
    // The column names are v" (the quote doubled inside SQL quotes), a.b, [x] and "q, and the data
    // set is given these names unquoted.
    Exec(u"CREATE TABLE \"odd table\" (\"v\"\"\" INTEGER PRIMARY KEY, \"a.b\" VARCHAR(10), \"[x]\" VARCHAR(10), "
         "\"\"\"q\" VARCHAR(10))"_s);
    Exec(u"INSERT INTO \"odd table\" VALUES (1, 'one', 'x', 'q')"_s);
    // The table name is passed already quoted, as SQL needs it.
    auto odd = OpenTable(u"\"odd table\""_s);
    ASSERT_EQ(odd->RecordCount(), 1);
    odd->Edit();
    odd->FieldByName(u"a.b"_s).SetValue(u"uno"_s);
    odd->FieldByName(u"[x]"_s).SetValue(u"y"_s);
    odd->FieldByName(u"\"q"_s).SetValue(u"r"_s);
    odd->Post();
    EXPECT_EQ(Scalar(u"SELECT \"a.b\" || \"[x]\" || \"\"\"q\" FROM \"odd table\""_s).toString(), u"unoyr"_s);
    odd->Append();
    odd->FieldByName(u"v\""_s).SetValue(2);
    odd->Post();
    // Delete acts on the appended record, leaving the first one.
    odd->Delete();
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM \"odd table\""_s).toInt(), 1);

    // A name written without quotes means what it means in SQL: PostgreSQL folds it to lower case.
    Exec(u"CREATE TABLE Mixed (id INTEGER PRIMARY KEY, v VARCHAR(10))"_s);
    Exec(u"INSERT INTO Mixed VALUES (1, 'a')"_s);
    // Passed as written, so both engines must find the table the CREATE made under their own case
    // rules.
    auto mixed = OpenTable(u"Mixed"_s);
    mixed->Edit();
    mixed->FieldByName(u"v"_s).SetValue(u"b"_s);
    mixed->Post();
    EXPECT_EQ(Scalar(u"SELECT v FROM Mixed"_s).toString(), u"b"_s);

    // SQLite's main schema, or a schema s created on PostgreSQL, to check schema-qualified table
    // names.
    const QString schema = Pg() ? u"s"_s : u"main"_s;
    if (Pg())
        Exec(u"CREATE SCHEMA s"_s);
    Exec(u"CREATE TABLE %1.qualified (id INTEGER PRIMARY KEY, v VARCHAR(10))"_s.arg(schema));
    Exec(u"INSERT INTO %1.qualified VALUES (1, 'a')"_s.arg(schema));
    auto qualified = OpenTable(schema + u".qualified"_s);
    qualified->Edit();
    qualified->FieldByName(u"v"_s).SetValue(u"c"_s);
    qualified->Post();
    EXPECT_EQ(Scalar(u"SELECT v FROM %1.qualified"_s.arg(schema)).toString(), u"c"_s);
}

TEST_P(ChangeSafety, FixedWidthTextIsFoundAsOnEveryEngine)
{
    // On PostgreSQL a CHAR(4) value 'ab' is padded to four characters. Locate, AsString and
    // finding the row at Post must all treat it as 'ab' on both engines.
    Exec(u"CREATE TABLE codes (id INTEGER PRIMARY KEY, c CHAR(4))"_s);
    Exec(u"INSERT INTO codes VALUES (1, 'ab'), (2, 'abcd')"_s);
    auto codes = OpenTable(u"codes"_s);
    codes->Last();
    EXPECT_TRUE(codes->Locate(u"c"_s, u"ab"_s));
    EXPECT_EQ(codes->RecNo(), 1);
    EXPECT_EQ(codes->FieldByName(u"c"_s).AsString(), u"ab"_s);
    codes->Edit(); // the original value still finds the row
    codes->FieldByName(u"c"_s).SetValue(u"ac"_s);
    codes->Post();
    // TRIM makes the check read the same on both engines.
    EXPECT_EQ(Scalar(u"SELECT TRIM(c) FROM codes WHERE id = 1"_s).toString(), u"ac"_s);
}

// upper(name) AS name uses a column name of people but is computed, so it must be read-only while
// score stays writable. The post writes only score.
TEST_P(ChangeSafety, ComputedColumnUnderATableColumnsNameIsReadOnly)
{
    TSqlDataSet query(*Connection);
    query.SetSql(u"SELECT id, upper(name) AS name, score FROM people ORDER BY id"_s);
    query.SetUpdateTable(u"people"_s);
    query.Open();
    EXPECT_TRUE(query.FieldByName(u"name"_s).ReadOnly());
    EXPECT_FALSE(query.FieldByName(u"score"_s).ReadOnly());
    query.Edit();
    EXPECT_THROW(query.FieldByName(u"name"_s).SetValue(u"X"_s), EDatabaseError);
    query.FieldByName(u"score"_s).SetValue(3);
    query.Post();
    EXPECT_EQ(Scalar(u"SELECT name FROM people WHERE id = 1"_s).toString(), u"Anna"_s);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE id = 1"_s).toInt(), 3);
}

// The city lookup matches people.city_id to cities.id and shows name. It must follow each change
// in cities (an edit in progress, a post, a key change, an append, a delete) without people being
// reopened.
TEST_P(ChangeSafety, LookupFieldsFollowEveryChangeOfTheirLookupDataSet)
{
    auto cities = OpenTable(u"cities"_s);
    TSqlDataSet people(*Connection);
    people.SetTableName(u"people"_s);
    people.AddLookupField(u"city"_s, *cities, u"city_id"_s, u"id"_s, u"name"_s);
    people.Open();
    TField &city = people.FieldByName(u"city"_s);
    EXPECT_EQ(city.TextAt(0), u"Rovigo"_s);
    EXPECT_EQ(cities->Lookup(u"id"_s, u"2"_s, u"name"_s).toString(), u"Rovigo"_s) << "text finds the integer";

    ASSERT_TRUE(cities->Locate(u"id"_s, 2));
    cities->Edit();
    cities->FieldByName(u"name"_s).SetValue(u"Rovigo città"_s);
    EXPECT_EQ(city.TextAt(0), u"Rovigo città"_s) << "the record being edited";
    cities->Post();
    EXPECT_EQ(city.TextAt(0), u"Rovigo città"_s);
    cities->Edit();
    cities->FieldByName(u"id"_s).SetValue(6); // the key itself changes
    cities->Post();
    // Anna's city_id 2 no longer matches any id, so the lookup gives null.
    EXPECT_TRUE(city.ValueAt(0).isNull());
    cities->Append();
    cities->FieldByName(u"id"_s).SetValue(2);
    cities->FieldByName(u"name"_s).SetValue(u"Nuova"_s);
    cities->Post();
    EXPECT_EQ(city.TextAt(0), u"Nuova"_s);
    cities->Delete();
    EXPECT_TRUE(city.ValueAt(0).isNull());
    EXPECT_EQ(city.TextAt(2), u"Forlì"_s) << "rows after a deleted one";
}

// Twenty thousand lookups must finish within a second, a bound a row-by-row read for each value
// would not meet.
TEST_P(ChangeSafety, LookupFieldOverALargeDataSetDoesNotScanPerValue)
{
    Exec(u"CREATE TABLE many (id INTEGER PRIMARY KEY, label VARCHAR(20))"_s);
    Exec(u"INSERT INTO many WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "SELECT i, 'label ' || i FROM n"_s);
    auto many = OpenTable(u"many"_s);
    QElapsedTimer clock;
    clock.start();
    for (int i = 20000; i >= 1; --i) // the far end first: a scan would read nearly every row each time
        ASSERT_EQ(many->Lookup(u"id"_s, i, u"label"_s).toString(), u"label %1"_s.arg(i));
    EXPECT_LT(clock.elapsed(), 1000) << "20,000 lookups over 20,000 records";
}

INSTANTIATE_TEST_SUITE_P(Engines, ChangeSafety, TOCSINET_ENGINES, EngineParamName);

// SQLite only: there, locks cover the whole database file.
class SqliteLocks : public testing::Test, public DataFixture
{
public:
    SqliteLocks() : DataFixture(TTestEngine::SQLite) {}
};

TEST_F(SqliteLocks, ReadersDoNotBlockAPostAndAWriterIsReportedAtOnce)
{
    TConnection other(Database.Url());
    QSqlQuery theirs(other.Database());
    auto people = OpenTable(u"people"_s);

    // Another program reading in a transaction does not stop the post.
    ASSERT_TRUE(theirs.exec(u"BEGIN"_s));
    ASSERT_TRUE(theirs.exec(u"SELECT * FROM people"_s));
    // Reads every row, so the other connection holds its read while the post runs.
    while (theirs.next()) {
    }
    people->Edit();
    people->FieldByName(u"score"_s).SetValue(21);
    people->Post();
    theirs.finish();
    ASSERT_TRUE(theirs.exec(u"ROLLBACK"_s));

    // Another program writing makes the post fail quickly, with the typed values kept for another try.
    ASSERT_TRUE(theirs.exec(u"BEGIN IMMEDIATE"_s));
    people->Edit();
    people->FieldByName(u"score"_s).SetValue(22);
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(people->Post(), EDatabaseError);
    // Under two seconds, so the post must not wait long on the busy database.
    EXPECT_LT(clock.elapsed(), 2000);
    // The refused post keeps dsEdit and the typed 22, so posting again after the writer ends
    // succeeds.
    EXPECT_EQ(people->State(), TDataSetState::dsEdit);
    EXPECT_EQ(people->FieldByName(u"score"_s).Value().toInt(), 22);
    ASSERT_TRUE(theirs.exec(u"ROLLBACK"_s));
    people->Post();
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Anna'"_s).toInt(), 22);
}

} // namespace
