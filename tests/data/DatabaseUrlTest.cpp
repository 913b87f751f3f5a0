/*
 * Checks TDatabaseUrl::Parse against PostgreSQL connection URLs in the forms libpq accepts, then
 * checks what a parsed URL writes back. Each parameterized case lists the expected hosts, ports,
 * database, user, password and options. The test then renders the URL without its password, parses
 * that text again and requires the same connection target with no secret left in it. Two plain
 * tests cover the connect-option string handed to the driver and the dropping of both password and
 * sslpassword.
 */
#include "support/TestSupport.h"

#include "data/DataError.h"
#include "data/DatabaseUrl.h"

namespace {

struct TUrlCase
{
    const char *name;
    QString url;
    // Hosts and Ports are parallel lists. Ports may be empty, may hold a single port that serves
    // every host, or may hold an empty entry for a host written without a port.
    QStringList hosts, ports;
    QString database, user, password;
    // Options are compared as an ordered list of key/value pairs, so the order in the query
    // matters. A password given in the query is not among them.
    QList<std::pair<QString, QString>> options;
    friend void PrintTo(const TUrlCase &c, std::ostream *os) { *os << c.name; }
};

class DatabaseUrlForms : public testing::TestWithParam<TUrlCase>
{
};

// Every form is read as libpq reads it, and written again without its password reads back the same.
TEST_P(DatabaseUrlForms, ReadsLibpqFormsAndWritesThemBackWithoutThePassword)
{
    const TUrlCase &c = GetParam();
    const TDatabaseUrl url = TDatabaseUrl::Parse(c.url);
    EXPECT_EQ(url.Driver, u"QPSQL"_s);
    EXPECT_EQ(url.Hosts, c.hosts);
    EXPECT_EQ(url.Ports, c.ports);
    EXPECT_EQ(url.Database, c.database);
    EXPECT_EQ(url.User, c.user);
    EXPECT_EQ(url.Password, c.password);
    EXPECT_EQ(url.Options, c.options);

    const QString shown = url.WithoutPassword();
    // The secret checks run only for cases that have a password, and they cover DisplayName as
    // well as the written URL.
    if (!c.password.isEmpty()) {
        EXPECT_FALSE(shown.contains(c.password)) << shown.toStdString();
        EXPECT_FALSE(url.DisplayName.contains(c.password)) << url.DisplayName.toStdString();
    }
    // Parsing the shown URL again must give the same hosts, ports, database and user. The written
    // form must therefore keep host lists, brackets and percent-encodings readable.
    const TDatabaseUrl again = TDatabaseUrl::Parse(shown);
    EXPECT_EQ(again.Hosts, url.Hosts) << shown.toStdString();
    EXPECT_EQ(again.Ports, url.Ports) << shown.toStdString();
    EXPECT_EQ(again.Database, url.Database);
    EXPECT_EQ(again.User, url.User);
    // The options expected after the round trip are the parsed ones minus sslpassword, which
    // WithoutPassword drops as a secret.
    QList<std::pair<QString, QString>> notSecret = url.Options;
    notSecret.removeIf([](const auto &option) { return option.first == u"sslpassword"; });
    EXPECT_EQ(again.Options, notSecret);
    EXPECT_TRUE(again.Password.isEmpty());
}

using TOptions = QList<std::pair<QString, QString>>;

// Fields are, in order: name, URL, hosts, ports, database, user, password, options. An @ inside
// the query never changes the host, with or without credentials or a path. In me:p?s@s@h the
// password is p?s@s and the host is h. %25 in a bracketed IPv6 zone reads back as %, and
// %2F-encoded folders read as socket paths. password= in the query moves to Password while
// sslpassword stays an option, and ssl=true becomes sslmode=require.
INSTANTIATE_TEST_SUITE_P(
    Urls, DatabaseUrlForms,
    testing::Values(TUrlCase{"host_list_with_ports",
                             u"postgresql://u@127.0.0.1:55432,127.0.0.1:55433/db?target_session_attrs=read-write"_s,
                             {u"127.0.0.1"_s, u"127.0.0.1"_s},
                             {u"55432"_s, u"55433"_s},
                             u"db"_s,
                             u"u"_s,
                             {},
                             TOptions{{u"target_session_attrs"_s, u"read-write"_s}}},
                    TUrlCase{"port_list_in_query",
                             u"postgresql://u@h1,h2/db?port=55432,55433"_s,
                             {u"h1"_s, u"h2"_s},
                             {u"55432"_s, u"55433"_s},
                             u"db"_s,
                             u"u"_s,
                             {},
                             {}},
                    TUrlCase{"one_port_for_every_host",
                             u"postgresql://u@h1,h2/db?port=6000"_s,
                             {u"h1"_s, u"h2"_s},
                             {u"6000"_s},
                             u"db"_s,
                             u"u"_s,
                             {},
                             {}},
                    TUrlCase{"ipv6_in_brackets",
                             u"postgresql://u@[::1]:5432,[fe80::1%25eth0]/db"_s,
                             {u"::1"_s, u"fe80::1%eth0"_s},
                             {u"5432"_s, QString()},
                             u"db"_s,
                             u"u"_s,
                             {},
                             {}},
                    TUrlCase{"socket_folders",
                             u"postgresql://u@%2Ftmp%2Fa:5432,%2Ftmp%2Fb:5433/db"_s,
                             {u"/tmp/a"_s, u"/tmp/b"_s},
                             {u"5432"_s, u"5433"_s},
                             u"db"_s,
                             u"u"_s,
                             {},
                             {}},
                    TUrlCase{"hosts_and_database_in_query",
                             u"postgresql://?host=/run/postgresql,db2.example&port=5432,5433&dbname=sales&user=me"_s,
                             {u"/run/postgresql"_s, u"db2.example"_s},
                             {u"5432"_s, u"5433"_s},
                             u"sales"_s,
                             u"me"_s,
                             {},
                             {}},
                    TUrlCase{"default_socket", u"postgresql://me@/db"_s, {}, {}, u"db"_s, u"me"_s, {}, {}},
                    TUrlCase{"at_in_query_keeps_host",
                             u"postgresql://me:PW@goodhost/db?application_name=a@evilhost/db2"_s,
                             {u"goodhost"_s},
                             {},
                             u"db"_s,
                             u"me"_s,
                             u"PW"_s,
                             TOptions{{u"application_name"_s, u"a@evilhost/db2"_s}}},
                    TUrlCase{"at_in_query_without_credentials",
                             u"postgresql://goodhost/db?application_name=a@evilhost/db2"_s,
                             {u"goodhost"_s},
                             {},
                             u"db"_s,
                             {},
                             {},
                             TOptions{{u"application_name"_s, u"a@evilhost/db2"_s}}},
                    TUrlCase{"at_in_query_without_path",
                             u"postgresql://me:PW@goodhost?dbname=db&application_name=a@evilhost"_s,
                             {u"goodhost"_s},
                             {},
                             u"db"_s,
                             u"me"_s,
                             u"PW"_s,
                             TOptions{{u"application_name"_s, u"a@evilhost"_s}}},
                    TUrlCase{"question_mark_and_at_in_password",
                             u"postgresql://me:p?s@s@h/db"_s,
                             {u"h"_s},
                             {},
                             u"db"_s,
                             u"me"_s,
                             u"p?s@s"_s,
                             {}},
                    TUrlCase{"encoded_credentials",
                             u"postgresql://m%40e:a%2Fb%3Ac@h:6432/d%20b"_s,
                             {u"h"_s},
                             {u"6432"_s},
                             u"d b"_s,
                             u"m@e"_s,
                             u"a/b:c"_s,
                             {}},
                    TUrlCase{"password_in_query",
                             u"postgresql://me@h/db?password=s3cret&sslpassword=k3y"_s,
                             {u"h"_s},
                             {},
                             u"db"_s,
                             u"me"_s,
                             u"s3cret"_s,
                             TOptions{{u"sslpassword"_s, u"k3y"_s}}},
                    TUrlCase{"ssl_alias",
                             u"postgres://me@h/db?ssl=true&connect_timeout=2"_s,
                             {u"h"_s},
                             {},
                             u"db"_s,
                             u"me"_s,
                             {},
                             TOptions{{u"sslmode"_s, u"require"_s}, {u"connect_timeout"_s, u"2"_s}}}),
    [](const auto &row) { return std::string(row.param.name); });

// The driver appends its connect options as they are: every value is quoted for libpq, and a list of ports, which
// the driver's single port cannot carry, goes there too.
TEST(DatabaseUrlOptions, QuotesValuesAsLibpqReadsThem)
{
    const TDatabaseUrl url = TDatabaseUrl::Parse(
        u"postgresql://me@h1:5432,h2:5433/db?application_name=it's%20a%20%5C%20test&target_session_attrs=any"_s);
    EXPECT_EQ(url.ConnectOptions(),
              u"port='5432,5433';application_name='it\\'s a \\\\ test';target_session_attrs='any'"_s);
    // Option looks up a query option by key and returns its decoded value.
    EXPECT_EQ(url.Option(u"target_session_attrs"_s), u"any"_s);
    // One host with one port and no query leaves nothing to append, so the string is empty.
    EXPECT_EQ(TDatabaseUrl::Parse(u"postgresql://me@h:5432/db"_s).ConnectOptions(), QString());
}

TEST(DatabaseUrlOptions, WithoutPasswordDropsBothSecrets)
{
    // Both the password after the user and the sslpassword option are removed, while the user and
    // the other options stay.
    const QString shown =
        TDatabaseUrl::Parse(u"postgresql://me:s3cret@h/db?sslpassword=k3y&application_name=x"_s).WithoutPassword();
    EXPECT_EQ(shown, u"postgresql://me@h/db?application_name=x"_s);
}

} // namespace
