#pragma once

#include "controls/StrCaps.h"

#include <QVariant>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;

// The filtering that every filtered control shares, applied to the control's line edit: the filter kind with its
// century rule and bounds, the keystroke filter, the capitalisation rewrite and the bound test. A control owns one,
// forwards its properties to it and routes its key and input-method events through KeyEvent and InputMethodEvent.
class TFieldFilter
{
public:
    // Judges one character before the control inserts it; nulls key to drop it (see TMyEdit::KeyPress).
    using TKeyPress = std::function<void(QChar &key)>;

    CharFilterType CharFilter() const { return m_charFilter; }
    // Stores a different kind, unsets both bounds and, unless the kind is chDate, sets DateAge to dtNone.
    // Returns false, changing nothing, when value is the kind in force.
    bool SetCharFilter(CharFilterType value);

    DateAgeType DateAge() const { return m_dateAge; }
    void SetDateAge(DateAgeType value) { m_dateAge = value; }

    // An invalid QVariant, or one whose text form is empty, is unset: an open end. See TMyEdit::SetMinValue.
    const QVariant &MinValue() const { return m_minValue; }
    void SetMinValue(const QVariant &value) { m_minValue = value; }
    const QVariant &MaxValue() const { return m_maxValue; }
    void SetMaxValue(const QVariant &value) { m_maxValue = value; }

    // True when no bound is set, when the kind is not chNumber, chDecimal or chDate, or when text reads as a value
    // of the kind that lies within the set bounds, ends included. An unreadable text or bound gives false.
    // The empty text is the caller's business.
    bool WithinBounds(const QString &text) const;

    // The keystroke filter of chNumber, chDecimal and chDate for one character typed into field. A dropped key
    // becomes null. Returns true when a completed date replaced the field's text (caret at its end).
    bool FilterKey(QLineEdit &field, QChar &key) const;

    // Rewrites the field's text through the capitalisation filter in force, keeping the caret and the selection.
    // Returns true when the text changed; an unchanged text is not assigned again.
    bool Rewrite(QLineEdit &field) const;

    // Runs keyPress once for every character that a key event types (control keys such as backspace and Ctrl+V by
    // their control codes) and hands base the event, or an event carrying the characters keyPress let through or
    // replaced. Keys that type nothing (arrows, Delete) go to base untouched. A character outside the basic plane
    // (an emoji) reaches keyPress as U+FFFD, which judges it as a letter would be; let through unchanged, the whole
    // character is inserted.
    static void KeyEvent(QKeyEvent *event, const TKeyPress &keyPress, const std::function<void(QKeyEvent *)> &base);

    // The same for text committed by an input method (dead keys, compose sequences, on-screen keyboards): every
    // printable committed character goes through keyPress and what passes is inserted into field in order, as if
    // typed; control characters in a commit are dropped. The pre-edit text and any replacement range go to base.
    // Returns true when the event committed text.
    static bool InputMethodEvent(QInputMethodEvent *event, QLineEdit &field, const TKeyPress &keyPress,
                                 const std::function<void(QInputMethodEvent *)> &base);

    // False when the focus goes to another window, a popup or the menu bar: the user has not left the control.
    static bool LeavesControl(Qt::FocusReason reason);

private:
    TStringCaps m_caps;
    CharFilterType m_charFilter = CharFilterType::chDefault;
    DateAgeType m_dateAge = DateAgeType::dtCurrent;
    QVariant m_minValue;
    QVariant m_maxValue;
};
