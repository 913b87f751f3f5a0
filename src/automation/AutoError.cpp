/*
 * Builds the automation exceptions: what() holds the message as UTF-8, and EOleException always
 * carries ServerError.
 */
#include "automation/AutoError.h"

EOleSysError::EOleSysError(TAutoError code, const QString &message)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
{
}

EOleException::EOleException(const QString &source, const QString &message)
    : EOleSysError(TAutoError::ServerError, message), m_source(source)
{
}
