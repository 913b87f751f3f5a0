#include "platform/SntpClient.h"

#include <QDateTime>
#include <QUrl>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <system_error>
#include <vector>

namespace {

constexpr int PacketSize = 48;
constexpr std::uint64_t UnixEpochInNtpSeconds = 2'208'988'800; // 1900-01-01 to 1970-01-01
constexpr std::int64_t NtpEraSeconds = std::int64_t(1) << 32;

std::uint64_t ReadBigEndian64(QByteArrayView bytes, qsizetype at)
{
    std::uint64_t value = 0;
    for (qsizetype i = 0; i < 8; ++i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

void WriteBigEndian64(std::array<char, PacketSize> &bytes, std::size_t at, std::uint64_t value)
{
    for (std::size_t i = 0; i < 8; ++i)
        bytes[at + i] = char(value >> (56 - 8 * i));
}

[[noreturn]] void ThrowSystemError(const char *call)
{
    const int error = errno;
    throw TSntpError(std::string(call) + " failed: " + std::generic_category().message(error));
}

// The local clock as an NTP timestamp. The bits below a microsecond are random: a forged reply then has to have
// seen the request to echo it, which plain guessing of the send time cannot do.
std::uint64_t RequestTimestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t seconds = (std::uint64_t(now.tv_sec) + UnixEpochInNtpSeconds) & 0xFFFF'FFFFu;
    std::uint64_t fraction = (std::uint64_t(now.tv_nsec) << 32) / 1'000'000'000u;
    static std::random_device random;
    fraction = (fraction & ~std::uint64_t(0xFFF)) | (random() & 0xFFF);
    return seconds << 32 | fraction;
}

class TSocket
{
public:
    explicit TSocket(int fd) : m_fd(fd) {}
    ~TSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TSocket(const TSocket &) = delete;
    TSocket &operator=(const TSocket &) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

struct TAddressList
{
    addrinfo *Head = nullptr;
    ~TAddressList()
    {
        if (Head)
            freeaddrinfo(Head);
    }
};

struct TEndpoint
{
    sockaddr_storage Address{};
    socklen_t Length = 0;
    int Family = AF_UNSPEC;
};

// Appends what getaddrinfo finds for name; returns its error code.
int AddEndpoints(const char *name, int port, int flags, std::vector<TEndpoint> &endpoints)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV | flags;
    TAddressList addresses;
    const int resolved = getaddrinfo(name, std::to_string(port).c_str(), &hints, &addresses.Head);
    if (resolved != 0)
        return resolved;
    for (const addrinfo *a = addresses.Head; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TEndpoint endpoint;
        std::memcpy(&endpoint.Address, a->ai_addr, a->ai_addrlen);
        endpoint.Length = a->ai_addrlen;
        endpoint.Family = a->ai_family;
        endpoints.push_back(endpoint);
    }
    return 0;
}

[[noreturn]] void ThrowResolveError(const std::string &host, int error)
{
    if (error == EAI_SYSTEM)
        ThrowSystemError("getaddrinfo");
    throw TSntpError("Cannot resolve " + host + ": " + gai_strerror(error));
}

// One address being asked: its connected socket and the transmit stamp of the request sent to it.
struct TAttempt
{
    explicit TAttempt(int fd) : Socket(fd) {}
    TSocket Socket;
    std::uint64_t Sent = 0;
    bool Done = false;
};

std::string FailureText(const char *call, int error)
{
    return std::string(call) + " failed: " + std::generic_category().message(error);
}

} // namespace

TSntpReply ParseSntpReply(QByteArrayView datagram, std::uint64_t requestTransmit)
{
    // A reply may carry extension fields or a MAC after the 48-byte header; they are not needed.
    if (datagram.size() < PacketSize)
        return {};
    const auto first = std::uint8_t(datagram[0]);
    const int leap = first >> 6;
    const int mode = first & 0x7;
    const int stratum = std::uint8_t(datagram[1]);
    const std::uint64_t originate = ReadBigEndian64(datagram, 24);
    const std::uint64_t transmit = ReadBigEndian64(datagram, 40);
    if (mode != 4 || originate != requestTransmit || transmit == 0)
        return {};
    if (leap == 3 || stratum == 0 || stratum > 15)
        return {TSntpReply::Kind::Unsynchronised, transmit};
    return {TSntpReply::Kind::Time, transmit};
}

std::int64_t NtpToUnixMsecs(std::uint64_t timestamp)
{
    const std::uint64_t seconds = timestamp >> 32;
    const std::uint64_t fraction = timestamp & 0xFFFF'FFFFu;
    std::int64_t unixSeconds = std::int64_t(seconds) - std::int64_t(UnixEpochInNtpSeconds);
    if ((seconds & 0x8000'0000u) == 0)
        unixSeconds += NtpEraSeconds;
    // Round to the nearest millisecond: servers truncate their fraction, so .127 often arrives as .12699999.
    const auto msecs = std::int64_t((fraction * 1000 + (std::uint64_t(1) << 31)) >> 32);
    return unixSeconds * 1000 + msecs;
}

TDateTime NtpToLocalDateTime(std::uint64_t timestamp)
{
    return ToDateTime(QDateTime::fromMSecsSinceEpoch(NtpToUnixMsecs(timestamp)));
}

TDateTime SntpClient::DateTime()
{
    AnswerUtc = QDateTime();
    // Internationalised names go out in their ASCII form; address literals such as "::1" are no domain names and
    // pass unchanged.
    const QString trimmed = Host.trimmed();
    QByteArray host = QUrl::toAce(trimmed);
    if (host.isEmpty())
        host = trimmed.toUtf8();
    if (host.isEmpty())
        throw TSntpError("No time server host given");
    if (Port < 1 || Port > 65535)
        throw TSntpError("Invalid port " + std::to_string(Port));

    std::vector<TEndpoint> endpoints;
    if (Resolve) {
        for (const QString &literal : Resolve(trimmed)) {
            if (const int error = AddEndpoints(literal.toUtf8().constData(), Port, AI_NUMERICHOST, endpoints))
                ThrowResolveError(literal.toStdString(), error);
        }
    } else if (const int error = AddEndpoints(host.constData(), Port, 0, endpoints)) {
        ThrowResolveError(host.toStdString(), error);
    }
    if (endpoints.empty())
        throw TSntpError("No address for " + host.toStdString());

    using Clock = std::chrono::steady_clock;
    const auto timeout = std::chrono::milliseconds(std::max(ReceiveTimeout, 0));
    const auto deadline = Clock::now() + timeout;
    // Each address gets an equal share of the time-out before the next one is asked as well, but no more than a
    // second: a silent address is usually a dead path (IPv6 without a route out, say), not a slow server.
    const auto share =
        std::min<std::chrono::milliseconds>(timeout / std::int64_t(endpoints.size()), std::chrono::seconds(1));
    std::deque<TAttempt> attempts; // grows at the end only, so the pointers taken for one poll stay valid
    std::size_t next = 0;
    auto nextAskAt = Clock::now();
    std::string failure;
    bool unsynchronised = false;

    // Connected, so that the kernel passes on only the asked address's datagrams and its refusal (ICMP port
    // unreachable) as an error, which ends that address's wait at once.
    const auto ask = [&](const TEndpoint &endpoint) {
        const int fd = ::socket(endpoint.Family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) {
            failure = FailureText("socket", errno);
            return;
        }
        TAttempt &attempt = attempts.emplace_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&endpoint.Address), endpoint.Length) != 0) {
            failure = FailureText("connect", errno);
            attempt.Done = true;
            return;
        }
        std::array<char, PacketSize> request{};
        request[0] = 0x1B; // leap indicator 0, version 3, client mode
        attempt.Sent = RequestTimestamp();
        WriteBigEndian64(request, 40, attempt.Sent);
        ssize_t n;
        do
            n = ::send(fd, request.data(), request.size(), 0);
        while (n < 0 && errno == EINTR);
        if (n != PacketSize) {
            failure = FailureText("send", n < 0 ? errno : EMSGSIZE);
            attempt.Done = true;
        }
    };
    const auto anyWaiting = [&] {
        return std::any_of(attempts.begin(), attempts.end(), [](const TAttempt &a) { return !a.Done; });
    };

