#pragma once

#include <QString>

#include <stdexcept>

// The error every operation of the data-access library raises: a missing field, a refused state change, or a
// database that refused a statement (the driver's text is part of Message()).
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

    // The whole message, as the user should read it.
    const QString &Message() const { return m_message; }

private:
    QString m_message;
};
