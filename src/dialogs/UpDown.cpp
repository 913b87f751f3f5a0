/*
 * Implements a pair of arrow buttons that steps an integer between a minimum and a maximum and
 * mirrors it into an associated line edit. Arrow clicks and plain Up/Down keys in the edit, caught
 * by an event filter, call Step. Step starts from the edit's text when that text parses, and
 * ShowPosition writes the result back. The filter also docks the widget to the edit's right edge
 * whenever the edit moves or resizes. When the edit is destroyed, both pointers to it are cleared.
 */
#include "dialogs/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace {

// Builds one half of the control; NoFocus keeps the keyboard focus in the associated edit.
QToolButton *ArrowButton(QWidget *parent, Qt::ArrowType arrow, const QString &name, const QString &accessibleName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName); // an arrow alone says nothing to a screen reader
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    // Holding an arrow keeps stepping, as a spin box does.
    button->setAutoRepeat(true);
    return button;
}

} // namespace

TUpDown::TUpDown(QWidget *parent)
    : QWidget(parent), m_up(ArrowButton(this, Qt::UpArrow, QStringLiteral("UpButton"), QStringLiteral("Step up"))),
      m_down(ArrowButton(this, Qt::DownArrow, QStringLiteral("DownButton"), QStringLiteral("Step down")))
{
    setFocusPolicy(Qt::NoFocus);
    m_position = m_min;
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

TUpDown::~TUpDown() = default;

void TUpDown::SetRange(int min, int max)
{
    m_min = min;
    // A max below min collapses the range to min alone: SetRange(5, 2) gives 5..5.
    m_max = std::max(min, max);
    // The position is rewritten only when it falls outside the new range, so otherwise the edit's
    // text is left as it is.
    const int clamped = std::clamp(m_position, m_min, m_max);
    if (clamped != m_position)
        SetPosition(clamped);
}

void TUpDown::SetPosition(int value)
{
    m_position = std::clamp(value, m_min, m_max);
    ShowPosition();
}

void TUpDown::SetAssociate(QLineEdit *edit)
{
    // Unhooks the previous edit, so its keys, moves and signals no longer reach this widget.
    if (m_associate) {
        m_associate->removeEventFilter(this);
        disconnect(m_associate, nullptr, this, nullptr);
    }
    m_associate = edit;
    m_watched = edit;
    if (!edit)
        return;
    edit->installEventFilter(this);
    connect(edit, &QObject::destroyed, this, [this] {
        m_associate = nullptr;
        m_watched = nullptr;
    });
    // A number in range that the edit shows, typed or set, is where the next step starts if the text is then
    // cleared or spoilt.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok && value >= m_min && value <= m_max)
            m_position = value;
    });
    Attach();
    ShowPosition();
}

void TUpDown::Step(int delta)
{
    // Parsable typed text wins over the stored position: with range 1..30 and text 99, Up gives
    // 30, since 99 + 1 is clamped.
    long long current = m_position;
    if (m_associate) {
        bool ok = false;
        const long long typed = m_associate->text().toLongLong(&ok, 10);
        if (ok)
            current = typed;
    }
    // In 64 bits: a typed number near the int limits must not overflow before it is clamped.
    m_position = int(std::clamp<long long>(current + delta, m_min, m_max));
    ShowPosition();
}

bool TUpDown::eventFilter(QObject *watched, QEvent *event)
{
    // Only the associate's events are handled. All events except the consumed arrow keys still go
    // on to the edit.
    if (watched == m_watched) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && isEnabled() && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
                Step(key->key() == Qt::Key_Up ? 1 : -1);
                return true;
            }
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
            Attach();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The up half gets the extra pixel of an odd height: a height of 21 gives 11 up and 10 down.
    const int upHeight = (height() + 1) / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}

void TUpDown::Attach()
{
    // Geometry is in parent coordinates, so docking is done only when both widgets share a parent.
    if (!m_associate || m_associate->parentWidget() != parentWidget())
        return;
    const QRect edit = m_associate->geometry();
    setGeometry(edit.right() + 1, edit.top(), width(), edit.height());
}

void TUpDown::ShowPosition()
{
    if (!m_associate)
        return;
    const QString text = QString::number(m_position);
    // The text is set only when it differs, so textChanged does not fire for an unchanged value.
    if (m_associate->text() != text)
        m_associate->setText(text);
}
