/*
 * Tests TExportDelivery on its own: NewTemporaryFile hands out a path, the test writes workbook
 * bytes there, and Publish gives the file its final name and passes it to the fake launcher, or
 * reports through the fake notice. The tests check folder and file modes with lstat and the
 * refusal of a symlinked or foreign-owned folder. They also check that only unchanged week-old
 * exports are removed and that quick successive exports get distinct names. One case has a parent
 * directory swapped by another user mid-export; the tests that need a second owner run only as
 * root.
 */
#include "support/TestSupport.h"

#include "automation/ExportDelivery.h"
#include "support/FakeLauncher.h"
#include "support/FakeNotice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the permission bits of the path itself, setuid, setgid and sticky included, without
// following a symlink, or -1 when lstat fails.
int ModeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class ExportDeliveryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_launcher.Programs[u"libreoffice"_s] = u"/usr/bin/libreoffice"_s;
    }
    // Two levels of parents are missing at first, so delivery has to create them.
    QString Folder() const { return m_dir.filePath(u"cache/tocsinet/exports"_s); }
    TExportDelivery Delivery() { return TExportDelivery(Folder(), &m_launcher, &m_notice); }
    // A finished export, delivered: its final path.
    QString Deliver()
    {
        // Each call makes a fresh delivery over the same folder, launcher and notice.
        TExportDelivery delivery = Delivery();
        const QString temporary = delivery.NewTemporaryFile();
        QFile file(temporary);
        // A failed open or a short write returns an empty path, which the tests reject.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("PK") != 2)
            return {};
        file.close();
        return delivery.Publish(temporary);
    }

    QTemporaryDir m_dir;
    TFakeNotice m_notice;
    TFakeLauncher m_launcher;
};

TEST_F(ExportDeliveryTest, WritesReadOnlyIntoAPrivateFolderUnderItsFinalNameOnly)
{
    const QString file = Deliver();
    ASSERT_FALSE(file.isEmpty());
    // 0700 on the folder, 0400 on the file.
    EXPECT_EQ(ModeOf(Folder()), 0700);
    EXPECT_EQ(ModeOf(m_dir.filePath(u"cache/tocsinet"_s)), 0700) << "the missing parents too";
    EXPECT_EQ(ModeOf(file), 0400) << "read-only: a spreadsheet program cannot save over it";
    // The listing includes hidden files, so a leftover dot-named temporary file would show.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()})
        << "no temporary file is left";
    ASSERT_EQ(m_launcher.Started.size(), 1u);
    EXPECT_EQ(m_launcher.Started[0].Args.last(), file);
}

TEST_F(ExportDeliveryTest, NarrowsAFolderOfTheUsersOwnThatOthersCouldRead)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // The Qt flags 0x7755 give group and others read and search rights on the folder.
    ASSERT_TRUE(QFile::setPermissions(Folder(), QFileDevice::Permissions(0x7755)));
    EXPECT_FALSE(Deliver().isEmpty());
    EXPECT_EQ(ModeOf(Folder()), 0700);
}

TEST_F(ExportDeliveryTest, RefusesAFolderThatCouldRedirectTheWrites)
{
    const QString elsewhere = m_dir.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(u"cache/tocsinet"_s)));
    // The export folder itself is a symlink to another directory.
    ASSERT_TRUE(QFile::link(elsewhere, Folder()));
    EXPECT_THROW(Delivery().NewTemporaryFile(), std::runtime_error);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    // The symlink gives way to a real directory whose owner is then changed away from the running
    // user.
    ASSERT_TRUE(QFile::remove(Folder()));
    ASSERT_TRUE(QDir().mkdir(Folder()));
    ASSERT_EQ(::chown(QFile::encodeName(Folder()).constData(), 65534, 65534), 0);
    EXPECT_THROW(Delivery().NewTemporaryFile(), std::runtime_error);
    EXPECT_TRUE(QDir(Folder()).isEmpty());
}

