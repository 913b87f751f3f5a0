#include "data/DatabaseUrl.h"

#include "data/DataError.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

QString Decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

TDatabaseUrl TDatabaseUrl::Parse(const QString &url)
{
    TDatabaseUrl result;
    if (url.startsWith(u"sqlite:")) {
        result.Driver = u"QSQLITE"_s;
        QString path = url.mid(7);
        if (path.endsWith(u"?mode=ro")) {
            result.ReadOnly = true;
            path.chop(8);
        }
        if (path.isEmpty())
            throw EDatabaseError(u"Invalid database URL \"%1\": no file named"_s.arg(url));
        if (path != u":memory:")
            path = QDir::current().absoluteFilePath(path);
        result.Path = path;
        result.DisplayName = path;
        return result;
    }
    if (!url.startsWith(u"postgresql://") && !url.startsWith(u"postgres://")) {
        // Only the scheme is repeated: the rest may hold a password.
        static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]{0,20}(?=:)"_s);
        const QRegularExpressionMatch match = scheme.match(url);
        const QString shown = match.hasMatch() ? u" \"%1:…\""_s.arg(match.captured()) : QString();
        throw EDatabaseError(
            u"Unsupported database URL%1: use sqlite:<file>, sqlite::memory: or postgresql://…"_s.arg(shown));
    }

    result.Driver = u"QPSQL"_s;
    // Parsed by hand: QUrl refuses the percent-encoded socket folders that libpq accepts as hosts. The credentials
    // end at the last "@", so a password holding an unencoded "/", "?" or ":" still stays whole.
    QString rest = url.mid(url.indexOf(u"://") + 3);
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        const QString credentials = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = credentials.indexOf(u':');
        result.User = Decoded(credentials.left(colon));
        if (colon >= 0)
            result.Password = Decoded(credentials.mid(colon + 1));
    }
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    result.Database = slash >= 0 ? Decoded(rest.mid(slash + 1)) : QString();
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0 && !authority.endsWith(u']')) {
        bool ok = false;
        result.Port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || result.Port <= 0 || result.Port > 65535)
            throw EDatabaseError(u"Invalid database URL: bad port, expected a number from 1 to 65535"_s);
        authority.truncate(colon);
    }
    result.Host = Decoded(authority);
    const QUrlQuery options(query);
    if (options.hasQueryItem(u"host"_s))
        result.Host = options.queryItemValue(u"host"_s, QUrl::FullyDecoded);
    if (result.Database.isEmpty() || result.Host.isEmpty())
        throw EDatabaseError(u"Invalid database URL: expected postgresql://user@host/database"_s);
    result.DisplayName = u"%1@%2/%3"_s.arg(result.User, result.Host, result.Database);
    return result;
}
