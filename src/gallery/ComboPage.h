#pragma once

#include "gallery/GalleryPage.h"

#include <QList>

class QCheckBox;
class QLineEdit;
class TMyComboBox;

// The gallery page of the filtered combo box: one TMyComboBox per filter kind, each with a few fitting items,
// and the Required, ExactListValue and ErrorMessage settings.
class TComboPage : public TGalleryPage
{
    Q_OBJECT

public:
    explicit TComboPage(QWidget *parent = nullptr);

protected:
    void ApplySettings() override;

private:
    QList<TMyComboBox *> m_combos;
    QCheckBox *m_required;
    QCheckBox *m_exactListValue;
    QLineEdit *m_errorMessage;
};
