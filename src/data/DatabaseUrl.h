#pragma once

#include <QString>

// A database URL taken apart (see TConnection for the forms accepted). Parsing touches no database, so it can be
// checked on any text.
struct TDatabaseUrl
{
    QString Driver;      // QSQLITE or QPSQL
    QString DisplayName; // for messages: the file, ":memory:" or user@host/database; never the password
    // SQLite
    QString Path;
    bool ReadOnly = false;
    // PostgreSQL
    QString Host;
    int Port = -1;
    QString Database;
    QString User;
    QString Password;

    // Raises EDatabaseError for a URL it cannot read. The message never holds any part of the password, nor any
    // text that might be one (an authority written without "@" can be a password typed in the wrong place).
    static TDatabaseUrl Parse(const QString &url);
};
