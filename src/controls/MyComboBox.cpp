#include "controls/MyComboBox.h"

#include "controls/ControlRegistry.h"
#include "controls/FocusBack.h"
#include "platform/Notice.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

TMyComboBox::TMyComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // Enter must not add the typed text to the list: ExactListValue would then accept anything.
    setInsertPolicy(QComboBox::NoInsert);
    // Inline completion writes text that no keystroke typed, behind the filters' back.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TMyComboBox::Change);
    connect(this, &QComboBox::activated, this, &TMyComboBox::Change);
}

bool TMyComboBox::ValidData() const
{
    const QString value = currentText();
    if (value.isEmpty())
        return !m_required;
    switch (m_filter.CharFilter()) {
    case CharFilterType::chDate:
    case CharFilterType::chNumber:
    case CharFilterType::chDecimal:
        return m_filter.WithinBounds(value);
    default:
        return !m_exactListValue || findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    }
}

void TMyComboBox::KeyPress(QChar &key)
{
    if (m_filter.FilterKey(*lineEdit(), key))
        Change();
    if (OnKeyPress)
        OnKeyPress(*this, key);
}

void TMyComboBox::Change()
{
    if (OnChange)
        OnChange(*this);
    UpdEdit();
}

void TMyComboBox::UpdEdit()
{
    m_filter.Rewrite(*lineEdit());
}

void TMyComboBox::keyPressEvent(QKeyEvent *event)
{
    TFieldFilter::KeyEvent(
        event, [this](QChar &key) { KeyPress(key); }, [this](QKeyEvent *e) { QComboBox::keyPressEvent(e); });
}

void TMyComboBox::inputMethodEvent(QInputMethodEvent *event)
{
    TFieldFilter::InputMethodEvent(
        event, *lineEdit(), [this](QChar &key) { KeyPress(key); },
        [this](QInputMethodEvent *e) { QComboBox::inputMethodEvent(e); });
}

void TMyComboBox::focusOutEvent(QFocusEvent *event)
{
    if (!TFieldFilter::LeavesControl(event->reason())) {
        QComboBox::focusOutEvent(event);
        return;
    }
    // Judge before QComboBox, so that OnExit handlers see a checked value.
    if (!FocusBackInProgress() && !ValidData()) {
        if (m_errorMessage.isEmpty()) {
            MessageBeep();
        } else {
            // The box runs its own event loop, in which the form may close and take this control with it.
            const QPointer<TMyComboBox> alive(this);
            userNotice().Message(window(), u"Errore"_s, m_errorMessage, IUserNotice::Icon::None);
            if (!alive)
                return;
        }
        RequestFocusBack(*this);
    }
    QComboBox::focusOutEvent(event);
    if (OnExit)
        OnExit(*this);
}

void TMyComboBox::Register()
{
    RegisterControl({u"TMyComboBox"_s, u"controls/MyComboBox.h"_s,
                     u"An editable combo box that filters typing and checks the list or bounds on exit"_s, u"ab▾"_s,
                     [](QWidget *parent) { return new TMyComboBox(parent); }});
}
