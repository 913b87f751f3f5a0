#pragma once

#include "controls/FieldFilter.h"

#include <QComboBox>
#include <QVariant>

#include <functional>

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

// An editable combo box that filters what the user types by CharFilter, rewrites the text after every change made by
// the user, and checks its value when the focus leaves it for another control of the same window: against the
// bounds under chNumber, chDecimal and chDate, against the list items (ExactListValue) under the other filters.
// Enter never adds the typed text to the list, and there is no inline completion: the text is what the user typed.
class TMyComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(Tocsinet::CharFilterType CharFilter READ CharFilter WRITE SetCharFilter)
    Q_PROPERTY(Tocsinet::DateAgeType DateAge READ DateAge WRITE SetDateAge)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
    Q_PROPERTY(bool ExactListValue READ ExactListValue WRITE SetExactListValue)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessage WRITE SetErrorMessage)
    Q_PROPERTY(QString MinValue READ MinValueText WRITE SetMinValueText)
    Q_PROPERTY(QString MaxValue READ MaxValueText WRITE SetMaxValueText)

public:
    explicit TMyComboBox(QWidget *parent = nullptr);

    // The filter in force; chDefault at first.
    CharFilterType CharFilter() const { return m_filter.CharFilter(); }
    // A different kind unsets both bounds and, unless it is chDate, sets DateAge to dtNone. The text stays as it is
    // and is not rewritten, so the text and the filter may be set in either order; set the bounds after the filter.
    void SetCharFilter(CharFilterType value) { m_filter.SetCharFilter(value); }

    // The century that chDate completes after the month; dtCurrent at first.
    DateAgeType DateAge() const { return m_filter.DateAge(); }
    void SetDateAge(DateAgeType value) { m_filter.SetDateAge(value); }

    // When true the empty text is invalid; false at first.
    bool Required() const { return m_required; }
    void SetRequired(bool value) { m_required = value; }

    // When true (at first), under the filters other than chNumber, chDecimal and chDate a non-empty text is valid
    // only when it equals one of the items, case counting.
    bool ExactListValue() const { return m_exactListValue; }
    void SetExactListValue(bool value) { m_exactListValue = value; }

    // Shown in a box captioned "Errore" when the value is invalid on exit; when empty, a beep is given instead.
    const QString &ErrorMessage() const { return m_errorMessage; }
    void SetErrorMessage(const QString &value) { m_errorMessage = value; }

    // Bounds checked on exit under chNumber, chDecimal and chDate, read as TMyEdit reads its bounds. Unset (an
    // invalid QVariant or an empty text) is an open end.
    const QVariant &MinValue() const { return m_filter.MinValue(); }
    void SetMinValue(const QVariant &value) { m_filter.SetMinValue(value); }
    const QVariant &MaxValue() const { return m_filter.MaxValue(); }
    void SetMaxValue(const QVariant &value) { m_filter.SetMaxValue(value); }
    // The bounds in text form, as forms store them; empty is unset.
    QString MinValueText() const { return MinValue().toString(); }
    void SetMinValueText(const QString &value) { SetMinValue(value); }
    QString MaxValueText() const { return MaxValue().toString(); }
    void SetMaxValueText(const QString &value) { SetMaxValue(value); }

    // True when the text is acceptable: the empty text exactly when Required is false; otherwise under chNumber,
    // chDecimal and chDate the bound test of TMyEdit::ValidData, under the other filters any text when
    // ExactListValue is false, else only the text of an item.
    bool ValidData() const;

    // Judges one typed or committed character before the combo box inserts it, exactly as TMyEdit::KeyPress does,
    // then raises OnKeyPress. A date completed under chDate counts as a change by the user (Change runs).
    void KeyPress(QChar &key);

    // Runs for every change of the text made by the user: typing, pasting, committed input-method text, and picking
    // an item from the list or with the arrow keys. Raises OnChange, then runs UpdEdit. Text set from code
    // (setEditText, setCurrentIndex, addItem into an empty box) does not run it.
    void Change();

    // Rewrites the text through the capitalisation filter in force, keeping the caret and the selection; an
    // unchanged text is not assigned again. A derived control overrides it to replace the rewriting.
    virtual void UpdEdit();

    // Adds TMyComboBox to the control registry (palette page "Custom"); registering again changes nothing.
    static void Register();

    // Raised for every typed character after the filter, with the key as it then stands (null when dropped).
    std::function<void(TMyComboBox &sender, QChar &key)> OnKeyPress;
    // Raised by Change for a change made by the user, before UpdEdit.
    std::function<void(TMyComboBox &sender)> OnChange;
    // Raised when the focus leaves for another control of the same window, after the value was checked and any
    // error box closed, whether the value was valid or not.
    std::function<void(TMyComboBox &sender)> OnExit;

protected:
    void keyPressEvent(QKeyEvent *event) override;            // KeyPress first, then QComboBox's
    void inputMethodEvent(QInputMethodEvent *event) override; // KeyPress per committed character
    // An invalid value shows ErrorMessage (or beeps) and the focus comes back once the focus change has completed;
    // OnExit follows in every case.
    void focusOutEvent(QFocusEvent *event) override;

private:
    TFieldFilter m_filter;
    bool m_required = false;
    bool m_exactListValue = true;
    QString m_errorMessage;
};
