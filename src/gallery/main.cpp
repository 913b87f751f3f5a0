/*
 * Starts the gallery: a Qt application showing one TGalleryForm window until it closes.
 */
#include "gallery/Gallery.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tocsinet-gallery"));
    TGalleryForm gallery;
    gallery.show();
    return QApplication::exec();
}
