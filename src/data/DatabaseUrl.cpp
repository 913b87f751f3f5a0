#include "data/DatabaseUrl.h"

#include "data/DataError.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString Decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

[[noreturn]] void Invalid(const QString &reason)
{
    throw EDatabaseError(u"Invalid database URL: "_s + reason);
}

// The keywords libpq 15 takes besides host, port, dbname, user and password, which the URL's own parts carry.
bool KnownKeyword(const QString &keyword)
{
    static const QStringList known =
        u"service passfile channel_binding connect_timeout hostaddr client_encoding options application_name "
        "fallback_application_name keepalives keepalives_idle keepalives_interval keepalives_count tcp_user_timeout "
        "sslmode sslcompression sslcert sslkey sslpassword sslrootcert sslcrl sslcrldir sslsni requirepeer "
        "ssl_min_protocol_version ssl_max_protocol_version gssencmode krbsrvname gsslib replication "
        "target_session_attrs"_s.split(u' ');
    return known.contains(keyword);
}

// A keyword is named in a message only when it looks like one: a mistyped URL can put a password where a keyword
// belongs.
QString Named(const QString &keyword)
{
    static const QRegularExpression word(u"^[A-Za-z_][A-Za-z0-9_]{0,39}$"_s);
    return word.match(keyword).hasMatch() ? u"\"%1\""_s.arg(keyword) : u"(not shown)"_s;
}

bool ValidPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535 && !text.startsWith(u'+');
}

// One item of the host list of the authority: name[:port], [IPv6 address][:port] or a percent-encoded socket folder.
void AddHostItem(const QString &item, QStringList &hosts, QStringList &ports)
{
    QString host;
    QString port;
    bool hasPort = false;
    if (item.startsWith(u'[')) {
        const qsizetype close = item.indexOf(u']');
        if (close < 0)
            Invalid(u"an IPv6 address opened with \"[\" is not closed with \"]\""_s);
        host = Decoded(item.mid(1, close - 1));
        if (host.isEmpty())
            Invalid(u"an empty IPv6 address \"[]\""_s);
        const QString after = item.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            Invalid(u"expected \":\" and a port after an IPv6 address in brackets"_s);
        hasPort = !after.isEmpty();
        port = after.mid(1);
    } else {
        const qsizetype colon = item.indexOf(u':');
        hasPort = colon >= 0;
        host = Decoded(hasPort ? item.left(colon) : item);
        port = hasPort ? item.mid(colon + 1) : QString();
    }
    port = Decoded(port);
    if (hasPort && !ValidPort(port))
        Invalid(u"bad port, expected a number from 1 to 65535"_s);
    hosts.append(host);
    ports.append(port);
}

// A list of the query (host=a,b or port=1,2); an empty list for an empty value.
QStringList Items(const QString &value)
{
    return value.isEmpty() ? QStringList() : value.split(u',');
}

// A value quoted for a libpq connection string.
QString Quoted(QString value)
{
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'\'', u"\\'"_s);
    return u'\'' + value + u'\'';
}

// A host item as the authority writes it, the port aside.
QString HostText(const QString &host, bool encoded)
{
    if (host.contains(u':'))
        return u'[' + (encoded ? QString::fromUtf8(QUrl::toPercentEncoding(host, ":")) : host) + u']';
    return encoded ? QString::fromUtf8(QUrl::toPercentEncoding(host)) : host;
}

// The host list as the authority writes it: per-host ports beside their hosts; one port for several hosts is left
// to the caller.
QString Authority(const TDatabaseUrl &url, bool encoded)
{
    const bool perHost = url.Ports.size() == url.Hosts.size() || (url.Hosts.isEmpty() && url.Ports.size() == 1);
    QStringList items;
    for (qsizetype i = 0; i < std::max(url.Hosts.size(), perHost ? url.Ports.size() : 0); ++i) {
        QString item = HostText(url.Hosts.value(i), encoded);
        if (perHost && !url.Ports.value(i).isEmpty())
            item += u':' + url.Ports.value(i);
        items.append(item);
    }
    return items.join(u',');
}

