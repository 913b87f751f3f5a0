#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

// The application id, "org.example.tocsinet": the name of the desktop entry (without ".desktop"), of the icon in
// the icon theme and of the AppStream component, and the application's desktop file name, so that docks and task
// switchers match the running window to its entry.
QString AppId();

// Tocsinet's own icon, an alarm clock: the application's icon and the picture in the notification area. The
// installed icon theme's picture of AppId() when the theme has one, else the built-in drawing. Both come from
// PaintAppIcon, so the window, the tray and the launcher show the same picture either way.
QIcon AppIcon();

// The built-in drawing alone, at 16, 22, 24, 32, 48 and 64 pixels.
QIcon BuiltInAppIcon();

// The alarm clock drawn on a transparent square of size x size pixels.
QPixmap DrawAppIcon(int size);

// Draws the alarm clock into the square (0, 0, size, size) of whatever the painter paints on: a pixmap, an image
// or a vector file. It is drawn on a 32 x 32 grid in the 16 classic colours; every size is drawn afresh rather than
// scaled from a bitmap.
void PaintAppIcon(QPainter &painter, qreal size);
