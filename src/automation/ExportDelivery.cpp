/*
 * Keeps spreadsheet exports in a private folder, from a temporary file to a named, opened export.
 * NewTemporaryFile makes a hidden, randomly named file exclusively and returns a /proc/self/fd
 * path through which the caller writes it. Publish then gives it a timestamped name without
 * replacing anything, makes it read-only, prunes old exports, checks that the name still leads to
 * the written file and hands it to the launcher. Each temporary keeps its own descriptor of the
 * checked folder, and every rename and removal goes through it. Folder or file creation failures
 * throw std::runtime_error; Publish reports its failures through the notice instead.
 */
#include "automation/ExportDelivery.h"

#include "automation/Launcher.h"
#include "platform/Notice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Matches only published names; temporaries begin with a dot, so pruning never touches them.
constexpr char ExportPattern[] = "export-*.xlsx";
constexpr mode_t OwnerOnly = 0700;
// Any group or other bit set makes the folder get changed to 0700.
constexpr mode_t OthersAny = 0077;
// The mode's write bits, whoever they are for.
constexpr mode_t AnyWrite = 0222;
// Names tried for the exports of one second: export-<stamp>.xlsx, then -2 and on.
constexpr int MaxNamesPerSecond = 100000;

// Callers of NewTemporaryFile receive this exception.
[[noreturn]] void Refuse(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

// Closes a descriptor on every way out.
class TDescriptor
{
public:
    explicit TDescriptor(int fd = -1) : m_fd(fd) {}
    ~TDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor to the caller, so the destructor no longer closes it.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Opens folder, making it and its missing parents 0700, and refuses a folder that others could redirect or
// read. The folder itself is opened without following a symbolic link and checked through the open descriptor,
// so what was checked is what is used.
int OpenPrivateFolder(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    // Made absolute against the current folder and cleaned, e.g. "exports" under /home/u becomes
    // home, u, exports, walked one name at a time from the root.
    const QStringList parts = QDir::cleanPath(QDir::current().absoluteFilePath(folder)).split(u'/', Qt::SkipEmptyParts);
    TDescriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.Get() < 0 || parts.isEmpty())
        Refuse(QStringLiteral("the folder %1 could not be opened").arg(native));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        const bool last = i + 1 == parts.size();
        // The 0700 mode applies only to folders made here; existing parents keep theirs, and only
        // the last is checked below.
        if (::mkdirat(at.Get(), name.constData(), OwnerOnly) != 0 && errno != EEXIST)
            Refuse(QStringLiteral("the folder %1 could not be created").arg(native));
        // A parent may be a symbolic link the user made (a home folder elsewhere); the export folder may not.
        int next = ::openat(at.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (last ? O_NOFOLLOW : 0));
        if (next < 0) {
            struct stat info
            {
            };
            // O_NOFOLLOW fails on a link, so the entry is inspected without following it to name
            // that case.
            if (last && ::fstatat(at.Get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                Refuse(QStringLiteral("the folder %1 is a symbolic link").arg(native));
            if (errno == ENOTDIR)
                Refuse(QStringLiteral("%1 is not a folder").arg(native));
            Refuse(QStringLiteral("the folder %1 could not be opened").arg(native));
        }
        at.Reset(next);
    }
    struct stat info
    {
    };
    if (::fstat(at.Get(), &info) != 0 || !S_ISDIR(info.st_mode))
        Refuse(QStringLiteral("%1 is not a folder").arg(native));
    // Checked on the open descriptor, so a folder swapped after opening cannot pass.
    if (info.st_uid != ::geteuid())
        Refuse(QStringLiteral("the folder %1 belongs to another user").arg(native));
    if ((info.st_mode & OthersAny) && ::fchmod(at.Get(), OwnerOnly) != 0)
        Refuse(QStringLiteral("the folder %1 could not be made private").arg(native));
    // The caller owns the returned descriptor.
    return at.Release();
}

// Renames from to to in folder, never replacing what is at to (a symbolic link included). False with errno EEXIST
// when to is taken.
bool RenameWithoutReplacing(int folder, const char *from, const char *to)
{
    // RENAME_NOREPLACE makes the check and the rename one step.
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means the flag is unsupported; any other error, EEXIST included, goes back
    // to the caller. In the fallback, removing from after the link leaves the file under to alone.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link is refused on a taken name just the same.
    if (::linkat(folder, from, folder, to, 0) != 0)
        return false;
    ::unlinkat(folder, from, 0);
    return true;
}

} // namespace

QString ExportFolder()
{
    // A relative XDG_CACHE_HOME is ignored; unset with home /home/u gives
    // /home/u/.cache/tocsinet/exports.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/tocsinet/exports"));
}

TExportDelivery::TExportDelivery(const QString &folder, ILauncher *launcher, IUserNotice *notice)
    : m_folder(folder.isEmpty() ? ExportFolder() : QDir::cleanPath(folder)), m_launcher(launcher), m_notice(notice)
{
}

TExportDelivery::~TExportDelivery()
{
    // Removes every temporary never published or discarded.
    for (auto &[path, temporary] : m_temporaries)
        Close(temporary, true);
}

QString TExportDelivery::NewTemporaryFile()
{
    // Opened and checked for each temporary; its descriptor moves into the temporary's record.
    TDescriptor folder(OpenPrivateFolder(m_folder));
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // EEXIST tries another random name, up to 100 times; any other error ends the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = ".export-";
        for (int i = 0; i < 6; ++i)
            name.append(Letters[QRandomGenerator::system()->bounded(int(sizeof Letters) - 1)]);
        name.append(".part");
        const int file =
            ::openat(folder.Get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0 && errno == EEXIST)
            continue;
        if (file < 0)
            break;
        // The path names the open descriptor, so the writer reaches this file even if the folder's
        // path changes; it is also the key of the record.
        const QString path = QStringLiteral("/proc/self/fd/%1").arg(file);
        m_temporaries[path] = {folder.Release(), file, name};
        return path;
    }
    // After 100 collisions errno is still EEXIST.
    Refuse(QStringLiteral("no file could be made in the folder %1: %2")
               .arg(QDir::toNativeSeparators(m_folder), QString::fromLocal8Bit(std::strerror(errno))));
}

