#pragma once

#include "support/TestDatabase.h"
#include "support/TestSupport.h"

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/SqlDataSet.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

// A small database on one engine: cities 1..5 and people who live in them (one without a city).
//   cities: 1 Roma RM, 2 Rovigo RO, 3 rovereto TN, 4 Forlì FC, 5 L'Aquila NULL
//   people: 1 Anna (city 2, score 10), 2 Bruno (city NULL, score NULL), 3 Carla (city 4, score 7)
class DataFixture
{
public:
    explicit DataFixture(TTestEngine engine) : Database(engine)
    {
        Connection = std::make_unique<TConnection>(Database.Url());
        const bool pg = Connection->IsPostgreSql();
        Exec(u"CREATE TABLE cities (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, province CHAR(2))"_s);
        Exec(pg ? u"CREATE TABLE people (id SERIAL PRIMARY KEY, name VARCHAR(40) NOT NULL UNIQUE, city_id INTEGER, "
                  "score INTEGER, note TEXT)"_s
                : u"CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL UNIQUE, city_id INTEGER, "
                  "score INTEGER, note TEXT)"_s);
        Exec(u"INSERT INTO cities VALUES (1, 'Roma', 'RM'), (2, 'Rovigo', 'RO'), (3, 'rovereto', 'TN'), "
             "(4, 'Forlì', 'FC'), (5, 'L''Aquila', NULL)"_s);
        Exec(u"INSERT INTO people (name, city_id, score) VALUES ('Anna', 2, 10), ('Bruno', NULL, NULL), "
             "('Carla', 4, 7)"_s);
    }

    void Exec(const QString &sql, TConnection *on = nullptr)
    {
        QSqlQuery query((on ? *on : *Connection).Database());
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString() << "\n" << sql.toStdString();
    }

    // A value read straight from the database, bypassing the data sets.
    QVariant Scalar(const QString &sql)
    {
        QSqlQuery query(Connection->Database());
        if (!query.exec(sql) || !query.next())
            return u"<no row: %1>"_s.arg(query.lastError().text());
        return query.value(0);
    }

    std::unique_ptr<TSqlDataSet> OpenTable(const QString &table, TConnection *on = nullptr)
    {
        auto dataSet = std::make_unique<TSqlDataSet>(on ? *on : *Connection);
        dataSet->SetTableName(table);
        dataSet->Open();
        return dataSet;
    }

    TTestDatabase Database;
    std::unique_ptr<TConnection> Connection;
};

inline std::string EngineParamName(const testing::TestParamInfo<TTestEngine> &info)
{
    return EngineName(info.param);
}

#define TOCSINET_ENGINES testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL)
