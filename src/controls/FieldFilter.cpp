/*
 * Reads texts and bounds as doubles and carries key and input-method events through a
 * per-character judge. Numbers come from ParseNumber with the locale's decimal separator; dates
 * come from ParseDateTime, in the order of the short date format, as TDateTime values. InBounds
 * then compares a value against bounds read by NumberBound or DateBound. Key and input-method
 * events are split into whole characters, and each is judged through a single QChar by the
 * caller's keyPress. What passes goes to the base handler or into the line edit, while FilterKey
 * and Rewrite apply TStringCaps to the line edit in place.
 */
#include "controls/FieldFilter.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

#include <QDate>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsControlKey(QChar c)
{
    return c == u'\b' || c == u'\t' || c == u'\r' || c == QChar(27);
}

// A QVariant holding 0 converts to "0", not to empty, so it counts as set.
bool IsSet(const QVariant &bound)
{
    return bound.isValid() && !(bound.canConvert<QString>() && bound.toString().isEmpty());
}

// An optional sign, digits and, when fractions are allowed, one decimal separator: no exponent, no grouping.
std::optional<double> ParseNumber(const QString &text, bool allowFraction)
{
    // With ',' as separator and fractions allowed, "-12,5" becomes "-12.5" and -12.5, while
    // "1,2,3" fails at the second separator. A lone "+" fails for lack of digits, and a sign
    // anywhere but first fails.
    const QString trimmed = text.trimmed();
    const QChar separator = formatSettings().DecimalSeparator;
    QByteArray plain;
    plain.reserve(trimmed.size());
    bool digits = false;
    bool fraction = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (IsDigit(c)) {
            digits = true;
            plain += char(c.unicode());
        } else if (i == 0 && (c == u'-' || c == u'+')) {
            plain += char(c.unicode());
        } else if (c == separator && allowFraction && !fraction) {
            fraction = true;
            plain += '.';
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // A non-finite result is refused, so InBounds only ever compares finite numbers.
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<double> NumberBound(const QVariant &bound)
{
    // A string bound is read like typed text with fractions allowed. Date-typed bounds are
    // refused, so they fail every check under the number filters.
    if (bound.typeId() == QMetaType::QString)
        return ParseNumber(bound.toString(), true);
    if (bound.typeId() == QMetaType::QDate || bound.typeId() == QMetaType::QDateTime)
        return std::nullopt;
    bool ok = false;
    const double value = bound.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// 1 to maxDigits decimal digits.
std::optional<int> ParseField(QStringView field, qsizetype maxDigits)
{
    // The explicit digit test refuses the signs and spaces that toInt would accept. At most four
    // digits keep the result far inside int.
    if (field.isEmpty() || field.size() > maxDigits || !std::all_of(field.begin(), field.end(), IsDigit))
        return std::nullopt;
    return field.toInt();
}

// A date in the order of the locale's short format (day, month and year fields with its date separator; one or two
// digits of day and month, one to four of year, a year of up to two digits in the current century), optionally
// followed by a space and hours, minutes and optional seconds with the time separator.
std::optional<TDateTime> ParseDateTime(const QString &text)
{
    const FormatSettings &formats = formatSettings();
    const QString trimmed = text.trimmed();
    // Only the first space splits date from time. A later space stays inside a time field, which
    // then fails ParseField.
    const qsizetype space = trimmed.indexOf(u' ');
    const QStringView datePart = QStringView(trimmed).left(space < 0 ? trimmed.size() : space);
    const QStringView timePart = space < 0 ? QStringView() : QStringView(trimmed).mid(space + 1).trimmed();

    const QList<QStringView> fields = datePart.split(formats.DateSeparator);
    if (fields.size() != 3)
        return std::nullopt;
    struct TField
    {
        qsizetype Position;
        char Kind;
    };
    // Sorting by each letter's position in ShortDateFormat gives the field order. With
    // "dd/MM/yyyy", "5/3/24" reads day 5, month 3, year 24. A letter the format lacks has position
    // -1 and sorts first.
    std::array<TField, 3> order = {TField{formats.ShortDateFormat.indexOf(u'd'), 'd'},
                                   TField{formats.ShortDateFormat.indexOf(u'M'), 'M'},
                                   TField{formats.ShortDateFormat.indexOf(u'y'), 'y'}};
    std::stable_sort(order.begin(), order.end(),
                     [](const TField &a, const TField &b) { return a.Position < b.Position; });
    int day = 0, month = 0, year = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const QStringView field = fields[qsizetype(k)];
        const std::optional<int> value = ParseField(field, order[k].Kind == 'y' ? 4 : 2);
        if (!value)
            return std::nullopt;
        if (order[k].Kind == 'd')
            day = *value;
        else if (order[k].Kind == 'M')
            month = *value;
        else if (field.size() <= 2)
            year = ToQDateTime(processClock().Now()).date().year() / 100 * 100 + *value;
        else
            year = *value;
    }
    // QDate refuses impossible days and months, such as 31/4 or month 13, before EncodeDate sees
    // them.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    TDateTime result = EncodeDate(year, month, day);

    if (!timePart.isEmpty()) {
        const QList<QStringView> parts = timePart.split(formats.TimeSeparator);
        // Seconds are optional: "14:5" gives 14:05:00, while one field or four fail.
        if (parts.size() < 2 || parts.size() > 3)
            return std::nullopt;
        std::array<int, 3> hms = {0, 0, 0};
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const std::optional<int> value = ParseField(parts[k], 2);
            if (!value)
                return std::nullopt;
            hms[std::size_t(k)] = *value;
        }
        if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59)
            return std::nullopt;
        result += EncodeTime(hms[0], hms[1], hms[2]);
    }
    return result;
}

