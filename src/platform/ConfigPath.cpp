/*
 * Resolves the settings path with one access check on the executable's folder, falling back to the
 * user's configuration folder. Nothing here creates a folder or a file.
 */
#include "platform/ConfigPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Asked with the effective identity, as the save itself will be made.
bool FolderWritable(const QString &folder)
{
    // W_OK with X_OK because a file can be created in a folder only if the folder can also be
    // searched.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

QString ConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString SettingsFilePath(const QString &executablePath)
{
    const QFileInfo exe(executablePath);
    const QString besideExe = exe.absolutePath() + u'/' + exe.completeBaseName() + QStringLiteral(".ini");
    if (QFileInfo::exists(besideExe) || FolderWritable(exe.absolutePath()))
        return besideExe;
    return QDir::cleanPath(ConfigHome() + QStringLiteral("/tocsinet/tocsinet.ini"));
}
