#pragma once

#include <QString>
#include <QStringList>

// Starts the programs that open an exported workbook. Tests put a double in its place, so that no real
// spreadsheet program starts.
class ILauncher
{
public:
    virtual ~ILauncher() = default;
    // The full path of an executable found on $PATH, or empty when there is none.
    virtual QString FindProgram(const QString &name) = 0;
    // Starts program with args, independent of this process; false when it could not be started, or when it
    // failed (ended with a status other than 0) within a few seconds. May wait those seconds.
    virtual bool StartDetached(const QString &program, const QStringList &args) = 0;
    // Hands file to the desktop's handler for its type; false when no handler took it. May wait a few seconds
    // for the desktop's answer.
    virtual bool OpenWithDesktop(const QString &file) = 0;
};

// The real programs: QStandardPaths, a program started in a session of its own, and xdg-open for the desktop's handler, whose exit
// status tells whether a handler took the file.
class TLauncher final : public ILauncher
{
public:
    QString FindProgram(const QString &name) override;
    bool StartDetached(const QString &program, const QStringList &args) override;
    bool OpenWithDesktop(const QString &file) override;
};

// Opens file as a new, untitled document in the user's spreadsheet program, trying in turn:
// 1. the command in $TOCSINET_SPREADSHEET, split into words at spaces (double quotes group words, as in
//    "/opt/my sheet/bin/sheet" --new "%f"), with every "%f" replaced by the file (the file is added as the last
//    argument when the command has no "%f"); a program named without a '/' is looked up on $PATH;
// 2. LibreOffice Calc ("libreoffice", else "soffice", on $PATH) opening it as a template: --calc -n file;
// 3. the desktop's handler for the file type.
// A program that cannot be started, or that fails soon after it started, is followed by the next way. Returns false
// when none of them opened the file.
bool OpenSpreadsheet(const QString &file, ILauncher &launcher);
