#include "support/TestSupport.h"

#include "support/TestDatabase.h"

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/SqlDataSet.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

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

// A data set that only reads can be given a URL of its own that prefers a standby, listed second or first: it spares
// the primary, and the primary's failure does not disturb it.
TEST_F(Failover, ReadUrlPrefersTheStandbyAndOutlivesThePrimary)
{
    TConnection reading(Pair.Url(u"?target_session_attrs=prefer-standby"_s));
    EXPECT_TRUE(Scalar(reading, u"SELECT pg_is_in_recovery()"_s).toBool());
    TSqlDataSet notes(reading);
    notes.SetTableName(u"notes"_s);
    notes.SetReadOnly(true);
    notes.Open();
    ASSERT_TRUE(Pair.StopPrimary(false));
    notes.Refresh();
    EXPECT_EQ(notes.RecordCount(), 1);
    EXPECT_EQ(notes.FieldByName(u"body"_s).AsString(), u"first"_s);
}

// The message of the Post, or an empty text when it succeeded.
std::string PostError(TDataSet &dataSet)
{
    try {
        dataSet.Post();
        return {};
    } catch (const EDatabaseError &error) {
        return error.Message().toStdString();
    }
}

class FailoverOfPrimary : public Failover, public testing::WithParamInterface<bool>
{
};

// What the user sees through a failover, with the URL a cluster's clients are given: while the primary is down and
// the standby refuses writes, every Post says why and keeps the typed values; once the standby is promoted, the
// next Post lands there at once.
TEST_P(FailoverOfPrimary, PostsSayWhyDuringTheOutageAndLandOnThePromotedStandby)
{
    const bool immediate = GetParam();
    TConnection connection(Pair.Url(u"?target_session_attrs=read-write"_s));
    TSqlDataSet notes(connection);
    notes.SetTableName(u"notes"_s);
    notes.Open();
    notes.Edit();
    notes.FieldByName(u"body"_s).SetValue(u"typed during the failover"_s);

    ASSERT_TRUE(Pair.StopPrimary(immediate));
    QElapsedTimer outage;
    outage.start();
    const std::string lost = PostError(notes);
    const qint64 lostMs = outage.elapsed();
    EXPECT_THAT(lost, testing::HasSubstr("connection to the database was lost"));
    const std::string refused = PostError(notes);
    const qint64 refusedMs = outage.elapsed() - lostMs;
    EXPECT_THAT(refused, testing::HasSubstr("cannot be made again"));
    EXPECT_THAT(refused, testing::HasSubstr("read-only"));
    EXPECT_EQ(notes.State(), TDataSetState::dsEdit);
    EXPECT_EQ(notes.FieldByName(u"body"_s).AsString(), u"typed during the failover"_s);

    QElapsedTimer promoted;
    promoted.start();
    ASSERT_TRUE(Pair.Promote());
    const qint64 promoteMs = promoted.restart();
    const std::string landed = PostError(notes);
    const qint64 landedMs = promoted.elapsed();
    EXPECT_EQ(landed, "");
    EXPECT_LT(landedMs, 1000);
    notes.Append();
    notes.FieldByName(u"body"_s).SetValue(u"after"_s);
    EXPECT_EQ(PostError(notes), "");

    TConnection newPrimary(Pair.StandbyUrl());
    EXPECT_FALSE(Scalar(newPrimary, u"SELECT pg_is_in_recovery()"_s).toBool());
    EXPECT_EQ(Scalar(newPrimary, u"SELECT string_agg(body, ', ' ORDER BY id) FROM notes"_s).toString(),
              u"typed during the failover, after"_s);
    std::printf("Failover (%s stop): lost connection reported in %lld ms, refusal while no host takes writes in %lld "
                "ms, promotion (pg_ctl promote -w) %lld ms, Post landed %lld ms after it\n",
                immediate ? "immediate" : "fast", qlonglong(lostMs), qlonglong(refusedMs), qlonglong(promoteMs),
                qlonglong(landedMs));
}

INSTANTIATE_TEST_SUITE_P(Stops, FailoverOfPrimary, testing::Values(false, true),
                         [](const auto &row) { return std::string(row.param ? "immediate" : "fast"); });

} // namespace
