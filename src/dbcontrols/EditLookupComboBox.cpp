#include "dbcontrols/EditLookupComboBox.h"

#include "controls/FocusBack.h"
#include "controls/StrCaps.h"
#include "data/DataError.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/Progress.h"
#include "dbcontrols/MyDBLookupComboBox.h"
#include "platform/Notice.h"

#include <QLineEdit>

#include <utility>

TEditLookupComboBox::TEditLookupComboBox(QWidget *parent) : TMyComboBox(parent)
{
    SetExactListValue(false);
    // Opaque, so that the user's typing repaints only the overlay and not the combo below.
    setAutoFillBackground(true);
}

void TEditLookupComboBox::Unbind()
{
    FBoundField = nullptr;
    FListDataSet = nullptr;
    FKeyFieldName.clear();
    FLookupKeyName.clear();
    FResultFieldName.clear();
}

void TEditLookupComboBox::SetDBCombo(TMyDBLookupComboBox *combo)
{
    FDBCombo = combo;
    if (!combo || !combo->DataSource() || combo->DataField().isEmpty() || !combo->DataSource()->DataSet() ||
        !combo->DataSource()->DataSet()->Active())
        return;
    if (FMainDataSet)
        disconnect(FMainDataSet, nullptr, this, nullptr);
    FMainDataSet = combo->DataSource()->DataSet();
    FBoundField = combo->Field();
    // Reopening or adding fields recreates the field objects: bind again rather than keep a stale pointer.
    connect(FMainDataSet, &TDataSet::LayoutChanged, this, [this] {
        Unbind();
        SetDBCombo(FDBCombo);
    });
    // The field object dies with its data set, which the application may destroy while the overlay is up.
    connect(FMainDataSet, &QObject::destroyed, this, &TEditLookupComboBox::Unbind);
    if (!FBoundField)
        return;
    if (FBoundField->FieldKind() == TFieldKind::fkData) {
        const TDataSource *list = combo->ListSource();
        if (!list || !list->DataSet() || !list->DataSet()->Active() || combo->ListField().isEmpty() ||
            combo->KeyField().isEmpty())
            return;
        FListDataSet = list->DataSet();
        FKeyFieldName = combo->KeyField();
        // Read exactly as the combo reads it for its own text and list.
        FResultFieldName = TDBLookupComboBox::ListFieldAt(combo->ListField(), combo->ListFieldIndex());
        FLookupKeyName = FResultFieldName;
    } else if (FBoundField->FieldKind() == TFieldKind::fkLookup) {
        FListDataSet = FBoundField->LookupDataSet();
        FKeyFieldName = FBoundField->KeyFields();
        FLookupKeyName = FBoundField->LookupKeyFields();
        FResultFieldName = FBoundField->LookupResultField();
    }
}

void TEditLookupComboBox::ShowValue(const QString &value)
{
    // The same text again keeps the caret and the selection (the close-up at entry shows the value once more).
    if (currentText() != value)
        setEditText(value);
    m_userChanged = false;
}

