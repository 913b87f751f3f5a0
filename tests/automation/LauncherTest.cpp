/*
 * Checks the order in which OpenSpreadsheet tries ways to open an exported file: the command in
 * $TOCSINET_SPREADSHEET first, then libreoffice or soffice as the launcher finds them, then the
 * desktop's opener, and whether it reports that anything took the file. The parameterised rows
 * drive a TFakeLauncher, whose Programs, StartWorks and DesktopWorks fields decide what is found
 * and what starts, and then compare what it recorded. The later tests run the real TLauncher
 * against shell scripts placed first on a temporary $PATH, so that xdg-open's exit status and a
 * program that starts and then fails can be seen end to end.
 */
#include "support/TestSupport.h"

#include "ScopedEnv.h"
#include "automation/Launcher.h"
#include "support/FakeLauncher.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The path holds a space, so the rows also show the file reaching a program as a single argument.
const QString File = u"/cache/tocsinet/exports/export 1.xlsx"_s;

struct TOpenCase
{
    const char *name;
    QByteArray command; // $TOCSINET_SPREADSHEET; null: unset
    // Maps a program name to the path the launcher resolves it to; a name missing here counts as
    // not found, as the nosuchprogram row shows.
    QHash<QString, QString> programs;
    bool startWorks;
    // Each program start the launcher recorded, as path and argument list, in call order.
    std::vector<TFakeLauncher::TStart> started;
    // Files handed to the desktop's opener, expected empty whenever a program started.
    QStringList desktop;
    bool opened;
    // Lets gtest name the row in failure messages.
    friend void PrintTo(const TOpenCase &c, std::ostream *os) { *os << c.name; }
};

class LauncherChoice : public testing::TestWithParam<TOpenCase>
{
};

TEST_P(LauncherChoice, TriesTheUsersCommandThenCalcThenTheDesktop)
{
    const TOpenCase &c = GetParam();
    // Restored when the test ends, so one row's command cannot leak into the next row.
    TScopedEnv env("TOCSINET_SPREADSHEET", c.command);
    TFakeLauncher launcher;
    launcher.Programs = c.programs;
    launcher.StartWorks = c.startWorks;
    EXPECT_EQ(OpenSpreadsheet(File, launcher), c.opened);
    EXPECT_EQ(launcher.Started, c.started);
    EXPECT_EQ(launcher.DesktopOpened, c.desktop);
}

// The only program found in the Calc rows; soffice is looked for under its own name when
// libreoffice is missing.
const QHash<QString, QString> Calc{{u"libreoffice"_s, u"/usr/bin/libreoffice"_s}};
// LibreOffice's -n opens the file as a template, so the export itself is not the document being
// edited.
const QStringList AsTemplate{u"--calc"_s, u"-n"_s, File};

// Rows follow the fallback chain. A %f in the command is replaced in place, and a quoted part
// stays whole, so "/opt/my sheet" is one program path. A command without %f gets the file
// appended. An unfound or blank command falls back to Calc. With no Calc, or with Calc failing to
// start, the desktop gets the file.
INSTANTIATE_TEST_SUITE_P(
    Programs, LauncherChoice,
    testing::Values(
        TOpenCase{"command_with_placeholder",
                  "\"/opt/my sheet\" --new \"%f\" -x",
                  Calc,
                  true,
                  {{u"/opt/my sheet"_s, {u"--new"_s, File, u"-x"_s}}},
                  {},
                  true},
        TOpenCase{"command_without_placeholder_gets_file_last",
                  "gnumeric",
                  {{u"gnumeric"_s, u"/usr/bin/gnumeric"_s}},
                  true,
                  {{u"/usr/bin/gnumeric"_s, {File}}},
                  {},
                  true},
        TOpenCase{"command_not_found_falls_back_to_calc",
                  "nosuchprogram %f",
                  Calc,
                  true,
                  {{u"/usr/bin/libreoffice"_s, AsTemplate}},
                  {},
                  true},
        TOpenCase{"blank_command_is_unset", "  ", Calc, true, {{u"/usr/bin/libreoffice"_s, AsTemplate}}, {}, true},
        TOpenCase{"calc_as_template", QByteArray(), Calc, true, {{u"/usr/bin/libreoffice"_s, AsTemplate}}, {}, true},
        TOpenCase{"soffice_when_no_libreoffice",
                  QByteArray(),
                  {{u"soffice"_s, u"/opt/office/soffice"_s}},
                  true,
                  {{u"/opt/office/soffice"_s, AsTemplate}},
                  {},
                  true},
        TOpenCase{"desktop_when_no_calc", QByteArray(), {}, true, {}, {File}, true},
        TOpenCase{"desktop_when_calc_fails_to_start",
                  QByteArray(),
                  Calc,
                  false,
                  {{u"/usr/bin/libreoffice"_s, AsTemplate}},
                  {File},
                  true}),
    [](const auto &row) { return std::string(row.param.name); });

