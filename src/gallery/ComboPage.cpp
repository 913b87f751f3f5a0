/*
 * Fills a gallery page with one TMyComboBox per character-filter kind. Each combo gets sample
 * items in its filter's format, starts with an empty edit text, and reports its key, change and
 * exit callbacks through ShowEvent. Switches for Required and ExactListValue and an ErrorMessage
 * text setting follow the rows. ApplySettings pushes these, together with the page's min, max and
 * date age, into every combo.
 */
#include "gallery/ComboPage.h"

#include "controls/MyComboBox.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// Sample items in each filter's own format; any other kind gets free text.
QStringList ItemsFor(CharFilterType kind)
{
    switch (kind) {
    case CharFilterType::chDate:
        return {u"01/01/2007"_s, u"25/12/2007"_s};
    case CharFilterType::chNumber:
        return {u"1"_s, u"15"_s, u"30"_s};
    case CharFilterType::chDecimal:
        return {u"0,5"_s, u"1,5"_s};
    default:
        return {u"Roma"_s, u"Milano"_s, u"Reggio nell'Emilia"_s};
    }
}

} // namespace

TComboPage::TComboPage(QWidget *parent) : TGalleryPage(parent)
{
    for (const CharFilterType kind : Kinds()) {
        auto *combo = new TMyComboBox(this);
        combo->setObjectName(KindName(kind));
        combo->SetCharFilter(kind);
        combo->addItems(ItemsFor(kind));
        // Clears the text that addItems left in the edit, so no item appears preselected.
        combo->setEditText(QString());
        combo->OnKeyPress = [this, kind](TMyComboBox &, QChar &key) {
            ShowEvent(kind, key.isNull() ? tr("OnKeyPress, key dropped") : tr("OnKeyPress '%1'").arg(key));
        };
        combo->OnChange = [this, kind](TMyComboBox &sender) {
            ShowEvent(kind, tr("OnChange \"%1\"").arg(sender.currentText()));
        };
        combo->OnExit = [this, kind](TMyComboBox &sender) { ShowEvent(kind, tr("OnExit"), sender.ValidData()); };
        AddRow(kind, combo);
        m_combos.append(combo);
    }
    m_required = AddSwitch(tr("Required: the empty text is invalid"), false);
    m_exactListValue = AddSwitch(tr("ExactListValue: only list items (text filters)"), true);
    m_errorMessage = AddTextSetting(tr("ErrorMessage (empty: beep)"), tr("Valore non valido"));
}

void TComboPage::ApplySettings()
{
    for (TMyComboBox *combo : m_combos) {
        // Only date-filtered combos take the date age.
        if (combo->CharFilter() == CharFilterType::chDate)
            combo->SetDateAge(DateAge());
        combo->SetMinValue(MinText());
        combo->SetMaxValue(MaxText());
        combo->SetRequired(m_required->isChecked());
        combo->SetExactListValue(m_exactListValue->isChecked());
        combo->SetErrorMessage(m_errorMessage->text());
    }
}
