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
    // source and a complete list binding the overlay filters typing but completes nothing.
    void SetDBCombo(TMyDBLookupComboBox *combo);

    // Filters the text, cuts the completion tail behind the caret (for a bound field with a size), then searches
    // the list and completes the text; the caret and the selection stay as they were. A list that cannot be
    // searched is reported in the error box.
    void UpdEdit() override;

    // The text the overlay held when the focus last left it without a matched value; empty otherwise.
    const QString &UnmatchedText() const { return FUnmatchedText; }
    // The name of the list field searched and shown; empty when the overlay has no list.
    const QString &ResultFieldName() const { return FResultFieldName; }

    // The overlay's own list never opens: a matched value is written first, then the combo's list opens and takes
    // the focus; its close-up sends the focus back here.
    void showPopup() override;

protected:
    // The write-back runs before the inherited exit handling (which raises OnExit).
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TMyDBLookupComboBox;

    void DoExit();
    void WriteBack();
    // The combo's close-up stored (or kept) the value: the text now shows it and names no typed choice.
    void ValueShown() { m_userChanged = false; }

    QPointer<TMyDBLookupComboBox> FDBCombo;
    QPointer<TDataSet> FMainDataSet;
    QPointer<TDataSet> FListDataSet;
    TField *FBoundField = nullptr;
    QString FKeyFieldName;
    QString FLookupKeyName;
    QString FResultFieldName;
    QString FUnmatchedText;
    bool m_userChanged = false; // the user changed the text since the overlay was filled or last written back
};
