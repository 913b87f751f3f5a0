#pragma once

#include "controls/MyComboBox.h"

#include <QPointer>
#include <QString>

class TDataSet;
class TField;
class TMyDBLookupComboBox;

// The typing surface of a TMyDBLookupComboBox, which creates it over itself while it holds the focus. Its own item
// list stays empty: after every change made by the user the text is filtered, then completed from the combo's
// lookup list (the first entry in the list's order that starts with the text, letter case ignored), keeping the
// caret where the user typed. Leaving it after a change writes the key of the matched entry into the combo's data
// set (put into the edit state, not posted), clears the field for an emptied text, or keeps an unmatched text for
// the combo's exit check. A data-access error during that write is shown in the program's error box and leaves the
// field as it was.
class TEditLookupComboBox : public TMyComboBox
{
    Q_OBJECT

public:
    explicit TEditLookupComboBox(QWidget *parent = nullptr);

    // Binds the overlay to combo and reads the data set, field and list names from it. Without an active data
    // source and a complete list binding the overlay filters typing but completes nothing. The binding is dropped
    // when the data set it was read from is reopened (read again) or destroyed.
    void SetDBCombo(TMyDBLookupComboBox *combo);

    // Shows value as the combo holds it, unfiltered and unsearched; the text then names no typed choice.
    void ShowValue(const QString &value);

    // Filters the text, cuts the completion tail behind the caret (for a bound field with a size), then searches
    // the list and completes the text; the caret and the selection stay as they were. A non-empty text that no
    // search found, or that could not be searched, is reported to the combo as unmatched; a list that cannot be
    // searched is reported once in the error box, after the keystroke has been handled.
    void UpdEdit() override;

    // The focus leaves the pair, or the combo's list is about to open: a typed text that matched writes the key of
    // the entry found into the data set (put into the edit state, not posted), an emptied text clears the field,
    // and a text that matched nothing is kept and returned. A data-access error during the write is shown in the
    // error box and leaves the field as it was.
    QString Leave();

    // The text the overlay held when it last left without a matched value; empty otherwise.
    const QString &UnmatchedText() const { return FUnmatchedText; }
    // The name of the list field searched and shown; empty when the overlay has no list.
    const QString &ResultFieldName() const { return FResultFieldName; }

    // The overlay's own list never opens: a matched value is written first, then the combo's list opens and takes
    // the focus; its close-up sends the focus back here.
    void showPopup() override;

private:
    void Unbind();
    void WriteBack();
    void ReportSearchError(const QString &message);

    QPointer<TMyDBLookupComboBox> FDBCombo;
    QPointer<TDataSet> FMainDataSet;
    QPointer<TDataSet> FListDataSet;
    TField *FBoundField = nullptr; // belongs to FMainDataSet: dropped with it
    QString FKeyFieldName;
    QString FLookupKeyName;
    QString FResultFieldName;
    QString FUnmatchedText;
    bool m_userChanged = false;      // the user changed the text since the overlay was filled or last written back
    bool m_searchErrorShown = false; // one box per overlay: a broken list fails at every keystroke
};
