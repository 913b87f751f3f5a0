/*
 * Checks the single-instance guard in three areas: the private fallback folder it picks under a
 * base directory, waking a running copy with an activation token, and running without a lock when
 * no safe folder exists. Each folder case builds whatever should stand at the expected path. It
 * then expects either that path back with mode 0700, or an empty result with a problem text that
 * starts with the path. The last test points TMPDIR at a folder open to everyone and collects Qt
 * warnings through a message handler it restores before checking.
 */
#include "support/TestSupport.h"

#include "platform/SingleInstance.h"
#include "platform/WindowActivation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString OwnFolder(const QTemporaryDir &base)
{
    // The expected folder: the application name joined to the user's numeric id, under the base.
    return base.filePath(u"tocsinet-"_s + QString::number(getuid()));
}

// Makes the folder (or whatever stands at its path) as the case needs; false when the case cannot be made here.
struct TFolderCase
{
    const char *name;
    std::function<bool(const QString &path, const QTemporaryDir &base)> make;
    bool accepted;
    friend void PrintTo(const TFolderCase &c, std::ostream *os) { *os << c.name; }
};

class SingleInstanceFolder : public testing::TestWithParam<TFolderCase>
{
};

TEST_P(SingleInstanceFolder, FallbackFolderMustBeOursAndPrivate)
{
    const TFolderCase &c = GetParam();
    QTemporaryDir base;
    const QString path = OwnFolder(base);
    // Only the case of another user's folder can fail to be made, as it needs root.
    if (!c.make(path, base))
        GTEST_SKIP() << "needs root to make a folder for another user";
    QString problem;
    const QString folder = TSingleInstance::PrivateTempFolder(base.path(), u"tocsinet"_s, &problem);
    if (c.accepted) {
        EXPECT_EQ(folder, path);
        EXPECT_TRUE(problem.isEmpty());
        struct stat info = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        // Every permission bit, including setuid, setgid and sticky, must match 0700 exactly.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    } else {
        EXPECT_TRUE(folder.isEmpty());
        EXPECT_TRUE(problem.startsWith(path)) << problem.toStdString();
    }
}

bool MakeFolder(const QString &path, mode_t mode)
{
    // chmod follows mkdir because the umask may have removed bits mkdir was given, as with 0777.
    return ::mkdir(QFile::encodeName(path).constData(), mode) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleInstanceFolder,
    testing::Values(TFolderCase{"missing_is_made_private", [](const QString &, const QTemporaryDir &) { return true; },
                                true},
                    TFolderCase{"own_private_folder",
                                [](const QString &p, const QTemporaryDir &) { return MakeFolder(p, 0700); }, true},
                    TFolderCase{"open_to_others",
                                [](const QString &p, const QTemporaryDir &) { return MakeFolder(p, 0777); }, false},
                    TFolderCase{"group_readable",
                                [](const QString &p, const QTemporaryDir &) { return MakeFolder(p, 0750); }, false},
                    TFolderCase{"link_to_a_private_folder",
                                [](const QString &p, const QTemporaryDir &base) {
                                    // A symbolic link is refused even when its target is a private
                                    // folder.
                                    const QString target = base.filePath(u"elsewhere"_s);
                                    return MakeFolder(target, 0700) && QFile::link(target, p);
                                },
                                false},
                    TFolderCase{"plain_file",
                                [](const QString &p, const QTemporaryDir &) {
                                    QFile file(p);
                                    return file.open(QIODevice::WriteOnly);
                                },
                                false},
                    TFolderCase{"made_by_another_user",
                                [](const QString &p, const QTemporaryDir &) {
                                    const passwd *nobody = ::getpwnam("nobody");
                                    // Only root can give the folder to another account, and only
                                    // when an account named nobody exists.
                                    return getuid() == 0 && nobody && MakeFolder(p, 0700) &&
                                           ::chown(QFile::encodeName(p).constData(), nobody->pw_uid, nobody->pw_gid) ==
                                               0;
                                },
                                false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(SingleInstance, SecondCopyWakesTheFirstWithItsActivationToken)
{
    QTemporaryDir folder;
    TSingleInstance first(u"tocsinet"_s, folder.path());
    ASSERT_TRUE(first.Acquire());
    std::vector<std::pair<int, QByteArray>> received;
    // The callback receives the number and the token from each wake-up message, in arrival order.
    first.OnWakeUp = [&](int lParam, const QByteArray &token) { received.emplace_back(lParam, token); };

    TSingleInstance second(u"tocsinet"_s, folder.path());
    EXPECT_FALSE(second.Acquire());
    ASSERT_TRUE(second.SendWakeUp(514, "launcher-42_TIME123456"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }));
    // A token with a space and a newline could split the message, so it is dropped and 514 arrives
    // with an empty token.
    ASSERT_TRUE(second.SendWakeUp(514, "two words\nWAKE 517"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::pair<int, QByteArray>>{{514, "launcher-42_TIME123456"}, {514, {}}}))
        << "a token that could split the message is not sent";
}

QStringList g_warnings;

void RestoreEnv(const char *name, bool wasSet, const QByteArray &value)
{
    if (wasSet)
        qputenv(name, value);
    else
        qunsetenv(name);
}

TEST(SingleInstance, WithoutASafeFolderEveryCopyRunsAndSaysSo)
{
    QTemporaryDir base;
    ASSERT_TRUE(MakeFolder(OwnFolder(base), 0777)); // as another local user could have left it
    const bool runtimeSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const bool tmpSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    // With no runtime folder and TMPDIR on the base, the only candidate left is the open folder
    // made above.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    g_warnings.clear();
    // A capturing lambda cannot serve as a message handler, hence the global list.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { g_warnings << text; });
    TSingleInstance first(u"tocsinet"_s);
    TSingleInstance second(u"tocsinet"_s);
    // Handler and environment are restored before any assertion can end the test early.
    qInstallMessageHandler(previous);
    RestoreEnv("XDG_RUNTIME_DIR", runtimeSet, runtime);
    RestoreEnv("TMPDIR", tmpSet, tmp);

    EXPECT_FALSE(first.HasFolder());
    EXPECT_TRUE(first.Acquire());
    EXPECT_TRUE(second.Acquire()) << "runs rather than let another user keep it from starting";
    // With no folder there is no channel to the first copy, so the wake-up fails.
    EXPECT_FALSE(second.SendWakeUp(514, {}, 100));
    EXPECT_TRUE(QDir(OwnFolder(base)).isEmpty()) << "nothing was put in the unsafe folder";
    // One warning for each of the two copies made.
    ASSERT_EQ(g_warnings.size(), 2);
    EXPECT_TRUE(g_warnings[0].contains(OwnFolder(base))) << g_warnings[0].toStdString();
}

} // namespace
