#pragma once

#include <QMainWindow>

class QTabWidget;

// The window of tocsinet-gallery: one tab per control family, where each control can be tried.
class TGalleryForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TGalleryForm(QWidget *parent = nullptr);

    QTabWidget &Pages() { return *m_pages; }

private:
    QTabWidget *m_pages;
};