TEST_F(ExportDeliveryTest, RemovesOnlyOldExportsThatNobodyChanged)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QDateTime old = QDateTime::currentDateTime().addDays(-8);
    struct TPlanted
    {
        QString name;
        bool readOnly;
        bool removed;
    };
    // Each entry: name, whether it is left read-only, and whether delivery must remove it; all are
    // eight days old.
    const std::vector<TPlanted> planted{
        {u"export-20200101-000000.xlsx"_s, true, true},   // as written, a week old
        {u"export-20200102-000000.xlsx"_s, false, false}, // saved over by the user's spreadsheet program
        {u"budget.xlsx"_s, true, false},                  // not one of ours
    };
    for (const TPlanted &p : planted) {
        QFile file(Folder() + u'/' + p.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        // A file left writable counts as changed by the user and is kept despite its age.
        if (p.readOnly) {
            ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
        }
    }
    ASSERT_FALSE(Deliver().isEmpty());
    for (const TPlanted &p : planted)
        EXPECT_EQ(QFileInfo::exists(Folder() + u'/' + p.name), !p.removed) << p.name.toStdString();
}

TEST_F(ExportDeliveryTest, TwoExportsInOneSecondGetTwoNames)
{
    // Back to back, normally within the same second.
    const QString first = Deliver();
    const QString second = Deliver();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(m_notice.Errors.isEmpty());
}

// Another local user who can write a parent of the export folder swaps that parent for one of their own while an
// export is being written, with a link at the temporary file's name to a file of the user's.
TEST_F(ExportDeliveryTest, AParentSwappedByAnotherUserMidExportNeitherRedirectsNorOpensTheWrongFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing a second user needs root";
    // The temporary directory gets group and others read and search rights, so the second user can
    // reach shared.
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755)));
    const QString shared = m_dir.filePath(u"shared"_s);
    ASSERT_TRUE(QDir().mkdir(shared));
    // shared is writable by everyone, so the second user can rename the cache directory inside it.
    ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    const QString victim = m_dir.filePath(u"letter.txt"_s);
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    ASSERT_TRUE(QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    TExportDelivery delivery(shared + u"/cache/tocsinet/exports"_s, &m_launcher, &m_notice);
    const QString temporary = delivery.NewTemporaryFile();
    // The temporary file's name after resolving links; the other user plants a symlink under this
    // name in the swapped tree.
    const QString name = QFileInfo(QFileInfo(temporary).canonicalFilePath()).fileName();
    ASSERT_FALSE(name.isEmpty());

    // Moves the real cache aside, rebuilds the same path owned by the other user, and puts a
    // symlink to the user's letter at the temporary file's name.
    const QString swap = u"cd '%1' && mv cache cache.old && mkdir -p cache/tocsinet/exports && "
                         "ln -s '%2' 'cache/tocsinet/exports/%3'"_s.arg(shared, victim, name);
    QProcess other;
    // setpriv switches to nobody/nogroup with no supplementary groups before running the shell.
    other.start(u"setpriv"_s, {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s, u"--"_s,
                               u"/bin/sh"_s, u"-c"_s, swap});
    ASSERT_TRUE(other.waitForFinished(10000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    {
        QFile file(temporary); // as the workbook library writes it: by the name it was given
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("PK-workbook");
    }
    const QString published = delivery.Publish(temporary);

    QFile letter(victim);
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    // The letter keeps its content and its 0600 mode.
    EXPECT_EQ(letter.readAll(), "mine");
    EXPECT_EQ(ModeOf(victim), 0600);
    // Every path handed to the desktop or to a launched program must open to the workbook bytes.
    QStringList handedOut = m_launcher.DesktopOpened;
    for (const TFakeLauncher::TStart &start : m_launcher.Started)
        handedOut << start.Args.last();
    for (const QString &path : handedOut) {
        QFile opened(path);
        EXPECT_TRUE(opened.open(QIODevice::ReadOnly) && opened.readAll() == "PK-workbook")
            << path.toStdString() << " is not the workbook";
    }
    // Handing nothing out passes, but only together with an error notice.
    if (handedOut.isEmpty()) {
        EXPECT_FALSE(m_notice.Errors.isEmpty()) << "nothing opened, and no word of it";
    }
}

} // namespace
