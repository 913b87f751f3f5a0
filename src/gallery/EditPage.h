#pragma once

#include "gallery/GalleryPage.h"

#include <QList>

class TMyEdit;

// The gallery page of the filtered edit: one TMyEdit per filter kind.
class TEditPage : public TGalleryPage
{
    Q_OBJECT

public:
    explicit TEditPage(QWidget *parent = nullptr);

protected:
    void ApplySettings() override;

private:
    QList<TMyEdit *> m_edits;
};
