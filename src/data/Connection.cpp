#include "data/Connection.h"

#include "data/DataError.h"
#include "data/DatabaseUrl.h"
#include "data/SqlDialect.h"

#include <QAtomicInteger>
#include <QSqlError>

using namespace Qt::StringLiterals;

namespace {

QString NextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return u"tocsinet-data-%1"_s.arg(counter.fetchAndAddRelaxed(1) + 1);
}

QString DriverReason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.isEmpty() ? u"unknown reason"_s : text;
}

} // namespace

TConnection::TConnection(const QString &url) : m_name(NextConnectionName())
{
    const TDatabaseUrl parsed = TDatabaseUrl::Parse(url);
    const QString &driver = parsed.Driver;
    m_displayName = parsed.DisplayName;
    m_postgres = driver == u"QPSQL";
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
    if (m_postgres) {
        // The driver quotes host, database, user and password itself; a list of hosts is libpq's, comma-separated.
        db.setHostName(parsed.Hosts.join(u','));
        if (parsed.Ports.size() == 1)
            db.setPort(parsed.Ports.first().toInt());
        db.setDatabaseName(parsed.Database);
        db.setUserName(parsed.User);
        db.setPassword(parsed.Password);
        // Every wait is bounded: an unreachable server is reported after a few seconds, and a connection whose
        // network silently went away is noticed by keepalives instead of blocking for the system's minutes. The
        // URL's own keywords come after these, and libpq takes the last value given for a keyword.
        QString options = u"connect_timeout=5;keepalives=1;keepalives_idle=10;keepalives_interval=5;"
                          "keepalives_count=3"_s;
        if (const QString own = parsed.ConnectOptions(); !own.isEmpty())
            options += u';' + own;
        db.setConnectOptions(options);
    } else {
        db.setDatabaseName(parsed.Path);
        if (parsed.ReadOnly)
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    }

    if (!db.isValid()) {
        db = {};
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(
            u"Cannot open database \"%1\": the Qt SQL driver %2 is not installed"_s.arg(m_displayName, driver));
    }
    if (!db.open()) {
        const QString reason = DriverReason(db.lastError());
        db = {};
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(u"Cannot open database \"%1\": %2"_s.arg(m_displayName, reason));
    }
    QString reason;
    if (!TSqlDialect::For(driver)->Configure(db, reason)) {
        db.close();
        db = {};
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(u"Cannot open database \"%1\": %2"_s.arg(m_displayName, reason));
    }
}

TConnection::~TConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase TConnection::Database() const
{
    return QSqlDatabase::database(m_name, false);
}
