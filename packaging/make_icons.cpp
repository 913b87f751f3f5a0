// Writes the application icon into an icon theme tree at build time, from the same drawing the program shows:
//   <folder>/<N>x<N>/apps/<id>.png for each size, and <folder>/scalable/apps/<id>.svg.
// Usage: make_icons <folder> <size>...
#include "app/AppIcon.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool WritePng(const QString &folder, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        PaintAppIcon(painter, size);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString name = QStringLiteral("%1/%2x%2/apps/%3.png").arg(folder).arg(size).arg(AppId());
    return image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG") && WriteFile(name, bytes);
}

bool WriteSvg(const QString &folder)
{
    constexpr int Grid = 32;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(Grid, Grid));
    svg.setViewBox(QRect(0, 0, Grid, Grid));
    svg.setTitle(QStringLiteral("Tocsinet"));
    svg.setDescription(QStringLiteral("Tocsinet alarm clock"));
    {
        QPainter painter(&svg);
        PaintAppIcon(painter, Grid);
    }
    // The generator states the size in millimetres; icon themes and renderers expect plain pixels.
    QString text = QString::fromUtf8(bytes);
    text.replace(QRegularExpression(QStringLiteral(R"(width="[0-9.]+mm" height="[0-9.]+mm")")),
                 QStringLiteral(R"(width="%1" height="%1")").arg(Grid));
    return WriteFile(QStringLiteral("%1/scalable/apps/%2.svg").arg(folder, AppId()), text.toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make_icons <folder> <size>...\n");
        return 2;
    }
    bool ok = WriteSvg(args[1]);
    for (qsizetype i = 2; i < args.size(); ++i)
        ok = WritePng(args[1], args[i].toInt()) && ok;
    if (!ok)
        std::fprintf(stderr, "make_icons: could not write the icons into %s\n", qPrintable(args[1]));
    return ok ? 0 : 1;
}