// With every route failing the result is false, but the desktop's opener is still tried once with
// the file.
TEST(LauncherChoice, ReportsFailureWhenNothingOpensTheFile)
{
    TScopedEnv env("TOCSINET_SPREADSHEET", "/no/such/program");
    TFakeLauncher launcher;
    launcher.StartWorks = false;
    launcher.DesktopWorks = false;
    EXPECT_FALSE(OpenSpreadsheet(File, launcher));
    EXPECT_EQ(launcher.DesktopOpened, QStringList{File});
}

} // namespace

namespace {

// The desktop's opener stood in for by a script on $PATH that ends with the given status.
class DesktopOpener : public testing::TestWithParam<std::pair<int, bool>>
{
};

// Writes an xdg-open script that exits with the row's status, puts its folder first on PATH, and
// expects OpenWithDesktop to return the status's paired result.
TEST_P(DesktopOpener, ReportsWhetherAHandlerTookTheFile)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile script(bin.filePath(u"xdg-open"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(u"#!/bin/sh\nexit %1\n"_s.arg(GetParam().first).toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The script's folder comes first so that it shadows any installed xdg-open, while the usual
    // tools stay reachable.
    TScopedEnv path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    EXPECT_EQ(TLauncher().OpenWithDesktop(bin.filePath(u"export.xlsx"_s)), GetParam().second);
}

// A spreadsheet program that starts and then fails (LibreOffice without its user interface prints "Unspecified
// Application Error" and ends with 1) is followed by the desktop's handler; a desktop opener stood in for by a
// script records what it was given.
TEST(StartedProgram, ThatFailsIsFollowedByTheDesktopHandler)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const auto script = [&](const QString &name, const QString &body) {
        QFile file(bin.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    };
    // The xdg-open script writes its first argument here, so the file existing proves that the
    // desktop was tried.
    const QString opened = bin.filePath(u"opened"_s);
    script(u"libreoffice"_s, u"echo 'Unspecified Application Error' >&2; exit 1"_s);
    // The user's command also exits with a failure status, so the program routes fail before the
    // desktop's turn.
    script(u"my-sheet"_s, u"exit 2"_s);
    script(u"xdg-open"_s, u"echo \"$1\" > '%1'"_s.arg(opened));
    TScopedEnv path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    TScopedEnv command("TOCSINET_SPREADSHEET", "my-sheet");
    TLauncher launcher;
    // StartDetached reports false for a program that starts and then exits with a failure status,
    // not only for one that cannot start.
    EXPECT_FALSE(launcher.StartDetached(bin.filePath(u"my-sheet"_s), {File}));
    // Still true, because the desktop's handler took the file after the programs failed.
    EXPECT_TRUE(OpenSpreadsheet(File, launcher));
    QFile record(opened);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << "the desktop's handler was never tried";
    // trimmed drops the newline that echo adds.
    EXPECT_EQ(record.readAll().trimmed(), File.toUtf8());
}

// xdg-open's status 3: no handler for the file's type.
INSTANTIATE_TEST_SUITE_P(Statuses, DesktopOpener,
                         testing::Values(std::make_pair(0, true), std::make_pair(3, false), std::make_pair(4, false)));

} // namespace