// Date-typed bounds convert directly, and invalid ones are refused. Strings parse like typed text,
// and any other type goes through NumberBound, taken as a TDateTime value as it stands.
std::optional<double> DateBound(const QVariant &bound)
{
    switch (bound.typeId()) {
    case QMetaType::QDate: {
        const QDate date = bound.toDate();
        return date.isValid() ? std::optional(EncodeDate(date.year(), date.month(), date.day())) : std::nullopt;
    }
    case QMetaType::QDateTime: {
        const QDateTime value = bound.toDateTime();
        return value.isValid() ? std::optional(ToDateTime(value)) : std::nullopt;
    }
    case QMetaType::QString:
        return ParseDateTime(bound.toString());
    default:
        return NumberBound(bound);
    }
}

// An unset bound is an open end; a set bound that does not read as a value fails the check.
template <typename TRead>
bool InBounds(std::optional<double> value, const QVariant &min, const QVariant &max, TRead read)
{
    // Under chNumber with bounds 1 and 10, "10" passes because the ends are included, "0" fails,
    // and "x" fails as unreadable.
    if (!value)
        return false;
    if (IsSet(min)) {
        const std::optional<double> low = read(min);
        if (!low || *value < *low)
            return false;
    }
    if (IsSet(max)) {
        const std::optional<double> high = read(max);
        if (!high || *value > *high)
            return false;
    }
    return true;
}

// One key press types one control character (Ctrl+letter is its control code, so keyboard clipboard shortcuts are
// filtered like any other key) or printable text. Empty for keys that type nothing (arrows, Delete).
QString TypedText(const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Ctrl+A to Ctrl+Z map to codes 1 to 26, so Ctrl+C is 3 and Ctrl+V is 22. With Alt also held,
    // the key falls through to its own text.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(key - Qt::Key_A + 1));
    switch (key) {
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Escape:
        return QString(QChar(27));
    // Delete returns empty instead of its text, so KeyEvent hands it to base untouched.
    case Qt::Key_Delete:
        return {};
    default:
        break;
    }
    return event.text();
}

// The text split into characters: a surrogate pair stays together.
QList<QStringView> Characters(const QString &text)
{
    QList<QStringView> result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate joins only a following low one. "a😀" gives "a" and the two-unit emoji,
        // while a lone surrogate stays a one-unit entry.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        result.append(QStringView(text).mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return result;
}

bool IsPrintable(QStringView character)
{
    // A pair is judged by its full code point, not by its halves.
    return character.size() == 2 ? QChar::isPrint(QChar::surrogateToUcs4(character[0], character[1]))
                                 : character[0].isPrint();
}

// The key that the filters and OnKeyPress handlers see for one character: they hold one UTF-16 unit, so a character
// outside the basic plane stands as U+FFFD, which no filter takes for a digit or a separator.
QChar StandIn(QStringView character)
{
    return character.size() == 2 ? QChar(QChar::ReplacementCharacter) : character[0];
}

} // namespace

bool TFieldFilter::SetCharFilter(CharFilterType value)
{
    // Returning false lets TMyEdit::SetCharFilter keep its text when the kind does not change.
    if (value == m_charFilter)
        return false;
    m_charFilter = value;
    if (value != CharFilterType::chDate)
        m_dateAge = DateAgeType::dtNone;
    // A bound written for one kind, such as a date text under chNumber, would not read under
    // another and would fail every value.
    m_minValue = QVariant();
    m_maxValue = QVariant();
    return true;
}

bool TFieldFilter::WithinBounds(const QString &text) const
{
    // With no bound set, even an unreadable text passes.
    if (!IsSet(m_minValue) && !IsSet(m_maxValue))
        return true;
    switch (m_charFilter) {
    case CharFilterType::chDate:
        return InBounds(ParseDateTime(text), m_minValue, m_maxValue, DateBound);
    case CharFilterType::chNumber:
        // Fractions are not allowed here, so a text with a decimal separator fails under chNumber.
        return InBounds(ParseNumber(text, false), m_minValue, m_maxValue, NumberBound);
    case CharFilterType::chDecimal:
        return InBounds(ParseNumber(text, true), m_minValue, m_maxValue, NumberBound);
    default:
        return true;
    }
}

