#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// A database URL taken apart (see TConnection for the forms accepted). Parsing touches no database, so it can be
// checked on any text.
struct TDatabaseUrl
{
    QString Driver;      // QSQLITE or QPSQL
    QString DisplayName; // for messages: the file, ":memory:" or user@hosts/database; never the password
    // SQLite
    QString Path;
    bool ReadOnly = false;
    // PostgreSQL
    QStringList Hosts; // tried in order: names, IP addresses (IPv6 without brackets) or Unix-socket folders; an
                       // empty item, or no item at all, is libpq's default socket
    QStringList Ports; // none, one for every host, or one per host (an empty one is the default port)
    QString Database;
    QString User;
    QString Password;
    // The other libpq connection keywords of the query, in the URL's order, with their decoded values.
    QList<std::pair<QString, QString>> Options;

    // Raises EDatabaseError for a URL it cannot read, or one whose query names a keyword this system's libpq (15)
    // does not know. The message never holds any part of the password, nor any text that might be one (an
    // authority written without "@" can be a password typed in the wrong place).
    static TDatabaseUrl Parse(const QString &url);

    // The value the query gave keyword, or an empty text.
    QString Option(const QString &keyword) const;
    // Options and more than one port written as the Qt PostgreSQL driver's connect options: "keyword='value'"
    // items joined by ";", each value quoted as libpq reads it (the driver appends them as they are).
    QString ConnectOptions() const;
    // The URL written again in libpq's form without the password, nor sslpassword: what can be shown or logged.
    QString WithoutPassword() const;
};
