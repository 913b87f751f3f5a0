#include "dbcontrols/MyDBLookupComboBox.h"

#include "controls/ControlRegistry.h"
#include "controls/FocusBack.h"
#include "dbcontrols/EditLookupComboBox.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Width of the strip at the right edge where a left press opens the list instead of starting to type.
constexpr int ButtonStripWidth = 16;
} // namespace

TMyDBLookupComboBox::TMyDBLookupComboBox(QWidget *parent) : TDBLookupComboBox(parent) {}

// The overlay is a child widget: it goes with the combo.
TMyDBLookupComboBox::~TMyDBLookupComboBox() = default;

void TMyDBLookupComboBox::SetCharFilter(CharFilterType value)
{
    if (value == m_charFilter)
        return;
    m_charFilter = value;
    if (FEditBox)
        FEditBox->SetCharFilter(value);
}

bool TMyDBLookupComboBox::ValidData() const
{
    if (!ExactListValue || FValueMatched)
        return true;
    // Judge what the user typed, not what the field held: an unmatched text is rejected even on an empty field.
    return (FEditBox ? FEditBox->currentText() : m_exitText).isEmpty();
}

void TMyDBLookupComboBox::DoEnter()
{
    TDBLookupComboBox::DoEnter();
    if (FEditBox) {
        ShowInOverlay();
    } else {
        auto *box = new TEditLookupComboBox(this);
        box->setObjectName(u"EditBox"_s);
        FEditBox = box;
        ShowInOverlay();
        box->SetDBCombo(this);
        box->setGeometry(-2, -2, width(), height());
        box->SetCharFilter(m_charFilter);
        // A screen reader meets the overlay, not the combo beneath it: it answers to the name the form gave.
        box->setAccessibleName(accessibleName());
        box->setAccessibleDescription(accessibleDescription());
        // Created now, the overlay would come last in the window's tab chain: it takes the combo's place instead.
        QWidget::setTabOrder(this, box);
        box->show();
        // While the overlay stands in for the combo, Shift+Tab from it must leave the pair, not stop on the combo
        // hidden under it. Code still gives the combo the focus (the list, the focus requests).
        m_focusPolicy = focusPolicy();
        setFocusPolicy(Qt::NoFocus);
    }
    // Tabbed into, the value is selected as in any line edit, so that typing replaces it. The overlay gets the
    // focus by a deferred request, which does not select by itself.
    if (EntryReason() == Qt::TabFocusReason || EntryReason() == Qt::BacktabFocusReason)
        FEditBox->lineEdit()->selectAll();
    if (FButtonDown)
        FButtonDown = false; // the press that brought the focus opens the combo's own list
    else
        RequestFocusBack(*FEditBox);
}

void TMyDBLookupComboBox::ShowInOverlay()
{
    m_shownText = Text();
    FEditBox->ShowValue(m_shownText);
}

void TMyDBLookupComboBox::DoExit()
{
    QString text;
    if (FEditBox) {
        // The write-back may show an error box, whose event loop may destroy the form and this combo with it.
        const QPointer<TMyDBLookupComboBox> alive(this);
        const QPointer<TEditLookupComboBox> box(std::exchange(FEditBox, nullptr));
        text = box->Leave();
        if (!alive)
            return;
        // Deleted later: the overlay is the widget whose loss of focus is being handled.
        if (box) {
            box->hide();
            box->setObjectName(QString());
            box->deleteLater();
        }
        setFocusPolicy(m_focusPolicy);
    }
    m_exitText = text;
    // A control that another one's focus request leaves does not judge its value: two invalid controls would
    // otherwise take the focus from each other for ever.
    if (!FocusBackInProgress() && !ValidData()) {
        RequestFocusBack(*this);
        if (OnInvalidValue) {
            const QPointer<TMyDBLookupComboBox> alive(this);
            OnInvalidValue(*this, text);
            if (!alive)
                return;
        }
    }
    TDBLookupComboBox::DoExit();
}

void TMyDBLookupComboBox::CloseUp(bool Accept)
{
    const QPointer<TMyDBLookupComboBox> alive(this);
    TDBLookupComboBox::CloseUp(Accept); // a refused store shows an error box
    if (!alive)
        return;
    FValueMatched = true;
    // The close-up settles the value: the overlay shows what the field holds, chosen or kept, and no typing.
    if (FEditBox) {
        ShowInOverlay();
        RequestFocusBack(*FEditBox);
    }
}

void TMyDBLookupComboBox::mousePressEvent(QMouseEvent *event)
{
    FButtonDown =
        event->button() == Qt::LeftButton && event->position().x() >= contentsRect().right() + 1 - ButtonStripWidth;
    if (event->button() != Qt::LeftButton || FButtonDown) {
        TDBLookupComboBox::mousePressEvent(event);
        return;
    }
    // A press outside the strip means "type here": the entry hands the focus to the overlay, and a list opened now
    // would only flash and close again as the overlay takes the focus.
    setFocus(Qt::MouseFocusReason);
    if (ListVisible())
        CloseUp(false);
    event->accept();
}

void TMyDBLookupComboBox::paintEvent(QPaintEvent *event)
{
    // Hover, resizes and exposes repaint too: only a change of the value shown may replace what the user typed.
    if (FEditBox && Text() != m_shownText)
        ShowInOverlay();
    TDBLookupComboBox::paintEvent(event);
}

void TMyDBLookupComboBox::resizeEvent(QResizeEvent *event)
{
    TDBLookupComboBox::resizeEvent(event);
    if (FEditBox)
        FEditBox->setGeometry(-2, -2, width(), height());
}

void TMyDBLookupComboBox::Register()
{
    RegisterControl({u"TMyDBLookupComboBox"_s, u"dbcontrols/MyDBLookupComboBox.h"_s,
                     u"A data-aware lookup combo box the user can type into, filtered and completed from its list"_s,
                     u"db▾"_s, [](QWidget *parent) { return new TMyDBLookupComboBox(parent); }});
}
