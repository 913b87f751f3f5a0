#pragma once

#include <QByteArray>
#include <QString>

#include <map>

class ILauncher;
class IUserNotice;

// Where exported workbooks are written: $XDG_CACHE_HOME/tocsinet/exports, with ~/.cache when $XDG_CACHE_HOME is
// unset, empty or relative.
QString ExportFolder();

// Puts finished workbooks in the export folder and opens them for the user.
//
// The folder is the user's alone: made 0700 when missing (its missing parents too); an existing one that is a
// symbolic link, not a folder, or owned by someone else is refused, and one the user owns is narrowed to 0700.
// The folder is opened once per workbook and everything after that works on the open folder, never on its name:
// a parent folder that someone else can rename (a cache under /tmp) cannot redirect the writes to another place.
// A workbook is written under a temporary name made exclusively in the folder and renamed into place as
// export-<yyyyMMdd-HHmmss>.xlsx, read-only: a spreadsheet program opening it cannot save over it, so whatever the
// user saves lives elsewhere. The file's path goes to the spreadsheet program only when that path still leads to
// the file written. Exports older than seven days are removed, but only those still as they were written (ours,
// read-only, a plain file): a file someone made writable or replaced is never removed.
class TExportDelivery
{
public:
    // folder empty: ExportFolder(); launcher, notice nullptr: the system's.
    TExportDelivery(const QString &folder, ILauncher *launcher, IUserNotice *notice);
    // Removes the temporary files neither published nor discarded.
    ~TExportDelivery();
    TExportDelivery(const TExportDelivery &) = delete;
    TExportDelivery &operator=(const TExportDelivery &) = delete;

    // The folder in use.
    const QString &Folder() const { return m_folder; }
    // A new empty file in the folder, under a temporary name, 0600, after the folder was made or checked. Returns
    // a path that leads to that file whatever happens to the folder's name meanwhile (it names the open file, so
    // it only works in this process); it is what Publish and Discard take. Throws std::runtime_error saying why
    // when the folder is refused or the file cannot be made.
    QString NewTemporaryFile();
    // Renames the temporary file into place read-only, removes old exports and opens the file in the user's
    // spreadsheet program. Returns the file's final path, or empty after an error box saying why.
    QString Publish(const QString &temporary);
    // Removes a temporary file that will not be published.
    void Discard(const QString &temporary);
    // The error box of an export that could not be written.
    void ReportUnwritten(const QString &why);

    // How long an export stays.
    static constexpr int ExportLifeDays = 7;

private:
    // A temporary file: its open folder, the file itself, and its name in the folder.
    struct TTemporary
    {
        int Folder = -1;
        int File = -1;
        QByteArray Name;
    };
    void RemoveOldExports(int folder);
    void Close(TTemporary &temporary, bool remove);

    QString m_folder;
    std::map<QString, TTemporary> m_temporaries;
    ILauncher *m_launcher;
    IUserNotice *m_notice;
};