    std::array<char, 1024> buffer{};
    std::vector<pollfd> waiting;
    std::vector<TAttempt *> polled;
    for (;;) {
        // The next address's turn comes with its time, or at once when no address asked so far can still answer.
        while (next < endpoints.size() && (Clock::now() >= nextAskAt || !anyWaiting())) {
            ask(endpoints[next++]);
            if (anyWaiting())
                nextAskAt = Clock::now() + share;
        }
        if (!anyWaiting()) {
            if (unsynchronised)
                return 0;
            throw TSntpError(failure);
        }

        const auto now = Clock::now();
        if (now >= deadline)
            return 0;
        const auto until = next < endpoints.size() ? std::min(deadline, nextAskAt) : deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        waiting.clear();
        polled.clear();
        for (TAttempt &attempt : attempts) {
            if (!attempt.Done) {
                waiting.push_back({attempt.Socket.Fd(), POLLIN, 0});
                polled.push_back(&attempt);
            }
        }
        const int ready = ::poll(waiting.data(), nfds_t(waiting.size()), int(std::max<std::int64_t>(left, 0)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("poll");
        }
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents == 0)
                continue;
            TAttempt &attempt = *polled[k];
            for (;;) {
                const ssize_t got = ::recv(attempt.Socket.Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        // Refused or unreachable: this address will not answer; the next need not wait its turn.
                        failure = FailureText("recv", errno);
                        attempt.Done = true;
                        nextAskAt = Clock::now();
                    }
                    break;
                }
                const TSntpReply reply = ParseSntpReply(QByteArrayView(buffer.data(), got), attempt.Sent);
                if (reply.What == TSntpReply::Kind::Time) {
                    const std::int64_t msecs = NtpToUnixMsecs(reply.Transmit);
                    AnswerUtc = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
                    return ToDateTime(QDateTime::fromMSecsSinceEpoch(msecs));
                }
                if (reply.What == TSntpReply::Kind::Unsynchronised) {
                    unsynchronised = true;
                    attempt.Done = true;
                    nextAskAt = Clock::now();
                    break;
                }
            }
        }
    }
}