void TExportDelivery::Close(TTemporary &temporary, bool remove)
{
    if (remove && temporary.Folder >= 0)
        ::unlinkat(temporary.Folder, temporary.Name.constData(), 0);
    if (temporary.File >= 0)
        ::close(temporary.File);
    if (temporary.Folder >= 0)
        ::close(temporary.Folder);
    // Resets the record once its descriptors are closed.
    temporary = {};
}

void TExportDelivery::Discard(const QString &temporary)
{
    const auto found = m_temporaries.find(temporary);
    if (found == m_temporaries.end())
        return;
    // An unknown path does nothing.
    Close(found->second, true);
    m_temporaries.erase(found);
}

QString TExportDelivery::Publish(const QString &temporary)
{
    const auto found = m_temporaries.find(temporary);
    if (found == m_temporaries.end()) {
        ReportUnwritten(QStringLiteral("the file was not made for this export"));
        return {};
    }
    // Taken out of the map first; each path below closes it.
    TTemporary file = found->second;
    m_temporaries.erase(found);

    // Local time: export-yyyyMMdd-HHmmss, then with -2, -3 appended.
    const QByteArray stem = "export-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    QByteArray name;
    // A taken name is never overwritten: the rename refuses it, and the next is tried (many exports may end within
    // one second).
    for (int n = 1; n <= MaxNamesPerSecond && name.isEmpty(); ++n) {
        const QByteArray candidate = stem + (n == 1 ? QByteArray() : "-" + QByteArray::number(n)) + ".xlsx";
        // A taken name tries the next; any other failure stops the loop.
        if (RenameWithoutReplacing(file.Folder, file.Name.constData(), candidate.constData()))
            name = candidate;
        else if (errno != EEXIST)
            break;
    }
    // Every name taken or the rename failed: the temporary is removed.
    if (name.isEmpty()) {
        Close(file, true);
        ReportUnwritten(QStringLiteral("the file could not be given its name in %1").arg(m_folder));
        return {};
    }
    struct stat written
    {
    };
    ::fchmod(file.File, S_IRUSR);
    // The owner-only read mode lets RemoveOldExports recognise the file as one written here;
    // device and inode are kept for the check below.
    const bool known = ::fstat(file.File, &written) == 0;
    // Pruned while the checked folder's descriptor is still open.
    RemoveOldExports(file.Folder);
    // The published file stays; only the descriptors close.
    Close(file, false);

    // The spreadsheet program gets a name; it must lead to the file just written, not to one put in its way.
    const QString path = m_folder + u'/' + QFile::decodeName(name);
    struct stat named
    {
    };
    const QByteArray encoded = QFile::encodeName(path);
    // stat follows links: a different device or inode means the path leads elsewhere, and the
    // written file is left unopened.
    if (!known || ::stat(encoded.constData(), &named) != 0 || named.st_dev != written.st_dev ||
        named.st_ino != written.st_ino) {
        (m_notice ? *m_notice : userNotice())
            .Error(nullptr, QStringLiteral("The export was written, but the folder %1 was moved or replaced while it "
                                           "was being written, so it was not opened.")
                                .arg(QDir::toNativeSeparators(m_folder)));
        return {};
    }

    // Used only when no launcher was given.
    TLauncher system;
    // The file exists either way, so its path is still returned.
    if (!OpenSpreadsheet(path, m_launcher ? *m_launcher : system)) {
        (m_notice ? *m_notice : userNotice())
            .Error(nullptr, QStringLiteral("No spreadsheet program could open the export %1. Open the file with a "
                                           "spreadsheet program, or name one in TOCSINET_SPREADSHEET.")
                                .arg(QDir::toNativeSeparators(path)));
    }
    return path;
}

// Names the folder with the reason, in the given notice or userNotice().
void TExportDelivery::ReportUnwritten(const QString &why)
{
    (m_notice ? *m_notice : userNotice())
        .Error(
            nullptr,
            QStringLiteral("The export could not be written to %1: %2").arg(QDir::toNativeSeparators(m_folder), why));
}

void TExportDelivery::RemoveOldExports(int folder)
{
    // closedir closes the descriptor it holds; the duplicate keeps the caller's folder descriptor
    // open.
    const int listed = ::dup(folder);
    if (listed < 0)
        return;
    DIR *dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    // Now minus ExportLifeDays, in seconds since the epoch.
    const time_t limit = QDateTime::currentDateTime().addDays(-ExportLifeDays).toSecsSinceEpoch();
    while (const dirent *entry = ::readdir(dir)) {
        if (::fnmatch(ExportPattern, entry->d_name, 0) != 0)
            continue;
        struct stat info
        {
        };
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Only files as Publish leaves them qualify: regular, owned by this user, no write bit;
        // links and writable files are kept.
        const bool asWritten = S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & AnyWrite) == 0;
        // Removed when last modified before the limit.
        if (asWritten && info.st_mtime < limit)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}
