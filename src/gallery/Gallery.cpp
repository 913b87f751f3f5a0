#include "gallery/Gallery.h"

#include "gallery/ComboPage.h"
#include "gallery/EditPage.h"
#include "gallery/GridPage.h"
#include "gallery/LookupPage.h"

#include <QTabWidget>

TGalleryForm::TGalleryForm(QWidget *parent) : QMainWindow(parent), m_pages(new QTabWidget(this))
{
    setWindowTitle(tr("Tocsinet control gallery"));
    setCentralWidget(m_pages);
    // One page per control family, each in its own unit; a new family adds its line here.
    m_pages->addTab(new TEditPage(m_pages), tr("Edit (TMyEdit)"));
    m_pages->addTab(new TComboPage(m_pages), tr("Combo box (TMyComboBox)"));
    m_pages->addTab(new TLookupPage(m_pages), tr("Lookup (TMyDBLookupComboBox)"));
    m_pages->addTab(new TGridPage(m_pages), tr("Data grid (TMyDBGrid)"));
}
