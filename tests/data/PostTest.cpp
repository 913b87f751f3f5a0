/*
 * Runs each change through a data set on the seeded "people" table and checks what the database
 * holds before and after Post, on every engine in TOCSINET_ENGINES. The tests show that Edit,
 * Append and Insert change only the data set until Post, that Cancel restores the record, and that
 * moving away posts the record first. They also show that a refused Post, for a constraint, a
 * concurrent change, an ambiguous keyless row, a read-only file or a lost connection, keeps the
 * state and the typed values. Two tests at the end run on a single engine, because they need
 * SQLite's read-only mode or PostgreSQL's backend termination.
 */
#include "support/TestSupport.h"

#include "support/DataFixture.h"

namespace {

// GetParam is read in the constructor, so each TEST_P below runs once per engine in
// TOCSINET_ENGINES, with a new DataFixture for each test.
class PostOnEngine : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    PostOnEngine() : DataFixture(GetParam()) {}
};

TEST_P(PostOnEngine, EditPostsOnlyThroughTheDataSet)
{
    auto people = OpenTable(u"people"_s);
    // The Locate result is not checked; the checks below depend on Carla being present with score
    // 7.
    people->Locate(u"name"_s, u"Carla"_s);
    people->Edit();
    EXPECT_EQ(people->State(), TDataSetState::dsEdit);
    people->FieldByName(u"score"_s).SetValue(u"42"_s); // typed text becomes the column's integer
    EXPECT_EQ(people->FieldByName(u"score"_s).Value().toInt(), 42);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Carla'"_s).toInt(), 7) << "written before Post";
    people->Post();
    EXPECT_EQ(people->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Carla'"_s).toInt(), 42);

    // Cancel brings back the value posted above, 42, rather than the NULL that Clear typed.
    people->Edit();
    people->FieldByName(u"score"_s).Clear();
    people->Cancel();
    EXPECT_EQ(people->FieldByName(u"score"_s).Value().toInt(), 42);

    // Moving away posts a changed record rather than dropping it.
    people->Edit();
    people->FieldByName(u"score"_s).Clear();
    people->First();
    // isNull shows that Clear posts SQL NULL, not zero or empty text.
    EXPECT_TRUE(Scalar(u"SELECT score FROM people WHERE name = 'Carla'"_s).isNull());
}

TEST_P(PostOnEngine, InsertLearnsItsGeneratedKeyAndDeleteRemoves)
{
    auto people = OpenTable(u"people"_s);
    people->Append();
    EXPECT_EQ(people->State(), TDataSetState::dsInsert);
    // Append counts the new record at once, so three seeded rows become four before anything
    // reaches the database.
    EXPECT_EQ(people->RecordCount(), 4);
    people->FieldByName(u"name"_s).SetValue(u"Dario"_s);
    people->Post();
    const QVariant id = people->FieldByName(u"id"_s).Value();
    ASSERT_FALSE(id.isNull());
    // The generated key is read back into the field after Post, so it must equal the key the
    // database stored for Dario.
    EXPECT_EQ(id.toInt(), Scalar(u"SELECT id FROM people WHERE name = 'Dario'"_s).toInt());
    EXPECT_GT(id.toInt(), 3);

    people->Insert(); // an untouched inserted record vanishes when the user moves on
    people->Last();
    // The count is still four: the untouched Insert was dropped on Last, not posted as an empty
    // row.
    EXPECT_EQ(people->RecordCount(), 4);

    people->Locate(u"name"_s, u"Bruno"_s);
    people->Delete();
    EXPECT_EQ(people->RecordCount(), 3);
    // Bruno is followed by Carla in the table's order, so Carla becomes current after the Delete.
    EXPECT_EQ(people->FieldByName(u"name"_s).AsString(), u"Carla"_s) << "the next record becomes current";
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM people"_s).toInt(), 3);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM people WHERE name = 'Bruno'"_s).toInt(), 0);
}

TEST_P(PostOnEngine, HostileAndUnicodeTextIsStoredExactly)
{
    const QStringList values{u"O'Brien'; DROP TABLE people; --"_s, u"x' OR '1'='1"_s, u"\"quoted\" \\ back"_s,
                             u"Città – ünïcødé ∑ 😀 日本"_s, u"line\nbreak\ttab"_s};
    auto people = OpenTable(u"people"_s);
    for (const QString &value : values) {
        people->Append();
        // The name column refuses more than 40 characters, as the 41-character test below shows,
        // so only note holds each value whole.
        people->FieldByName(u"name"_s).SetValue(value.left(40));
        people->FieldByName(u"note"_s).SetValue(value);
        people->Post();
    }
    // The first value also goes through an UPDATE and a key match.
    people->Locate(u"name"_s, values[0].left(40));
    people->Edit();
    people->FieldByName(u"note"_s).SetValue(values[3]);
    people->Post();

    // A second data set reads the rows back from the database, so these checks do not rely on
    // values kept in memory.
    auto reread = OpenTable(u"people"_s);
    for (const QString &value : values) {
        ASSERT_TRUE(reread->Locate(u"name"_s, value.left(40))) << value.toStdString();
        EXPECT_EQ(reread->FieldByName(u"note"_s).AsString(), value == values[0] ? values[3] : value);
    }
    // Three seeded records plus the five appended ones.
    EXPECT_EQ(reread->RecordCount(), 3 + values.size());
}

