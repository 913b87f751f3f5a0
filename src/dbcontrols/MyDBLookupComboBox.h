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
//
// The pair, as the combo and its overlay see each other:
//   - No overlay: the focus is outside the pair. Entry (Tab, a press, a focus request) creates the overlay in the
//     combo's place in the tab chain, showing Text; the overlay gets the focus unless a press in the button strip
//     opens the combo's own list.
//   - Overlay showing a value: ShowValue put the combo's Text there (at entry, at every close-up of the list, when
//     the data under the combo changed); nothing is typed. A repaint alone never touches the overlay's text.
//   - Overlay typed into: every change made by the user ends in SetValueMatched: true when a search of the list
//     found the text, false when none did or the list could not be searched. Emptying the text reports nothing.
//   - Exit (the focus moves to another control of the window): the combo asks the overlay to Leave, which writes a
//     typed match back (or clears the field for an emptied text) and returns a typed text that matched nothing;
//     the combo destroys the overlay, judges that text, then raises OnExit. Another window taking the focus (a
//     dialog) is no exit: the overlay and what was typed stay.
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
    // an entry, cleared by a typed change that no search confirmed.
    bool ValueMatched() const { return FValueMatched; }
    // The overlay reports the outcome of each search of a typed text here.
    void SetValueMatched(bool value) { FValueMatched = value; }
    // The overlay while the combo holds the focus; nullptr otherwise.
    TEditLookupComboBox *EditBox() const { return FEditBox; }

    // Closes the list (see TDBLookupComboBox::CloseUp), marks the value as matched, shows it in the overlay and
    // sends the focus back to the overlay once the current event is done.
    void CloseUp(bool Accept) override;

    // Adds TMyDBLookupComboBox to the control registry (palette page "Custom"); registering again changes nothing.
    static void Register();

protected:
    // Creates the overlay (or refreshes its text) and, unless a press in the button strip brought the focus,
    // requests the focus for it.
    void DoEnter() override;
    // Has the overlay leave (write-back), destroys it, judges what it kept and raises OnInvalidValue, then the
    // base's exit (OnExit).
    void DoExit() override;
    // A left press in the rightmost 16 pixels keeps the focus on the combo with its list open; elsewhere the typing
    // overlay gets the focus and the list stays closed.
    void mousePressEvent(QMouseEvent *event) override;
    // Shows a changed Text in the overlay first, so a new value chosen in the list or set by other code shows there.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override; // the overlay keeps covering the combo

private:
    void ShowInOverlay();

    CharFilterType m_charFilter = CharFilterType::chDefault;
    TEditLookupComboBox *FEditBox = nullptr;
    bool FButtonDown = false;
    bool FValueMatched = false;
    QString m_shownText; // the Text the overlay was last given: a repaint with the same Text leaves the typing alone
    QString m_exitText;  // what the last overlay kept unmatched, judged by ValidData once it is gone
    Qt::FocusPolicy m_focusPolicy = Qt::TabFocus; // the combo's own, while the overlay lends it out
};
