// Feeds arbitrary text to the database URL reader, with a password put where a user would type one. Whatever the
// rest of the URL holds, the reader gives a URL or an error, and neither the error's text nor the name shown for the
// database ever holds the password.
#include "data/DataError.h"
#include "data/DatabaseUrl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Input: scheme \0 password \0 rest; the URL is scheme://me:password@rest, or the input as it is.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    QString url = QString::fromUtf8(bytes);
    QString password;
    if (parts.size() == 3) {
        password = QString::fromUtf8(parts[1]);
        url = QString::fromUtf8(parts[0]) + u"://me:"_s + password + u'@' + QString::fromUtf8(parts[2]);
    }
    // A password too short to tell apart, also written elsewhere in the URL, or part of the messages' own words may
    // show for that other reason.
    static const QString ownWords = u"Unsupported database URL: use sqlite:<file>, sqlite::memory: or postgresql://… "
                                    "Invalid database URL: bad port, expected a number from 1 to 65535 "
                                    "expected postgresql://user@host/database no file named"_s;
    // An SQLite URL is a file name and holds no password.
    const bool checkable = !url.startsWith(u"sqlite:"_s) && password.size() >= 4 && url.count(password) == 1 &&
                           !password.contains(u"me"_s) && !ownWords.contains(password);

    QString shown;
    try {
        shown = TDatabaseUrl::Parse(url).DisplayName;
    } catch (const EDatabaseError &error) {
        shown = error.Message();
    }
    if (checkable && shown.contains(password))
        std::abort();
    return 0;
}