TEST_P(PostOnEngine, FailingPostKeepsTheStateAndTheTypedValues)
{
    auto people = OpenTable(u"people"_s);
    people->Append();
    people->FieldByName(u"score"_s).SetValue(5); // name is NOT NULL and left empty
    // The record is not written, and the data set stays in insert mode with the typed score.
    EXPECT_THROW(people->Post(), EDatabaseError);
    EXPECT_EQ(people->State(), TDataSetState::dsInsert);
    EXPECT_EQ(people->FieldByName(u"score"_s).Value().toInt(), 5);
    // First tries to post the pending record, fails for the same reason, and throws rather than
    // discarding the record.
    EXPECT_THROW(people->First(), EDatabaseError) << "moving away must not drop the record";
    EXPECT_EQ(people->State(), TDataSetState::dsInsert);

    people->FieldByName(u"name"_s).SetValue(u"Anna"_s); // now the UNIQUE constraint refuses
    try {
        people->Post();
        FAIL() << "no error";
    } catch (const EDatabaseError &error) {
        // The message is lowered because each engine words and capitalises the constraint error
        // its own way.
        EXPECT_THAT(error.Message().toLower().toStdString(), testing::HasSubstr("unique"));
    }
    EXPECT_EQ(people->FieldByName(u"name"_s).AsString(), u"Anna"_s);

    people->FieldByName(u"name"_s).SetValue(u"Elena"_s);
    people->Post();
    EXPECT_EQ(people->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE name = 'Elena'"_s).toInt(), 5);

    // An edit refused by the database stays an edit too.
    people->First();
    people->Edit();
    people->FieldByName(u"name"_s).SetValue(u"Carla"_s);
    EXPECT_THROW(people->Post(), EDatabaseError);
    EXPECT_EQ(people->State(), TDataSetState::dsEdit);
    EXPECT_EQ(people->FieldByName(u"name"_s).AsString(), u"Carla"_s);
    // The refused UPDATE leaves record 1 as Anna, since Carla already holds that unique name.
    EXPECT_EQ(Scalar(u"SELECT name FROM people WHERE id = 1"_s).toString(), u"Anna"_s);
}

TEST_P(PostOnEngine, ValuesTheColumnCannotHoldAreRefusedBeforePost)
{
    auto people = OpenTable(u"people"_s);
    people->Edit();
    EXPECT_THROW(people->FieldByName(u"score"_s).SetValue(u"ten"_s), EDatabaseError);
    EXPECT_THROW(people->FieldByName(u"name"_s).SetValue(QString(41, u'x')), EDatabaseError);
    // Both refused values leave the first record's score at 10 and the record unmodified.
    EXPECT_EQ(people->FieldByName(u"score"_s).Value().toInt(), 10);
    EXPECT_FALSE(people->Modified());
    people->Cancel();
    // After Cancel the data set is browsing, and SetValue outside edit mode throws.
    EXPECT_THROW(people->FieldByName(u"score"_s).SetValue(1), EDatabaseError) << "not in edit mode";
}

TEST_P(PostOnEngine, ConcurrentEditDoesNotOverwriteAnotherUsersChange)
{
    TConnection second(Database.Url());
    auto mine = OpenTable(u"people"_s);
    auto theirs = OpenTable(u"people"_s, &second);

    theirs->Edit();
    theirs->FieldByName(u"name"_s).SetValue(u"Annalisa"_s);
    theirs->Post();

    // Mine still holds the name Anna it read at open, while the database now says Annalisa, so
    // Post is refused.
    mine->Edit();
    mine->FieldByName(u"name"_s).SetValue(u"Annamaria"_s);
    try {
        mine->Post();
        FAIL() << "no error";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("Record changed by another user"));
    }
    EXPECT_EQ(mine->State(), TDataSetState::dsEdit);
    EXPECT_EQ(mine->FieldByName(u"name"_s).AsString(), u"Annamaria"_s);
    EXPECT_EQ(Scalar(u"SELECT name FROM people WHERE id = 1"_s).toString(), u"Annalisa"_s);
    mine->Cancel();

    // A change to another column of the same record does not collide: both stand.
    mine->Edit();
    mine->FieldByName(u"score"_s).SetValue(11);
    mine->Post();
    EXPECT_EQ(Scalar(u"SELECT name FROM people WHERE id = 1"_s).toString(), u"Annalisa"_s);
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE id = 1"_s).toInt(), 11);

    // A record another user deleted cannot be deleted or changed again.
    theirs->Locate(u"name"_s, u"Carla"_s);
    theirs->Delete();
    mine->Locate(u"name"_s, u"Carla"_s);
    mine->Edit();
    mine->FieldByName(u"score"_s).SetValue(1);
    EXPECT_THROW(mine->Post(), EDatabaseError);
    mine->Cancel();
    EXPECT_THROW(mine->Delete(), EDatabaseError);
    // The refused Delete leaves Carla in mine's data set, so its count stays at three.
    EXPECT_EQ(mine->RecordCount(), 3);
}

