/*
 * Builds one TMyEdit per filter kind, shows each control's key presses and exits on the page's
 * last-event line, and passes the page's bounds and century setting to every edit whenever
 * ApplySettings runs.
 */
#include "gallery/EditPage.h"

#include "controls/MyEdit.h"

TEditPage::TEditPage(QWidget *parent) : TGalleryPage(parent)
{
    for (const CharFilterType kind : Kinds()) {
        auto *edit = new TMyEdit(this);
        edit->setObjectName(KindName(kind));
        edit->SetCharFilter(kind);
        // The handler gets the key by reference, so a null key here is reported as a dropped key
        // rather than shown as a character.
        edit->OnKeyPress = [this, kind](TMyEdit &, QChar &key) {
            ShowEvent(kind, key.isNull() ? tr("OnKeyPress, key dropped") : tr("OnKeyPress '%1'").arg(key));
        };
        edit->OnExit = [this, kind](TMyEdit &sender) { ShowEvent(kind, tr("OnExit"), sender.ValidData()); };
        AddRow(kind, edit);
        m_edits.append(edit);
    }
}

void TEditPage::ApplySettings()
{
    for (TMyEdit *edit : m_edits) {
        if (edit->CharFilter() == CharFilterType::chDate)
            edit->SetDateAge(DateAge());
        edit->SetMinValue(MinText());
        edit->SetMaxValue(MaxText());
    }
}
