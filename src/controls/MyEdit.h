#pragma once

#include "controls/FieldFilter.h"

#include <QLineEdit>
#include <QVariant>

#include <functional>

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

// A single-line edit that filters what the user types by CharFilter and checks its value against optional bounds
// when the focus leaves it for another control of the same window.
class TMyEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(Tocsinet::CharFilterType CharFilter READ CharFilter WRITE SetCharFilter)
    Q_PROPERTY(Tocsinet::DateAgeType DateAge READ DateAge WRITE SetDateAge)
    Q_PROPERTY(QString MinValue READ MinValueText WRITE SetMinValueText)
    Q_PROPERTY(QString MaxValue READ MaxValueText WRITE SetMaxValueText)

public:
    explicit TMyEdit(QWidget *parent = nullptr);

    // The filter in force; chDefault at first.
    CharFilterType CharFilter() const { return m_filter.CharFilter(); }
    // A different kind empties the text, unsets both bounds and, unless it is chDate, sets DateAge to dtNone.
    // Setting the current kind again changes nothing. Set the filter before the text and the bounds.
    void SetCharFilter(CharFilterType value);

    // The century that chDate completes after the month; dtCurrent at first.
    DateAgeType DateAge() const { return m_filter.DateAge(); }
    void SetDateAge(DateAgeType value) { m_filter.SetDateAge(value); }

    // Bounds checked when the focus leaves. An invalid QVariant, or one whose text form is empty, is unset: an open
    // end. Under chNumber and chDecimal a bound is a number, or a text read with the locale's decimal separator;
    // under chDate a QDate, a QDateTime, a TDateTime number or a date text. Other filters ignore them.
    // Storing a bound checks nothing yet.
    const QVariant &MinValue() const { return m_filter.MinValue(); }
    void SetMinValue(const QVariant &value) { m_filter.SetMinValue(value); }
    const QVariant &MaxValue() const { return m_filter.MaxValue(); }
    void SetMaxValue(const QVariant &value) { m_filter.SetMaxValue(value); }
    // The bounds in text form, as forms store them: "1", "30", a date in the locale's order; empty is unset.
    QString MinValueText() const { return MinValue().toString(); }
    void SetMinValueText(const QString &value) { SetMinValue(value); }
    QString MaxValueText() const { return MaxValue().toString(); }
    void SetMaxValueText(const QString &value) { SetMaxValue(value); }

    // True when the text is acceptable: always for an empty text, for filters other than chNumber, chDecimal and
    // chDate, and when no bound is set. Otherwise the text must read as a whole number (chNumber), a decimal number
    // with the locale's decimal separator (chDecimal) or a date in the locale's day/month/year order with an
    // optional time (chDate), and lie within the set bounds, ends included. A bound that does not read as such a
    // value makes every non-empty text invalid.
    bool ValidData() const;

    // Rewrites the text through the capitalisation filter in force, keeping the caret and the selection.
    // Runs after every key release; text assigned from code or pasted with the mouse waits for the next one.
    void UpdEdit();

    // Judges one typed character before the edit inserts it, then raises OnKeyPress. Under chNumber only digits
    // and the control keys backspace, tab, carriage return and escape pass; chDecimal also lets the locale's
    // decimal separator through; other keys are dropped silently (key becomes the null character). Keyboard
    // clipboard shortcuts arrive as control characters (Ctrl+V is 22) and are dropped too. Under chDate the key is
    // judged by TStringCaps::CharDateProcess: a refused key beeps and is dropped, a completed date replaces the
    // text with the caret at its end and the key is dropped. Text committed by an input method (dead keys,
    // compose sequences) comes here one character at a time too; a character outside the basic plane (an emoji)
    // comes as U+FFFD and is inserted whole when let through unchanged.
    void KeyPress(QChar &key);

    // Adds TMyEdit to the control registry (palette page "Custom"); registering again changes nothing.
    static void Register();

    // Raised for every typed character after the filter, with the key as it then stands (null when dropped).
    // The handler may drop the key by nulling it, or replace it by another printable character.
    std::function<void(TMyEdit &sender, QChar &key)> OnKeyPress;
    // Raised when the focus leaves for another control of the same window, after the value was checked, whether
    // it was valid or not. Losing the focus to another window or to a popup menu is not an exit.
    std::function<void(TMyEdit &sender)> OnExit;

protected:
    void keyPressEvent(QKeyEvent *event) override;            // KeyPress first, then QLineEdit's
    void keyReleaseEvent(QKeyEvent *event) override;          // QLineEdit's first, then UpdEdit
    void inputMethodEvent(QInputMethodEvent *event) override; // KeyPress per committed character, then UpdEdit
    // An invalid value beeps and the focus comes back once the focus change has completed; OnExit follows.
    void focusOutEvent(QFocusEvent *event) override;

private:
    TFieldFilter m_filter;
};