TEST_P(PostOnEngine, SelectWithUpdateTableWritesItsTableColumnsOnly)
{
    TSqlDataSet query(*Connection);
    query.SetSql(u"SELECT p.id, p.name, p.score, c.name AS city FROM people p LEFT JOIN cities c ON c.id = p.city_id "
                 "ORDER BY p.id"_s);
    // Only columns of the update table are written; city comes from the joined table and is
    // read-only.
    query.SetUpdateTable(u"people"_s);
    query.Open();
    EXPECT_TRUE(query.FieldByName(u"city"_s).ReadOnly());
    query.Edit();
    EXPECT_THROW(query.FieldByName(u"city"_s).SetValue(u"Roma"_s), EDatabaseError);
    query.FieldByName(u"score"_s).SetValue(99);
    query.Post();
    EXPECT_EQ(Scalar(u"SELECT score FROM people WHERE id = 1"_s).toInt(), 99);
    // After Post the joined city value is still shown, so the record keeps its read-only columns.
    EXPECT_EQ(query.FieldByName(u"city"_s).AsString(), u"Rovigo"_s);
}

// The first record, ('same', 1), matches two rows by all its values, so both its UPDATE and its
// DELETE are refused.
TEST_P(PostOnEngine, TableWithoutKeyNeverChangesTwoRecordsAtOnce)
{
    Exec(u"CREATE TABLE tags (label VARCHAR(20), weight INTEGER)"_s);
    Exec(u"INSERT INTO tags VALUES ('same', 1), ('same', 1), ('other', 2)"_s);
    auto tags = OpenTable(u"tags"_s);
    tags->Edit();
    tags->FieldByName(u"weight"_s).SetValue(5);
    try {
        tags->Post();
        FAIL() << "no error";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("would affect 2 records"));
    }
    EXPECT_EQ(tags->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM tags WHERE weight = 5"_s).toInt(), 0);
    tags->Cancel();
    EXPECT_THROW(tags->Delete(), EDatabaseError);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM tags"_s).toInt(), 3);

    // The last record, ('other', 2), matches one row by its values, so its update goes through.
    tags->Last(); // a record that is unique is found by all its values
    tags->Edit();
    tags->FieldByName(u"weight"_s).SetValue(7);
    tags->Post();
    EXPECT_EQ(Scalar(u"SELECT weight FROM tags WHERE label = 'other'"_s).toInt(), 7);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostOnEngine, TOCSINET_ENGINES, EngineParamName);

TEST(PostSQLite, ReadOnlyDatabaseRefusesThePostAndKeepsTheEdit)
{
    TTestDatabase database(TTestEngine::SQLite);
    {
        TConnection writer(database.Url());
        QSqlQuery query(writer.Database());
        ASSERT_TRUE(query.exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"_s));
        ASSERT_TRUE(query.exec(u"INSERT INTO t VALUES (1, 'a')"_s));
    }
    TConnection reader(database.Url() + u"?mode=ro"_s);
    TSqlDataSet table(reader);
    table.SetTableName(u"t"_s);
    table.Open();
    table.Edit();
    table.FieldByName(u"v"_s).SetValue(u"b"_s);
    try {
        table.Post();
        FAIL() << "no error";
    } catch (const EDatabaseError &error) {
        // Lowered because SQLite's read-only error text differs in case across versions of the
        // message.
        EXPECT_THAT(error.Message().toLower().toStdString(), testing::HasSubstr("readonly"));
    }
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(table.FieldByName(u"v"_s).AsString(), u"b"_s);
}

TEST(PostPostgreSQL, LostConnectionRefusesThePostAndKeepsTheEdit)
{
    DataFixture db(TTestEngine::PostgreSQL);
    auto people = db.OpenTable(u"people"_s);
    people->Edit();
    people->FieldByName(u"score"_s).SetValue(1);
    {
        TConnection admin(db.Database.Url());
        QSqlQuery query(admin.Database());
        // Terminates every other backend on this database, including the one behind people's
        // connection; the admin's own backend is excluded.
        ASSERT_TRUE(query.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE datname = current_database() AND pid <> pg_backend_pid()"_s));
    }
    // The edit was begun before the connection was lost, so the failing Post must keep the typed
    // score and the edit state.
    EXPECT_THROW(people->Post(), EDatabaseError);
    EXPECT_EQ(people->State(), TDataSetState::dsEdit);
    EXPECT_EQ(people->FieldByName(u"score"_s).Value().toInt(), 1);
}

} // namespace