bool TFieldFilter::FilterKey(QLineEdit &field, QChar &key) const
{
    switch (m_charFilter) {
    case CharFilterType::chNumber:
        // Only digits and the four keys of IsControlKey survive, so Ctrl+V's code 22 is dropped
        // too.
        if (!IsDigit(key) && !IsControlKey(key))
            key = QChar();
        return false;
    case CharFilterType::chDecimal:
        if (!IsDigit(key) && !IsControlKey(key) && key != formatSettings().DecimalSeparator)
            key = QChar();
        return false;
    case CharFilterType::chDate: {
        QString working = field.text();
        // CharDateProcess works on a copy of the text and on the selection range, and may rewrite
        // the copy and move start.
        int start = field.hasSelectedText() ? field.selectionStart() : field.cursorPosition();
        int end = start + field.selectionLength();
        const QChar result = m_caps.CharDateProcess(key, working, start, end, m_dateAge);
        // An identical rewrite still places the caret, but it is not reported as a change.
        const bool rewritten = result == TStringCaps::TextRewritten && working != field.text();
        if (result == TStringCaps::TextRewritten) {
            if (rewritten)
                field.setText(working);
            field.setCursorPosition(start);
        }
        // The key survives only when CharDateProcess returns it unchanged. TextRewritten drops it
        // after the rewrite has been applied, and so does any other character.
        if (result != key)
            key = QChar();
        return rewritten;
    }
    default:
        return false;
    }
}

bool TFieldFilter::Rewrite(QLineEdit &field) const
{
    const QString filtered = m_caps.Filter(field.text(), m_charFilter);
    if (filtered == field.text())
        return false;
    // The filters keep the length, so the old positions still fit the new text.
    const int caret = field.cursorPosition();
    // A selection of 3 from 2 with the caret at 2 is restored as setSelection(5, -3), so the caret
    // stays on its side. With the caret at 5, it is restored as setSelection(2, 3).
    const int start = field.hasSelectedText() ? field.selectionStart() : caret;
    const int length = field.selectionLength();
    field.setText(filtered);
    if (length == 0)
        field.setCursorPosition(caret);
    else if (caret == start)
        field.setSelection(start + length, -length);
    else
        field.setSelection(start, length);
    return true;
}

void TFieldFilter::KeyEvent(QKeyEvent *event, const TKeyPress &keyPress, const std::function<void(QKeyEvent *)> &base)
{
    const QString typed = TypedText(*event);
    const QList<QStringView> characters = Characters(typed);
    const auto judged = [](QStringView c) {
        // Printable characters and codes 1 to 31 are judged. NUL, DEL and lone surrogates are not.
        return IsPrintable(c) || (c.size() == 1 && c[0].unicode() > 0 && c[0].unicode() < 32);
    };
    // A lone key that types something else (Delete's DEL, a stray surrogate) keeps its meaning for the base.
    if (characters.isEmpty() || (characters.size() == 1 && !judged(characters[0]))) {
        base(event);
        return;
    }
    bool accepted = true;
    // In text of several characters, unjudged ones are skipped silently.
    for (const QStringView character : characters) {
        if (!judged(character))
            continue;
        const QChar original = StandIn(character);
        QChar key = original;
        keyPress(key);
        if (key.isNull())
            continue;
        // A single character left unchanged passes as the original event, so Return, Tab and
        // Ctrl+C keep their function. Any other result goes as a text-only event with no key and
        // no modifiers.
        if (characters.size() == 1 && key == original) {
            base(event); // the original event, so shortcuts and special keys keep their meaning
            return;
        }
        const QString text = key == original ? character.toString() : QString(key);
        QKeyEvent replaced(event->type(), Qt::Key_unknown, Qt::NoModifier, text, event->isAutoRepeat());
        base(&replaced);
        // A key dropped entirely leaves accepted true, so the event is not passed on to the
        // parent.
        accepted = accepted && replaced.isAccepted();
    }
    event->setAccepted(accepted);
}

bool TFieldFilter::InputMethodEvent(QInputMethodEvent *event, QLineEdit &field, const TKeyPress &keyPress,
                                    const std::function<void(QInputMethodEvent *)> &base)
{
    const QString commit = event->commitString();
    // An event with only a pre-edit, or no text at all, goes to base unchanged.
    if (commit.isEmpty()) {
        base(event);
        return false;
    }
    // The replaced range is removed first through an empty commit, so the inserted text lands
    // where the range stood.
    if (event->replacementLength() > 0) {
        QInputMethodEvent removal;
        removal.setCommitString(QString(), event->replacementStart(), event->replacementLength());
        base(&removal);
    }
    for (const QStringView character : Characters(commit)) {
        if (!IsPrintable(character))
            continue;
        const QChar original = StandIn(character);
        QChar key = original;
        keyPress(key);
        // Inserting directly, not through base, lets each character pass keyPress on its own; a
        // replaced key inserts its replacement.
        if (!key.isNull())
            field.insert(key == original ? character.toString() : QString(key));
    }
    // A fresh event without the commit updates the composition display without inserting the text
    // a second time.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    base(&preedit);
    event->accept();
    return true;
}

bool TFieldFilter::LeavesControl(Qt::FocusReason reason)
{
    // After a window switch, a popup or the menu bar, the focus comes back to the same control, so
    // its value is not judged then.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason;
}
