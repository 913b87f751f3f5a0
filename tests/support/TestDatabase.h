#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

// The database engines the data tests run on.
enum class TTestEngine
{
    SQLite,
    PostgreSQL
};

const char *EngineName(TTestEngine engine);

// A fresh, empty database for one test, dropped when the object goes: a file in a temporary folder for SQLite,
// a database of its own on the test PostgreSQL server for PostgreSQL. Open it with TConnection(Url()) as often as
// the test needs connections.
class TTestDatabase
{
public:
    explicit TTestDatabase(TTestEngine engine);
    ~TTestDatabase();
    TTestDatabase(const TTestDatabase &) = delete;
    TTestDatabase &operator=(const TTestDatabase &) = delete;

    TTestEngine Engine() const { return m_engine; }
    const QString &Url() const { return m_url; }

private:
    TTestEngine m_engine;
    QTemporaryDir m_dir;
    QString m_url;
    QString m_pgName;
};

// The test PostgreSQL server: TOCSINET_PG_URL, else the URL in the file TOCSINET_PG_URL_FILE (written by the ctest
// fixture that starts the cluster), else a private cluster started for this process and stopped at its exit.
// Fails the calling test (never skips it) when no server can be had.
QString TestPostgresUrl();

inline void PrintTo(TTestEngine engine, std::ostream *os)
{
    *os << EngineName(engine);
}
