#include "automation/ExportDelivery.h"

#include "automation/Launcher.h"
#include "platform/Notice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <stdexcept>

#include <unistd.h>

namespace {

const QString ExportPattern = QStringLiteral("export-*.xlsx");
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OthersAny = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther;
// The mode's write bits; WriteUser says what this process may do, which for root is everything.
constexpr QFileDevice::Permissions AnyWrite =
    QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

[[noreturn]] void Refuse(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

bool OwnedByUser(const QFileInfo &info)
{
    return info.ownerId() == ::geteuid();
}

// Makes folder and its missing parents 0700, and refuses a folder that others could redirect or read.
void MakePrivateFolder(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent != folder && !QFileInfo(parent).exists())
            MakePrivateFolder(parent);
        if (!QDir().mkdir(folder, OwnerOnly) && !QFileInfo(folder).isDir())
            Refuse(QStringLiteral("the folder %1 could not be created").arg(native));
        info.refresh();
    }
    if (info.isSymLink())
        Refuse(QStringLiteral("the folder %1 is a symbolic link").arg(native));
    if (!info.isDir())
        Refuse(QStringLiteral("%1 is not a folder").arg(native));
    if (!OwnedByUser(info))
        Refuse(QStringLiteral("the folder %1 belongs to another user").arg(native));
    if ((info.permissions() & OthersAny) && !QFile::setPermissions(folder, OwnerOnly))
        Refuse(QStringLiteral("the folder %1 could not be made private").arg(native));
}

QString NewExportPath(const QString &folder, const QDateTime &stamp)
{
    const QString stem = folder + QStringLiteral("/export-") + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem + QStringLiteral(".xlsx");
    for (int n = 2; QFileInfo(path).exists() || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral("-%1.xlsx").arg(n);
    return path;
}

} // namespace

QString ExportFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/tocsinet/exports"));
}

TExportDelivery::TExportDelivery(const QString &folder, ILauncher *launcher, IUserNotice *notice)
    : m_folder(folder.isEmpty() ? ExportFolder() : QDir::cleanPath(folder)), m_launcher(launcher), m_notice(notice)
{
}

QString TExportDelivery::NewTemporaryFile()
{
    MakePrivateFolder(m_folder);
    QTemporaryFile file(m_folder + QStringLiteral("/.export-XXXXXX.part"));
    file.setAutoRemove(false);
    if (!file.open())
        Refuse(QStringLiteral("no file could be made in the folder %1: %2")
                   .arg(QDir::toNativeSeparators(m_folder), file.errorString()));
    return file.fileName();
}

QString TExportDelivery::Publish(const QString &temporary)
{
    QString path;
    // A name taken between the check and the rename is not overwritten: the rename refuses, and the next is tried.
    for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
        const QString candidate = NewExportPath(m_folder, QDateTime::currentDateTime());
        if (QFile::rename(temporary, candidate))
            path = candidate;
    }
    if (path.isEmpty()) {
        QFile::remove(temporary);
        ReportUnwritten(QStringLiteral("the file could not be given its name in %1").arg(m_folder));
        return {};
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    RemoveOldExports();

    TLauncher system;
    if (!OpenSpreadsheet(path, m_launcher ? *m_launcher : system)) {
        (m_notice ? *m_notice : userNotice())
            .Error(nullptr, QStringLiteral("No spreadsheet program could open the export %1. Open the file with a "
                                           "spreadsheet program, or name one in TOCSINET_SPREADSHEET.")
                                .arg(QDir::toNativeSeparators(path)));
    }
    return path;
}

void TExportDelivery::ReportUnwritten(const QString &why)
{
    (m_notice ? *m_notice : userNotice())
        .Error(
            nullptr,
            QStringLiteral("The export could not be written to %1: %2").arg(QDir::toNativeSeparators(m_folder), why));
}

void TExportDelivery::RemoveOldExports()
{
    const QDateTime limit = QDateTime::currentDateTime().addDays(-ExportLifeDays);
    const QFileInfoList files =
        QDir(m_folder).entryInfoList({ExportPattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        const bool asWritten = !file.isSymLink() && OwnedByUser(file) && (file.permissions() & AnyWrite) == 0;
        if (asWritten && file.lastModified() < limit)
            QFile::remove(file.absoluteFilePath());
    }
}