void TEditLookupComboBox::UpdEdit()
{
    m_userChanged = true;
    QLineEdit &edit = *lineEdit();
    const int s0 = edit.selectionStart() >= 0 ? edit.selectionStart() : edit.cursorPosition();
    const int l0 = edit.selectedText().size();
    const auto assign = [&](const QString &text) {
        if (edit.text() == text)
            return;
        edit.setText(text);
        if (l0 > 0)
            edit.setSelection(s0, l0);
        else
            edit.setCursorPosition(s0);
    };

    QString text = TStringCaps().Filter(edit.text(), CharFilter());
    if (FBoundField && FBoundField->Size() != 0)
        text.truncate(s0 + l0); // the completion tail the previous keystroke left behind the caret
    assign(text);

    if (text.isEmpty() || !FDBCombo)
        return;
    if (!FListDataSet || FKeyFieldName.isEmpty() || FLookupKeyName.isEmpty() || FResultFieldName.isEmpty()) {
        // Nothing can confirm the text, so it names no key: leaving must not write whatever record the list
        // data set happens to stand on.
        FDBCombo->SetValueMatched(false);
        return;
    }
    try {
        FListDataSet->First();
        const TLocateOptions options = TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey;
        // A field without a size leaves the previous completion's tail behind the caret in the searched text; when
        // that fails, what the user typed up to the caret is searched too, or typing a whole list value letter by
        // letter could end in a rejected text.
        const bool found =
            FListDataSet->Locate(FResultFieldName, text, options) ||
            (text.size() > s0 + l0 && FListDataSet->Locate(FResultFieldName, text.left(s0 + l0), options));
        FDBCombo->SetValueMatched(found);
        if (found)
            text = TStringCaps().Filter(FListDataSet->FieldByName(FResultFieldName).AsString(), CharFilter());
        else
            text.truncate(s0 + l0);
    } catch (const EDatabaseError &error) {
        // A list that cannot be searched (a list field that does not exist, a closed data set) completes nothing.
        FDBCombo->SetValueMatched(false);
        ReportSearchError(error.Message());
        return;
    } catch (const EAbort &) {
        FDBCombo->SetValueMatched(false); // the user cancelled the search: nothing is completed
        return;
    }
    assign(text);
}

void TEditLookupComboBox::ReportSearchError(const QString &message)
{
    if (std::exchange(m_searchErrorShown, true))
        return;
    // Not from inside the keystroke: the box's event loop could destroy the form while the line edit is still
    // handling the key. Dropped when the combo goes first.
    QMetaObject::invokeMethod(
        FDBCombo, [combo = FDBCombo, message] { userNotice().Error(combo, message); }, Qt::QueuedConnection);
}

QString TEditLookupComboBox::Leave()
{
    if (!FDBCombo)
        return {};
    // An emptied text means "no value": it clears the field even after a search that found nothing.
    if (!FDBCombo->ValueMatched() && !currentText().isEmpty()) {
        FUnmatchedText = currentText();
        return FUnmatchedText;
    }
    FUnmatchedText.clear();
    // Only a text the user changed names a list record: otherwise the list data set may stand anywhere (other
    // controls move it too), and writing its key would overwrite the field with an unrelated value.
    if (std::exchange(m_userChanged, false))
        WriteBack(); // last: its error box may destroy this overlay
    return {};
}
void TEditLookupComboBox::WriteBack()
{
    if (!FMainDataSet || !FBoundField)
        return;
    const TFieldKind kind = FBoundField->FieldKind();
    if (kind != TFieldKind::fkData && kind != TFieldKind::fkLookup)
        return;
    const bool empty = currentText().isEmpty();
    const TDataSetState before = FMainDataSet->State();
    try {
        // Read everything first, so a bad key name or a closed list changes nothing.
        TField &target = kind == TFieldKind::fkData ? *FBoundField : FMainDataSet->FieldByName(FKeyFieldName);
        QVariant key;
        if (!empty) {
            if (!FListDataSet || !FListDataSet->Active() || FListDataSet->RecNo() == 0)
                return;
            key = FListDataSet->FieldByName(kind == TFieldKind::fkData ? FKeyFieldName : FLookupKeyName).Value();
        }
        if (before != TDataSetState::dsEdit && before != TDataSetState::dsInsert)
            FMainDataSet->Edit();
        if (empty)
            target.Clear();
        else
            target.SetValue(key);
    } catch (const EDatabaseError &error) {
        // Leave the record as it was found: an edit state entered only for this write is cancelled.
        if (FMainDataSet && before == TDataSetState::dsBrowse && FMainDataSet->State() == TDataSetState::dsEdit) {
            try {
                FMainDataSet->Cancel();
            } catch (const EDatabaseError &) {
                // The first error is the one the user must read.
            }
        }
        userNotice().Error(this, error.Message());
    }
}

void TEditLookupComboBox::showPopup()
{
    if (!FDBCombo)
        return;
    const QPointer<TMyDBLookupComboBox> combo(FDBCombo);
    Leave();
    if (!combo)
        return;
    combo->DropDown();
    if (combo)
        RequestFocusBack(*combo);
}
