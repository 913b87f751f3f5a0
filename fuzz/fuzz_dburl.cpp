// Feeds arbitrary text to the database URL reader, with a password put where a user would type one. Whatever the
// rest of the URL holds, the reader gives a URL or an error, and neither the error's text, the name shown for the
// database nor the URL written again without its password ever holds the password. A URL written again reads back
// the same, and a query (its values may hold "@" and "/") never changes the hosts or the credentials.
#include "data/DataError.h"
#include "data/DatabaseUrl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<TDatabaseUrl> Parsed(const QString &url, QString &shown)
{
    try {
        TDatabaseUrl parsed = TDatabaseUrl::Parse(url);
        shown = parsed.DisplayName + u' ' + parsed.WithoutPassword();
        return parsed;
    } catch (const EDatabaseError &error) {
        shown = error.Message();
        return std::nullopt;
    }
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Input: scheme \0 password \0 rest [\0 query]; the URL is scheme://me:password@rest[?query], or the input as
    // it is.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    QString url = QString::fromUtf8(bytes);
    QString password;
    QString withoutQuery;
    QString query;
    if (parts.size() == 3 || parts.size() == 4) {
        password = QString::fromUtf8(parts[1]);
        url = QString::fromUtf8(parts[0]) + u"://me:"_s + password + u'@' + QString::fromUtf8(parts[2]);
        if (parts.size() == 4) {
            withoutQuery = url;
            query = QString::fromUtf8(parts[3]);
            url += u'?' + query;
        }
    }
    // A password too short to tell apart, also written elsewhere in the URL, or part of the messages' own words may
    // show for that other reason.
    static const QString ownWords =
        u"Unsupported database URL: use sqlite:<file>, sqlite::memory: or postgresql://… "
        "Invalid database URL: bad port, expected a number from 1 to 65535 expected postgresql://user@host/database "
        "no file named postgresql://me@ (port ) ports for hosts; give one port for all hosts or one for each "
        "an IPv6 address opened with \"[\" is not closed with \"]\" an empty IPv6 address \"[]\" "
        "expected \":\" and a port after an IPv6 address in brackets "
        "an \"@\" after the host; write \"/\" and \"@\" inside a user name or password as %2F and %40 "
        "a query parameter has no \"=\" and value \"load_balance_hosts\" needs libpq 16, and this system has "
        "libpq 15; list the hosts in the order they should be tried \"ssl\" takes only the value true (use "
        "sslmode for the others) unknown connection keyword (not shown) in the query target_session_attrs takes "
        "any, read-write, read-only, primary, standby or prefer-standby a host name holds a \",\" a part of the "
        "URL holds a NUL character (%00) the value of holds a \";\", which the Qt PostgreSQL driver cannot pass "
        "on"_s;
    // An SQLite URL is a file name and holds no password.
    const bool checkable = !url.startsWith(u"sqlite:"_s) && password.size() >= 4 && url.count(password) == 1 &&
                           !password.contains(u"me"_s) && !ownWords.contains(password);

    QString shown;
    const std::optional<TDatabaseUrl> parsed = Parsed(url, shown);
    // A "/" ends the authority, as in libpq: what follows it is a path and a query, which are shown, not a password.
    if (checkable && (!parsed || !password.contains(u'/')))
        Require(!shown.contains(password));
    if (!parsed || parsed->Driver != u"QPSQL")
        return 0;

    QString again;
    const std::optional<TDatabaseUrl> reread = Parsed(parsed->WithoutPassword(), again);
    Require(reread.has_value());
    Require(reread->Hosts == parsed->Hosts && reread->Ports == parsed->Ports);
    Require(reread->Database == parsed->Database && reread->User == parsed->User && reread->Password.isEmpty());
    // Every option is one quoted item: no value ends an item early.
    Require(parsed->ConnectOptions().count(u';') ==
            std::max<qsizetype>(parsed->Options.size() + (parsed->Ports.size() > 1 ? 1 : 0) - 1, 0));

    if (!withoutQuery.isEmpty() && !parts[2].contains('?') && !query.contains(u"host"_s, Qt::CaseInsensitive) &&
        !query.contains(u"user"_s, Qt::CaseInsensitive) && !query.contains(u"password"_s, Qt::CaseInsensitive) &&
        !query.contains(u'%')) {
        QString ignored;
        if (const std::optional<TDatabaseUrl> base = Parsed(withoutQuery, ignored))
            Require(base->Hosts == parsed->Hosts && base->User == parsed->User && base->Password == parsed->Password);
    }
    return 0;
}
