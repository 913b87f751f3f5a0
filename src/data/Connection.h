#pragma once

#include <QSqlDatabase>
#include <QString>

// One open database connection, made from a URL and closed when the object goes:
//   sqlite:relative/or/absolute/path.sqlite  (the file is created when missing; "?mode=ro" at the end opens it
//                                             read-only)
//   sqlite::memory:                          (a private database that lives as long as the connection)
//   postgresql://user[:password]@host[:port][,host[:port]…]/database[?keyword=value&…], libpq's own form:
//   - host is a name, an IPv4 address, an IPv6 address in brackets ([::1]:5432) or a Unix-socket folder written
//     percent-encoded (postgresql://me@%2Frun%2Fpostgresql/db); the hosts are tried in order;
//   - the query may give the hosts and ports as lists instead (?host=/run/postgresql,db2&port=5432,5433), and any
//     other connection keyword of libpq 15 (target_session_attrs=read-write, application_name, sslmode, …);
//     an unknown keyword is refused, and so is a value holding ";", which the Qt driver cannot pass on;
//   - a "/" or "@" inside the user name or password is written %2F and %40. The password may also be left out
//     and found where libpq looks for it: PGPASSWORD, or the password file (~/.pgpass, passfile=…).
// Data sets hold the connection by name; destroy them before the connection.
class TConnection
{
public:
    // Opens the database; a malformed URL, a missing driver or a refusal of the server raises EDatabaseError
    // naming the database (never the password) and giving the driver's reason.
    explicit TConnection(const QString &url);
    ~TConnection();
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    // The Qt connection name, unique to this object; QSqlDatabase::database(Name()) reaches it.
    const QString &Name() const { return m_name; }
    // The open database.
    QSqlDatabase Database() const;
    // The database as named in messages: the file, ":memory:" or user@host/database.
    const QString &DisplayName() const { return m_displayName; }
    // True for a PostgreSQL server, false for SQLite.
    bool IsPostgreSql() const { return m_postgres; }

private:
    QString m_name;
    QString m_displayName;
    bool m_postgres = false;
};
