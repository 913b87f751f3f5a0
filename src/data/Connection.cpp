#include "data/Connection.h"

#include "data/DataError.h"

#include <QAtomicInteger>
#include <QDir>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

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
    QString driver;
    QSqlDatabase db;
    if (url.startsWith(u"sqlite:")) {
        driver = u"QSQLITE"_s;
        QString path = url.mid(7);
        bool readOnly = false;
        if (path.endsWith(u"?mode=ro")) {
            readOnly = true;
            path.chop(8);
        }
        if (path.isEmpty())
            throw EDatabaseError(u"Invalid database URL \"%1\": no file named"_s.arg(url));
        if (path != u":memory:")
            path = QDir::current().absoluteFilePath(path);
        m_displayName = path;
        db = QSqlDatabase::addDatabase(driver, m_name);
        db.setDatabaseName(path);
        if (readOnly)
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    } else if (url.startsWith(u"postgresql://") || url.startsWith(u"postgres://")) {
        driver = u"QPSQL"_s;
        // Parsed by hand: QUrl refuses the percent-encoded socket folders that libpq accepts as hosts.
        QString rest = url.mid(url.indexOf(u"://") + 3);
        QString query;
        if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
            query = rest.mid(q + 1);
            rest.truncate(q);
        }
        const qsizetype slash = rest.indexOf(u'/');
        QString authority = slash >= 0 ? rest.left(slash) : rest;
        const QString database = slash >= 0 ? QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8()) : QString();
        QString user, password, host;
        int port = -1;
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            const QString credentials = authority.left(at);
            authority = authority.mid(at + 1);
            const qsizetype colon = credentials.indexOf(u':');
            user = QUrl::fromPercentEncoding(credentials.left(colon).toUtf8());
            if (colon >= 0)
                password = QUrl::fromPercentEncoding(credentials.mid(colon + 1).toUtf8());
        }
        if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0 && !authority.endsWith(u']')) {
            bool ok = false;
            port = authority.mid(colon + 1).toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                throw EDatabaseError(u"Invalid database URL: bad port \"%1\""_s.arg(authority.mid(colon + 1)));
            authority.truncate(colon);
        }
        host = QUrl::fromPercentEncoding(authority.toUtf8());
        const QUrlQuery options(query);
        if (options.hasQueryItem(u"host"_s))
            host = options.queryItemValue(u"host"_s, QUrl::FullyDecoded);
        if (database.isEmpty() || host.isEmpty())
            throw EDatabaseError(u"Invalid database URL: expected postgresql://user@host/database"_s);
        m_postgres = true;
        m_displayName = u"%1@%2/%3"_s.arg(user, host, database);
        db = QSqlDatabase::addDatabase(driver, m_name);
        db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        db.setDatabaseName(database);
        db.setUserName(user);
        db.setPassword(password);
    } else {
        throw EDatabaseError(
            u"Unsupported database URL \"%1\": use sqlite:<file>, sqlite::memory: or postgresql://…"_s.arg(url));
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
