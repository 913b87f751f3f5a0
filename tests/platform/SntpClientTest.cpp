/*
 * Checks the SNTP client against small UDP servers on loopback addresses, each answering one
 * request from its own thread with datagrams the test builds. Reply builds a 48-byte reply whose
 * leap, mode, stratum, size and echoed originate time can be varied. The cases check which replies
 * give the server time as local time, which end the query with 0, and which the client skips while
 * it waits for a genuine answer. Other tests check the request itself, time-outs, IPv6, refused
 * ports, several resolved addresses sharing one time-out, and unresolvable hosts. The fixture pins
 * TZ to Central European rules.
 */
#include "support/TestSupport.h"

#include "platform/SntpClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace {

// Seconds from 1900-01-01 to 1970-01-01, the offset between NTP and Unix time.
constexpr std::uint64_t UnixEpochInNtpSeconds = 2'208'988'800;

// A UTC instant as a server writes it: the fraction truncated, the seconds counted modulo 2^32 from 1900.
std::uint64_t NtpTimestamp(const QDateTime &utc)
{
    const qint64 ms = utc.toMSecsSinceEpoch();
    // Masking to 32 bits wraps the era, so instants from 2036 on start again near 0, as in the
    // era_from_2036 case.
    const std::uint64_t seconds = (std::uint64_t(ms / 1000) + UnixEpochInNtpSeconds) & 0xFFFF'FFFFu;
    // Milliseconds scaled to a 32-bit binary fraction and truncated; for example, 500 ms gives
    // 2^31.
    return seconds << 32 | (std::uint64_t(ms % 1000) << 32) / 1000;
}

std::uint64_t Read64(const QByteArray &bytes, int at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

void Write64(QByteArray &bytes, int at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = char(value >> (56 - 8 * i));
}

struct TReplyFields
{
    int Leap = 0;
    int Mode = 4;
    int Stratum = 2;
    bool EchoOriginate = true;
    int Size = 48;
};

QByteArray Reply(const QByteArray &request, const QDateTime &serverUtc, TReplyFields f = {})
{
    QByteArray reply(std::max(f.Size, 48), '\0');
    // Leap indicator in the top two bits, version 3 in the middle three, and mode in the low
    // three, where 4 is a server reply.
    reply[0] = char(f.Leap << 6 | 3 << 3 | f.Mode);
    reply[1] = char(f.Stratum);
    if (f.EchoOriginate)
        reply.replace(24, 8, request.mid(40, 8));
    // An invalid time leaves the receive and transmit fields at zero.
    if (serverUtc.isValid()) {
        Write64(reply, 32, NtpTimestamp(serverUtc));
        Write64(reply, 40, NtpTimestamp(serverUtc));
    }
    // Sizes below 48 cut the reply short; larger sizes keep zero bytes after it, as a trailing
    // authentication field would.
    reply.truncate(f.Size);
    return reply;
}

struct TSend
{
    QByteArray Bytes;
    // Sent from a second socket, so the source port differs from the port the client asked.
    bool FromOtherPort = false;
};
using TAnswer = std::function<std::vector<TSend>(const QByteArray &request)>;

// A time server on a loopback address that answers the first request as the test says, from its own thread.
class TSntpServerStub
{
public:
    // port 0: any free port.
    TSntpServerStub(const QHostAddress &address, TAnswer answer, quint16 wantedPort = 0)
    {
        // The constructor waits until the thread has bound and reported its port, or 0 on failure,
        // so the port is known before the client sends.
        std::promise<quint16> bound;
        std::future<quint16> port = bound.get_future();
        m_thread = std::thread([this, address, wantedPort, answer = std::move(answer), &bound] {
            QUdpSocket socket, other;
            const bool ok = socket.bind(address, wantedPort) && other.bind(address, 0);
            bound.set_value(ok ? socket.localPort() : 0);
            // Only the first datagram gets an answer; if none comes within 5 s the thread ends.
            if (!ok || !socket.waitForReadyRead(5000))
                return;
            m_request.resize(int(socket.pendingDatagramSize()));
            QHostAddress client;
            quint16 clientPort = 0;
            socket.readDatagram(m_request.data(), m_request.size(), &client, &clientPort);
            for (const TSend &send : answer(m_request)) {
                (send.FromOtherPort ? other : socket).writeDatagram(send.Bytes, client, clientPort);
                (send.FromOtherPort ? other : socket).waitForBytesWritten(1000);
            }
            // Anything more from the client would be a second request.
            if (socket.waitForReadyRead(100))
                m_extraRequests = true;
        });
        m_port = port.get();
    }
    ~TSntpServerStub() { Join(); }
    TSntpServerStub(const TSntpServerStub &) = delete;
    TSntpServerStub &operator=(const TSntpServerStub &) = delete;

    quint16 Port() const { return m_port; }
    // The request received; read after Join().
    const QByteArray &Request() const { return m_request; }
    bool ExtraRequests() const { return m_extraRequests; }
    // Must run before Request or ExtraRequests is read; the destructor runs it too.
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
    quint16 m_port = 0;
    QByteArray m_request;
    bool m_extraRequests = false;
};

// Central European time with its summer rule, so that local times are the same on every machine.
class SntpClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char *tz = std::getenv("TZ"))
            m_oldTz = tz;
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
    }
    void TearDown() override
    {
        if (m_oldTz)
            qputenv("TZ", m_oldTz->c_str());
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_oldTz;
};

QDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

QDateTime Local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// 13:05:09.127 UTC is 14:05:09.127 CET, the local time most cases expect.
const QDateTime ServerTime = Utc(2008, 3, 5, 13, 5, 9, 127);

struct TReplyCase
{
    const char *name;
    TAnswer answer;
    QDateTime expected; // invalid: the client returns 0
    // Set for replies the client must skip as not its answer, so it waits out ReceiveTimeout; left
    // false for replies that end the query at once.
    bool waitsFullTimeout = false;
    friend void PrintTo(const TReplyCase &c, std::ostream *os) { *os << c.name; }
};

TAnswer One(TReplyFields f, QDateTime utc = ServerTime)
{
    return [f, utc](const QByteArray &request) { return std::vector<TSend>{{Reply(request, utc, f)}}; };
}

// A datagram the client must ignore, then the genuine answer.
TAnswer ThenGenuine(TReplyFields bad, bool badFromOtherPort = false)
{
    return [bad, badFromOtherPort](const QByteArray &request) {
        return std::vector<TSend>{{Reply(request, Utc(1999, 1, 1, 0, 0, 0), bad), badFromOtherPort},
                                  {Reply(request, ServerTime)}};
    };
}

TAnswer FromAnotherPort()
{
    return [](const QByteArray &request) { return std::vector<TSend>{{Reply(request, ServerTime), true}}; };
}

class SntpClientReply : public SntpClientTest, public testing::WithParamInterface<TReplyCase>
{
};

TEST_P(SntpClientReply, ReturnsLocalServerTimeOnlyForAcceptableAnswer)
{
    const TReplyCase &c = GetParam();
    TSntpServerStub server(QHostAddress::LocalHost, c.answer);
    SntpClient client;
    client.Host = u"127.0.0.1"_s;
    client.Port = server.Port();
    // With a 600 ms time-out, a reply that ends the query must do so well under 400 ms, while
    // skipped ones keep the client waiting at least 550 ms.
    client.ReceiveTimeout = 600;

    QElapsedTimer elapsed;
    elapsed.start();
    const TDateTime answer = client.DateTime();
    const qint64 ms = elapsed.elapsed();
    server.Join();

    if (c.expected.isValid()) {
        EXPECT_EQ(ToQDateTime(answer), c.expected);
        EXPECT_EQ(client.AnswerUtc, c.expected.toUTC());
        EXPECT_LT(ms, 400);
    } else {
        EXPECT_EQ(answer, 0.0);
        EXPECT_FALSE(client.AnswerUtc.isValid());
        if (c.waitsFullTimeout)
            EXPECT_GE(ms, 550);
        else
            EXPECT_LT(ms, 400) << "an authentic but unsynchronised answer needs no more waiting";
    }
    // Whatever the reply, the client never sends the same server a second request.
    EXPECT_FALSE(server.ExtraRequests());
}

