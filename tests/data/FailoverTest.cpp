#include "support/TestSupport.h"

#include "support/TestDatabase.h"

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/SqlDataSet.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QVariant Scalar(TConnection &connection, const QString &sql)
{
    QSqlQuery query(connection.Database());
    if (!query.exec(sql) || !query.next())
        return u"<no row: %1>"_s.arg(query.lastError().text());
    return query.value(0);
}

// A primary and its standby holding the table notes(id, body) with the record 1 'first'.
class Failover : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Pair.Url().isEmpty()) << "the primary and its standby did not start";
        TConnection primary(Pair.PrimaryUrl());
        QSqlQuery create(primary.Database());
        ASSERT_TRUE(create.exec(u"CREATE TABLE notes (id SERIAL PRIMARY KEY, body TEXT)"_s) &&
                    create.exec(u"INSERT INTO notes (body) VALUES ('first')"_s))
            << create.lastError().text().toStdString();
        ASSERT_TRUE(Pair.WaitForStandby());
    }

    TTestPair Pair;
};

// A host list connects to the first host that answers, here the standby. Its refusal wrote nothing, so the change
// is made on the primary instead, unless the application's own transaction was open there: a new session would
// lose that silently.
TEST_F(Failover, ChangeRefusedByAStandbyIsMadeOnThePrimary)
{
    TConnection connection(Pair.StandbyFirstUrl());
    ASSERT_TRUE(Scalar(connection, u"SELECT pg_is_in_recovery()"_s).toBool());
    TSqlDataSet notes(connection);
    notes.SetTableName(u"notes"_s);
    notes.Open();
    notes.Edit();
    notes.FieldByName(u"body"_s).SetValue(u"changed"_s);

    ASSERT_TRUE(connection.Database().transaction());
    try {
        notes.Post();
        ADD_FAILURE() << "posted inside a transaction on a standby";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("read-only transaction"));
    }
    EXPECT_EQ(notes.State(), TDataSetState::dsEdit);
    ASSERT_TRUE(connection.Database().rollback());

    notes.Post();
    notes.Append();
    notes.FieldByName(u"body"_s).SetValue(u"second"_s);
    notes.Post();
    EXPECT_EQ(notes.FieldByName(u"id"_s).AsString(), u"2"_s);
    notes.First();
    notes.Delete();

    TConnection primary(Pair.PrimaryUrl());
    EXPECT_EQ(Scalar(primary, u"SELECT string_agg(id || ' ' || body, ', ' ORDER BY id) FROM notes"_s).toString(),
              u"2 second"_s);
    EXPECT_FALSE(Scalar(connection, u"SELECT pg_is_in_recovery()"_s).toBool());
}

} // namespace
