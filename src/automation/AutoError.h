#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// Why the automation layer refused a call.
enum class TAutoError : std::uint8_t
{
    NotRegistered, // no server is registered under the name asked for
    NotRunning,    // the server is registered but no instance of it is running (attach), or it has quit
    StartFailed,   // the server's factory failed to make an instance
    NotAnObject,   // a named call was made on a variant that holds no object
    TypeMismatch,  // a variant could not be read as the type asked for
    ServerError,   // the server refused the call itself (EOleException)
};

// A call refused by the automation layer: no server, no instance, or a variant of the wrong type.
class EOleSysError : public std::runtime_error
{
public:
    // message is what the user may be shown.
    EOleSysError(TAutoError code, const QString &message);
    // Why the call was refused.
    TAutoError ErrorCode() const { return m_code; }
    // The message in full Unicode; what() holds the same text in UTF-8.
    const QString &Message() const { return m_message; }

private:
    TAutoError m_code;
    QString m_message;
};

// A call that the server itself refused: an unknown name, wrong arguments, or a value it cannot take.
class EOleException : public EOleSysError
{
public:
    // Raised by the server registered as source; ErrorCode() is ServerError.
    EOleException(const QString &source, const QString &message);
    // The registered name of the server that raised it ("Excel.Application").
    const QString &Source() const { return m_source; }

private:
    QString m_source;
};
