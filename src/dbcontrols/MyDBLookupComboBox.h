#pragma once

#include "controls/StrCaps.h"
#include "dbcontrols/DBLookupComboBox.h"

#include <QString>

#include <functional>

class TEditLookupComboBox;
class TMyDBLookupComboBox;

// Raised when a typed text is rejected on exit: Sender is the combo, TextValue the text the user typed.
using TInvalidValueEvent = std::function<void(TMyDBLookupComboBox &Sender, QString TextValue)>;

// A lookup combo the user can type into. While it holds the focus it lays an edit overlay
// (TEditLookupComboBox, object name "EditBox") over itself: typing there is filtered by CharFilter and completed
// from the list, and leaving writes the key of the matched list entry into the data field. When the focus leaves
// the pair, a non-empty typed text that matched no list entry is rejected (ExactListValue): OnInvalidValue gets
// the text, the focus comes back once the focus change has completed, and the field keeps its value.
class TMyDBLookupComboBox : public TDBLookupComboBox
{
    Q_OBJECT
    Q_PROPERTY(Tocsinet::CharFilterType CharFilter READ CharFilter WRITE SetCharFilter)
    Q_PROPERTY(bool ExactListValue MEMBER ExactListValue)

public:
    explicit TMyDBLookupComboBox(QWidget *parent = nullptr);
    ~TMyDBLookupComboBox() override;

    // The filter handed to the overlay; chDefault at first. A change reaches an existing overlay at once.
    CharFilterType CharFilter() const { return m_charFilter; }
    void SetCharFilter(CharFilterType value);

    // Raised from the exit when ValidData fails, before OnExit; unassigned = not raised (the focus still comes back).
    TInvalidValueEvent OnInvalidValue;
    // When true (at first), a non-empty typed text must match a list entry for the exit to be valid.
    bool ExactListValue = true;

    // The exit check: true when ExactListValue is false, when the value shown is a confirmed list entry, or when
    // no typed text is pending (untouched or emptied). While the overlay exists its text is judged; after the exit,
    // the text it kept.
    bool ValidData() const;

    // True when the value shown is confirmed as a list entry: set by every close-up and by a completion that found
    // an entry, cleared by a completion that found none.
    bool ValueMatched() const { return FValueMatched; }
    // The overlay while the combo holds the focus; nullptr otherwise.
    TEditLookupComboBox *EditBox() const { return FEditBox; }

    // Closes the list (see TDBLookupComboBox::CloseUp), marks the value as matched and sends the focus back to the
    // overlay once the current event is done.
    void CloseUp(bool Accept) override;

    // Adds TMyDBLookupComboBox to the control registry (palette page "Custom"); registering again changes nothing.
    static void Register();

protected:
    // Creates the overlay (or refreshes its text) and, unless a press in the button strip brought the focus,
    // requests the focus for it.
    void DoEnter() override;
    // Destroys the overlay, judges what it kept and raises OnInvalidValue, then the base's exit (OnExit).
    void DoExit() override;
    // A left press in the rightmost 16 pixels keeps the focus on the combo with its list open; elsewhere the typing
    // overlay gets the focus and the list stays closed.
    void mousePressEvent(QMouseEvent *event) override;
    // Copies Text into the overlay first, so a new value chosen in the list shows there.
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TEditLookupComboBox;

    CharFilterType m_charFilter = CharFilterType::chDefault;
    TEditLookupComboBox *FEditBox = nullptr;
    bool FButtonDown = false;
    bool FValueMatched = false;
    QString m_exitText; // what the last overlay kept unmatched, judged by ValidData once it is gone
    Qt::FocusPolicy m_focusPolicy = Qt::TabFocus; // the combo's own, while the overlay lends it out
};
