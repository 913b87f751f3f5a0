/*
 * Checks that the application icon comes from the current icon theme when that theme holds a
 * picture under the application id, and is otherwise the program's own drawing at every size asked
 * for. The fixture points QIcon's theme search at a temporary folder in SetUp and restores the
 * saved search paths and theme name in TearDown. Each test therefore starts with an empty theme
 * and leaves the process-wide settings as it found them.
 */
#include "support/TestSupport.h"

#include "app/AppIcon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Points the icon theme lookup at a folder of the test and puts the application's settings back afterwards.
class AppIconTheme : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // These are saved before anything is changed, so TearDown puts back the process-wide theme
        // settings even when a later step fails.
        m_savedPaths = QIcon::themeSearchPaths();
        m_savedTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(u"hicolor"_s);
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_savedTheme);
    }

    // A hicolor theme as installed by a distribution, holding one 32 px picture under the application id.
    void InstallThemeIcon(const QImage &picture)
    {
        const QString theme = m_dir.path() + u"/hicolor"_s;
        ASSERT_TRUE(QDir().mkpath(theme + u"/32x32/apps"_s));
        QFile index(theme + u"/index.theme"_s);
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // The index declares a single fixed 32 px directory, and the picture saved below goes into
        // that directory.
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
        index.close();
        ASSERT_TRUE(picture.save(theme + u"/32x32/apps/"_s + AppId() + u".png"_s));
    }

    QTemporaryDir m_dir;
    QStringList m_savedPaths;
    QString m_savedTheme;
};

QImage Solid(QColor color)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST_F(AppIconTheme, InstalledThemeIconReplacesTheDrawing)
{
    InstallThemeIcon(Solid(Qt::blue));

    const QIcon icon = AppIcon();
    EXPECT_EQ(icon.name(), u"org.example.tocsinet"_s);
    // A blue centre pixel shows the pixmap came from the installed picture and not from the
    // drawing.
    EXPECT_EQ(icon.pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::blue));
}

TEST_F(AppIconTheme, DrawingStandsInWhenNoThemeHasTheIcon)
{
    const QIcon icon = AppIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 64})
        EXPECT_EQ(icon.pixmap(size, size).toImage(), DrawAppIcon(size).toImage()) << size << " px";
}
