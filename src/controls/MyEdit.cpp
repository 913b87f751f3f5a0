/*
 * Joins QLineEdit to a TFieldFilter. Key and input-method events pass through the filter with
 * KeyPress as judge, and UpdEdit rewrites the text after each key release and each commit. Leaving
 * for another control checks the bounds, beeping and taking the focus back on failure.
 */
#include "controls/MyEdit.h"

#include "controls/ControlRegistry.h"
#include "controls/FocusBack.h"
#include "platform/Notice.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

TMyEdit::TMyEdit(QWidget *parent) : QLineEdit(parent) {}

void TMyEdit::SetCharFilter(CharFilterType value)
{
    // A different kind clears and rewrites the text; setting the kind in force leaves the text
    // alone.
    if (!m_filter.SetCharFilter(value))
        return;
    if (!text().isEmpty())
        setText(QString());
    UpdEdit();
}

bool TMyEdit::ValidData() const
{
    // The empty text passes whatever the bounds.
    return text().isEmpty() || m_filter.WithinBounds(text());
}

void TMyEdit::UpdEdit()
{
    m_filter.Rewrite(*this);
}

void TMyEdit::KeyPress(QChar &key)
{
    m_filter.FilterKey(*this, key);
    if (OnKeyPress)
        OnKeyPress(*this, key);
}

void TMyEdit::keyPressEvent(QKeyEvent *event)
{
    TFieldFilter::KeyEvent(
        event, [this](QChar &key) { KeyPress(key); }, [this](QKeyEvent *e) { QLineEdit::keyPressEvent(e); });
}

void TMyEdit::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit::keyReleaseEvent(event);
    // The rewrite runs on release, when the character that the press inserted is already in the
    // text.
    UpdEdit();
}

void TMyEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // A commit has no key release of its own, so it is rewritten here as typed text is after its release.
    if (TFieldFilter::InputMethodEvent(
            event, *this, [this](QChar &key) { KeyPress(key); },
            [this](QInputMethodEvent *e) { QLineEdit::inputMethodEvent(e); }))
        UpdEdit();
}

void TMyEdit::focusOutEvent(QFocusEvent *event)
{
    const bool leaves = TFieldFilter::LeavesControl(event->reason());
    // Validate before QLineEdit: OnExit handlers must see a checked value.
    if (leaves && !FocusBackInProgress() && !ValidData()) {
        MessageBeep();
        RequestFocusBack(*this);
    }
    QLineEdit::focusOutEvent(event);
    // A switch to another window, popup or menu runs neither the check nor OnExit.
    if (leaves && OnExit)
        OnExit(*this);
}

void TMyEdit::Register()
{
    RegisterControl({u"TMyEdit"_s, u"controls/MyEdit.h"_s,
                     u"A line edit that filters typing (capitals, digits, dates) and checks bounds on exit"_s, u"ab"_s,
                     [](QWidget *parent) { return new TMyEdit(parent); }});
}