// Everything after "postgresql://". The credentials end at the last "@" of the authority, and the authority ends
// at the first "/" or, once an "@" was seen, at the next "?": an "@" in the path or in a query value (an
// application name) never moves the host, and a "?" or ":" in a password needs no encoding. A "/" or "@" inside a
// user name or password must be written %2F and %40, as libpq requires.
void ParsePostgres(const QString &rest, TDatabaseUrl &result)
{
    qsizetype end = rest.indexOf(u'/');
    if (end < 0)
        end = rest.size();
    const qsizetype firstAt = rest.left(end).indexOf(u'@');
    if (const qsizetype q = rest.indexOf(u'?', std::max<qsizetype>(firstAt, 0)); q >= 0 && q < end)
        end = q;
    const QString authority = rest.left(end);
    QString path = rest.mid(end);
    QString query;
    if (const qsizetype q = path.indexOf(u'?'); q >= 0) {
        query = path.mid(q + 1);
        path.truncate(q);
    }
    if (path.contains(u'@'))
        Invalid(u"an \"@\" after the host; write \"/\" and \"@\" inside a user name or password as %2F and %40"_s);

    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString credentials = authority.left(at);
        const qsizetype colon = credentials.indexOf(u':');
        result.User = Decoded(credentials.left(colon));
        if (colon >= 0)
            result.Password = Decoded(credentials.mid(colon + 1));
    }
    const QString hostList = authority.mid(at + 1);
    if (!hostList.isEmpty()) {
        for (const QString &item : hostList.split(u','))
            AddHostItem(item, result.Hosts, result.Ports);
    }
    result.Database = Decoded(path.mid(1));

    for (const QString &parameter : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = parameter.indexOf(u'=');
        // Not named: a parameter without "=" may well be a password typed in the wrong place.
        if (equals < 0)
            Invalid(u"a query parameter has no \"=\" and value"_s);
        QString keyword = Decoded(parameter.left(equals));
        QString value = Decoded(parameter.mid(equals + 1));
        if (keyword == u"host") {
            result.Hosts = Items(value);
        } else if (keyword == u"port") {
            result.Ports = Items(value);
            for (const QString &port : std::as_const(result.Ports)) {
                if (!port.isEmpty() && !ValidPort(port))
                    Invalid(u"bad port, expected a number from 1 to 65535"_s);
            }
        } else if (keyword == u"dbname") {
            result.Database = value;
        } else if (keyword == u"user") {
            result.User = value;
        } else if (keyword == u"password") {
            result.Password = value;
        } else if (keyword == u"load_balance_hosts") {
            Invalid(u"\"load_balance_hosts\" needs libpq 16, and this system has libpq 15; list the hosts in the "
                    "order they should be tried"_s);
        } else {
            if (keyword == u"ssl") {
                // libpq's own alias, for URLs written for other drivers.
                if (value != u"true")
                    Invalid(u"\"ssl\" takes only the value true (use sslmode for the others)"_s);
                keyword = u"sslmode"_s;
                value = u"require"_s;
            }
            if (!KnownKeyword(keyword))
                Invalid(u"unknown connection keyword %1 in the query"_s.arg(Named(keyword)));
            // The Qt driver turns every ";" of its connect options into a space, inside quotes too.
            if (value.contains(u';'))
                Invalid(
                    u"the value of \"%1\" holds a \";\", which the Qt PostgreSQL driver cannot pass on"_s.arg(keyword));
            if (keyword == u"target_session_attrs" &&
                !QStringList{u"any"_s, u"read-write"_s, u"read-only"_s, u"primary"_s, u"standby"_s, u"prefer-standby"_s}
                     .contains(value))
                Invalid(u"target_session_attrs takes any, read-write, read-only, primary, standby or "
                        "prefer-standby"_s);
            result.Options.append({keyword, value});
        }
    }

    // Hosts and ports given but all left empty are libpq's defaults.
    if (std::all_of(result.Hosts.cbegin(), result.Hosts.cend(), [](const QString &h) { return h.isEmpty(); }))
        result.Hosts.clear();
    if (std::all_of(result.Ports.cbegin(), result.Ports.cend(), [](const QString &p) { return p.isEmpty(); }))
        result.Ports.clear();
    if (result.Ports.size() > 1 && result.Ports.size() != std::max<qsizetype>(result.Hosts.size(), 1))
        Invalid(u"%1 ports for %2 hosts; give one port for all hosts or one for each"_s.arg(result.Ports.size())
                    .arg(std::max<qsizetype>(result.Hosts.size(), 1)));
    for (const QString &host : std::as_const(result.Hosts)) {
        if (host.contains(u','))
            Invalid(u"a host name holds a \",\""_s);
    }
    const auto holdsNul = [](const QString &text) { return text.contains(QChar(0)); };
    if (holdsNul(result.User) || holdsNul(result.Password) || holdsNul(result.Database) ||
        std::any_of(result.Hosts.cbegin(), result.Hosts.cend(), holdsNul) ||
        std::any_of(result.Options.cbegin(), result.Options.cend(), [&](const auto &o) { return holdsNul(o.second); }))
        Invalid(u"a part of the URL holds a NUL character (%00)"_s);
    if (result.Database.isEmpty())
        Invalid(u"expected postgresql://user@host/database"_s);

    QString shownHosts = Authority(result, false);
    if (result.Ports.size() == 1 && result.Hosts.size() > 1)
        shownHosts += u" (port %1)"_s.arg(result.Ports.first());
    result.DisplayName = u"%1@%2/%3"_s.arg(result.User, shownHosts, result.Database);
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
    ParsePostgres(url.mid(url.indexOf(u"://") + 3), result);
    return result;
}

QString TDatabaseUrl::Option(const QString &keyword) const
{
    QString value;
    for (const auto &[key, given] : Options) {
        if (key == keyword)
            value = given;
    }
    return value;
}

QString TDatabaseUrl::ConnectOptions() const
{
    QStringList items;
    if (Ports.size() > 1)
        items.append(u"port="_s + Quoted(Ports.join(u',')));
    for (const auto &[keyword, value] : Options)
        items.append(keyword + u'=' + Quoted(value));
    return items.join(u';');
}

QString TDatabaseUrl::WithoutPassword() const
{
    if (Driver != u"QPSQL")
        return ReadOnly ? u"sqlite:%1?mode=ro"_s.arg(Path) : u"sqlite:"_s + Path;
    const auto encoded = [](const QString &text) { return QString::fromUtf8(QUrl::toPercentEncoding(text)); };
    QString url = u"postgresql://"_s;
    if (!User.isEmpty())
        url += encoded(User) + u'@';
    url += Authority(*this, true) + u'/' + encoded(Database);
    QStringList query;
    if (Ports.size() == 1 && Hosts.size() > 1)
        query.append(u"port="_s + Ports.first());
    for (const auto &[keyword, value] : Options) {
        if (keyword != u"sslpassword")
            query.append(keyword + u'=' + encoded(value));
    }
    if (!query.isEmpty())
        url += u'?' + query.join(u'&');
    return url;
}