// 12:00 UTC on 1 July is 14:00 CEST, so the offset is the one in force at the answered instant.
// Leap 3 and strata 0 and 16 end the query with 0; short, unmatched, client-mode, zero-time or
// other-port datagrams are skipped.
INSTANTIATE_TEST_SUITE_P(
    Replies, SntpClientReply,
    testing::Values(
        TReplyCase{"good", One({}), Local(2008, 3, 5, 14, 5, 9, 127)},
        TReplyCase{"summer_offset_of_that_instant", One({}, Utc(2008, 7, 1, 12, 0, 0)), Local(2008, 7, 1, 14, 0, 0)},
        TReplyCase{"era_from_2036", One({}, Utc(2040, 2, 1, 10, 0, 0, 5)), Local(2040, 2, 1, 11, 0, 0, 5)},
        TReplyCase{"stratum_15", One({.Stratum = 15}), Local(2008, 3, 5, 14, 5, 9, 127)},
        TReplyCase{"trailing_mac", One({.Size = 68}), Local(2008, 3, 5, 14, 5, 9, 127)},
        TReplyCase{"leap_3_unsynchronised", One({.Leap = 3}), {}},
        TReplyCase{"stratum_0_kiss_of_death", One({.Stratum = 0}), {}},
        TReplyCase{"stratum_16", One({.Stratum = 16}), {}}, // one above the largest valid stratum
        TReplyCase{"short_47_bytes", One({.Size = 47}), {}, true},
        TReplyCase{"not_echoing_request", One({.EchoOriginate = false}), {}, true},
        TReplyCase{"client_mode", One({.Mode = 3}), {}, true},
        TReplyCase{"zero_transmit_time", One({}, QDateTime()), {}, true},
        TReplyCase{"from_another_port", FromAnotherPort(), {}, true},
        TReplyCase{"short_then_genuine", ThenGenuine({.Size = 47}), Local(2008, 3, 5, 14, 5, 9, 127)},
        TReplyCase{"not_echoing_then_genuine", ThenGenuine({.EchoOriginate = false}), Local(2008, 3, 5, 14, 5, 9, 127)},
        TReplyCase{"other_port_then_genuine", ThenGenuine({}, true), Local(2008, 3, 5, 14, 5, 9, 127)}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SntpClientTest, SendsOneClientRequestStampedWithTheLocalClock)
{
    TSntpServerStub server(QHostAddress::LocalHost, One({}));
    SntpClient client;
    client.Host = u"127.0.0.1"_s;
    client.Port = server.Port();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    client.DateTime();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    server.Join();

    const QByteArray &request = server.Request();
    ASSERT_EQ(request.size(), 48);
    // 0x1B is leap 0, version 3, mode 3, a client request.
    EXPECT_EQ(std::uint8_t(request[0]), 0x1B);
    const std::uint64_t transmit = Read64(request, 40);
    // Converts the transmit stamp back to Unix milliseconds: whole seconds less the 1900 offset,
    // plus the fraction times 1000 over 2^32.
    const qint64 sentMs =
        qint64((transmit >> 32) - UnixEpochInNtpSeconds) * 1000 + qint64(((transmit & 0xFFFF'FFFFu) * 1000) >> 32);
    // One millisecond of slack each way, as the stamp is truncated.
    EXPECT_GE(sentMs, before - 1);
    EXPECT_LE(sentMs, after + 1);
    EXPECT_FALSE(server.ExtraRequests());
}

TEST_F(SntpClientTest, ReturnsZeroWhenNothingAnswersInTime)
{
    // This server receives the request but never answers.
    TSntpServerStub server(QHostAddress::LocalHost, [](const QByteArray &) { return std::vector<TSend>{}; });
    SntpClient client;
    client.Host = u"127.0.0.1"_s;
    client.Port = server.Port();
    client.ReceiveTimeout = 500;

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(client.DateTime(), 0.0);
    EXPECT_GE(elapsed.elapsed(), 480);
    EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST_F(SntpClientTest, AsksOverIpv6Loopback)
{
    // Skipped where ::1 cannot be bound.
    if (QUdpSocket probe; !probe.bind(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    TSntpServerStub server(QHostAddress::LocalHostIPv6, One({}));
    SntpClient client;
    client.Host = u"::1"_s;
    client.Port = server.Port();
    EXPECT_EQ(ToQDateTime(client.DateTime()), Local(2008, 3, 5, 14, 5, 9, 127));
}

TEST_F(SntpClientTest, ClosedPortFailsAtOnce)
{
    quint16 closedPort = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        // The port is released when the probe goes out of scope, so nothing listens there and the
        // client's datagram is refused rather than left unanswered.
        closedPort = probe.localPort();
    }
    SntpClient client;
    client.Host = u"127.0.0.1"_s;
    client.Port = closedPort;
    client.ReceiveTimeout = 5000;

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(client.DateTime(), TSntpError);
    EXPECT_LT(elapsed.elapsed(), 2500) << "a refusal must not wait out the time-out";
    EXPECT_FALSE(client.AnswerUtc.isValid());
}

// What the first of two addresses does; the second, 127.0.0.1, answers properly on the same port.
enum class TFirstAddress : std::uint8_t
{
    Refuses,
    Silent,
    Unsynchronised
};

struct TAddressCase
{
    const char *name;
    TFirstAddress first;
    friend void PrintTo(const TAddressCase &c, std::ostream *os) { *os << c.name; }
};

class SntpClientAddresses : public SntpClientTest, public testing::WithParamInterface<TAddressCase>
{
};

TEST_P(SntpClientAddresses, AsksTheNextAddressWithinTheOneTimeout)
{
    const TAddressCase &c = GetParam();
    TSntpServerStub good(QHostAddress::LocalHost, One({}));
    const QHostAddress firstAddress(u"127.0.0.2"_s);
    QUdpSocket silent;
    std::optional<TSntpServerStub> unsynchronised;
    if (c.first == TFirstAddress::Silent) {
        // Bound but never read, so requests arrive and go unanswered.
        ASSERT_TRUE(silent.bind(firstAddress, good.Port()));
    }
    if (c.first == TFirstAddress::Unsynchronised)
        unsynchronised.emplace(firstAddress, One({.Leap = 3}), good.Port());

    SntpClient client;
    client.Host = u"pool.example"_s;
    client.Port = good.Port();
    client.ReceiveTimeout = 5000; // a share of one second for each address
    QStringList resolved;
    // Replaces name lookup; the host must be resolved once and its addresses tried in the order
    // returned.
    client.Resolve = [&resolved](const QString &host) {
        resolved << host;
        return QStringList{u"127.0.0.2"_s, u"127.0.0.1"_s};
    };

    QElapsedTimer elapsed;
    elapsed.start();
    const TDateTime answer = client.DateTime();
    const qint64 ms = elapsed.elapsed();
    good.Join();

    EXPECT_EQ(resolved, QStringList{u"pool.example"_s});
    EXPECT_EQ(ToQDateTime(answer), Local(2008, 3, 5, 14, 5, 9, 127));
    EXPECT_EQ(client.AnswerUtc, ServerTime);
    EXPECT_LT(ms, 4000);
    if (c.first == TFirstAddress::Silent) {
        EXPECT_GE(ms, 950) << "the silent address had its share first";
        EXPECT_TRUE(silent.hasPendingDatagrams());
    } else {
        EXPECT_LT(ms, 950) << "a refusing or unusable address does not hold up the next";
    }
}

INSTANTIATE_TEST_SUITE_P(FirstAddress, SntpClientAddresses,
                         testing::Values(TAddressCase{"refuses", TFirstAddress::Refuses},
                                         TAddressCase{"silent", TFirstAddress::Silent},
                                         TAddressCase{"unsynchronised", TFirstAddress::Unsynchronised}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(SntpClientTest, AnswerFromTheFirstAddressLeavesTheOthersUnasked)
{
    TSntpServerStub good(QHostAddress::LocalHost, One({}));
    QUdpSocket second;
    ASSERT_TRUE(second.bind(QHostAddress(u"127.0.0.2"_s), good.Port()));
    SntpClient client;
    client.Host = u"pool.example"_s;
    client.Port = good.Port();
    client.Resolve = [](const QString &) { return QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s}; };
    EXPECT_EQ(ToQDateTime(client.DateTime()), Local(2008, 3, 5, 14, 5, 9, 127));
    good.Join();
    // No request reached the second address.
    EXPECT_FALSE(second.waitForReadyRead(100));
}

TEST_F(SntpClientTest, EveryAddressRefusingFailsAtOnce)
{
    SntpClient client;
    client.Host = u"pool.example"_s;
    client.Port = 9; // nothing listens there on these loopback addresses
    client.Resolve = [](const QString &) { return QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}; };
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(client.DateTime(), TSntpError);
    // Both refusals come back at once, well inside one address's share of the time-out.
    EXPECT_LT(elapsed.elapsed(), 950);
}

TEST_F(SntpClientTest, ThrowsWhenTheHostCannotBeResolved)
{
    SntpClient client;
    // An invalid domain, an empty name and a name with a space must each throw.
    for (const QString &host : {u"nohost.invalid"_s, u""_s, u"bad host name"_s}) {
        client.Host = host;
        EXPECT_THROW(client.DateTime(), TSntpError) << host.toStdString();
    }
}

} // namespace
