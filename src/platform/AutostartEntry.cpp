#include "platform/AutostartEntry.h"

#include "platform/ConfigPath.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// An Exec argument as the desktop entry format reads it: quoted when it holds anything beyond plain path
// characters, with the quoting's own specials escaped, then every backslash escaped once more for the string
// value, and '%' doubled so that it is not a field code.
QString ExecArgument(const QString &argument)
{
    bool plain = !argument.isEmpty();
    for (const QChar c : argument) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("/_.-+,").contains(c))
            plain = false;
    }
    QString quoted = argument;
    if (!plain) {
        quoted.clear();
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted = u'"' + quoted + u'"';
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

} // namespace

TAutostartEntry::TAutostartEntry(QString appId, QString executable, QString folder)
    : m_appId(std::move(appId)), m_executable(std::move(executable)), m_folder(std::move(folder))
{
}

QString TAutostartEntry::DefaultFolder()
{
    return ConfigHome() + QStringLiteral("/autostart");
}

QString TAutostartEntry::FilePath() const
{
    return QDir(m_folder).filePath(m_appId + QStringLiteral(".desktop"));
}

QByteArray TAutostartEntry::Content() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tocsinet\n"
                                        "Comment=Brings the alarm clock back at login while an alarm is armed\n"
                                        "Exec=%1 --reduced\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "NoDisplay=true\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(ExecArgument(m_executable), m_appId);
    return text.toUtf8();
}

bool TAutostartEntry::Place(bool wanted)
{
    const QString path = FilePath();
    if (!wanted)
        return !QFile::exists(path) || QFile::remove(path);
    // A line break would end the key; the format has no way to hold one.
    if (m_executable.contains(u'\n') || m_executable.contains(u'\r'))
        return false;
    const QByteArray content = Content();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return true;
    if (!QDir().mkpath(m_folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return file.commit();
}
