/*
 * Converts field values between the types the data set stores and text in the user's locale, and
 * passes every read and write through the owning data set. Reads go through ValueAt to the data
 * set's RecordValue, with Value using the current record. Writes go through SetValue, which turns
 * text into the field's type with FromText and checks the read-only flag, whole numbers and the
 * declared size before handing the value to the data set's SetFieldValue. A lookup field instead
 * finds the chosen value in its lookup data set and writes that record's key into its own key
 * fields. Display and parsing share one set of date and time formats, so shown text reads back
 * unchanged.
 */
#include "data/Field.h"

#include "data/DataError.h"
#include "data/DataSet.h"

#include <QDateTime>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// Only these three types count as numbers; booleans, dates and times keep the default left
// alignment.
bool IsNumber(TFieldType type)
{
    return type == TFieldType::ftInteger || type == TFieldType::ftLargeint || type == TFieldType::ftFloat;
}

// Dates show and are typed with a four-digit year, and times with their seconds: the locale's short formats drop
// both, so a cell shown and typed back would move 2026 to 1926 and lose the seconds.
QString DateFormat(const QLocale &locale)
{
    // For example "dd/MM/yy" becomes "dd/MM/yyyy"; a format that already has "yyyy" is left alone,
    // so it never grows to eight y's.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(u"yyyy"))
        format.replace(u"yy"_s, u"yyyy"_s);
    return format;
}

QString TimeFormat(const QLocale &locale)
{
    // ":ss" goes right after the first "mm", so "HH:mm" becomes "HH:mm:ss"; a format without "mm"
    // stays as it is.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(u"ss")) {
        if (const qsizetype minutes = format.indexOf(u"mm"); minutes >= 0)
            format.insert(minutes + 2, u":ss"_s);
    }
    return format;
}

QString DateTimeFormat(const QLocale &locale)
{
    return DateFormat(locale) + u' ' + TimeFormat(locale);
}

// A year typed with two digits is read as POSIX reads %y: 69 to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068
// (the locale reader alone would put every one in the 1900s).
QDate FromTwoDigitYear(QDate date)
{
    // Only years 1900 to 1968 move: "15.03.26" read as 1926 becomes 2026, while 1975 stays.
    if (date.isValid() && date.year() >= 1900 && date.year() < 1969)
        return date.addYears(100);
    return date;
}

// Text typed by the user is read in the user's locale first; text that came from a file or another program
// usually uses the C locale.
QVariant FromText(const QString &text, TFieldType type, bool &ok)
{
    // ok starts true and each branch resets it; the user's locale is tried before the C locale, so
    // it wins where both could read the text.
    const QString trimmed = text.trimmed();
    const QLocale locale;
    const QLocale c = QLocale::c();
    ok = true;
    switch (type) {
    case TFieldType::ftInteger: {
        int v = locale.toInt(trimmed, &ok);
        if (!ok)
            v = c.toInt(trimmed, &ok);
        return v;
    }
    case TFieldType::ftLargeint: {
        qlonglong v = locale.toLongLong(trimmed, &ok);
        if (!ok)
            v = c.toLongLong(trimmed, &ok);
        return v;
    }
    case TFieldType::ftFloat: {
        double v = locale.toDouble(trimmed, &ok);
        if (!ok)
            v = c.toDouble(trimmed, &ok);
        return v;
    }
    case TFieldType::ftBoolean: {
        // Only true, false, 1 and 0 are accepted, in any case, so the "True" and "False" that
        // FormatValue writes read back; "yes" fails.
        const QString lower = trimmed.toLower();
        if (lower == u"true" || lower == u"1")
            return true;
        if (lower == u"false" || lower == u"0")
            return false;
        ok = false;
        return {};
    }
    case TFieldType::ftDate: {
        // Three tries, in order: the four-digit-year format, the locale's short format with its
        // two-digit year fixed, then ISO such as "2026-03-15".
        QDate v = locale.toDate(trimmed, DateFormat(locale));
        if (!v.isValid())
            v = FromTwoDigitYear(locale.toDate(trimmed, QLocale::ShortFormat));
        if (!v.isValid())
            v = QDate::fromString(trimmed, Qt::ISODate);
        ok = v.isValid();
        return v;
    }
    case TFieldType::ftTime: {
        QTime v = locale.toTime(trimmed, TimeFormat(locale));
        if (!v.isValid())
            v = locale.toTime(trimmed, QLocale::ShortFormat);
        if (!v.isValid())
            v = QTime::fromString(trimmed, Qt::ISODate);
        ok = v.isValid();
        return v;
    }
    case TFieldType::ftDateTime: {
        QDateTime v = locale.toDateTime(trimmed, DateTimeFormat(locale));
        if (!v.isValid()) {
            v = locale.toDateTime(trimmed, QLocale::ShortFormat);
            if (v.isValid())
                v.setDate(FromTwoDigitYear(v.date()));
        }
        if (!v.isValid())
            v = QDateTime::fromString(trimmed, Qt::ISODate);
        ok = v.isValid();
        return v;
    }
    case TFieldType::ftString:
    case TFieldType::ftBlob:
    case TFieldType::ftUnknown:
        // Text, blob and unknown types take the original, untrimmed text.
        break;
    }
    return text;
}

} // namespace

TField::TField(TDataSet &dataSet, int index, const QString &name, TFieldType type, int size, TFieldKind kind)
    : m_dataSet(dataSet), m_index(index), m_fieldName(name), m_dataType(type), m_size(size), m_kind(kind)
{
    if (IsNumber(type))
        m_alignment = Qt::AlignRight | Qt::AlignVCenter;
}

TDataSet *TField::LookupDataSet() const
{
    // The QPointer reads null once the lookup data set is destroyed, which SetValue reports as not
    // open.
    return static_cast<TDataSet *>(m_lookupDataSet.data());
}

QVariant TField::ValueAt(int row) const
{
    return m_dataSet.RecordValue(row, *this);
}

QVariant TField::Value() const
{
    // Row numbers here count from 0, so the current record is RecNo() - 1.
    return ValueAt(m_dataSet.RecNo() - 1);
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QString TField::FormatValue(const QVariant &value) const
{
    // NULL shows as empty text, and SetAsString turns empty text back into NULL for non-text
    // fields.
    if (value.isNull())
        return {};
    const QLocale locale;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return locale.toString(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return locale.toString(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back as the same double, so 0.1 shows as "0.1" rather than
        // a long expansion.
        return locale.toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return locale.toString(value.toDate(), DateFormat(locale));
    case QMetaType::QTime:
        return locale.toString(value.toTime(), TimeFormat(locale));
    case QMetaType::QDateTime:
        return locale.toString(value.toDateTime(), DateTimeFormat(locale));
    case QMetaType::Bool:
        return value.toBool() ? u"True"_s : u"False"_s;
    default:
        return value.toString();
    }
}

QString TField::TextAt(int row) const
{
    return FormatValue(ValueAt(row));
}

QString TField::AsString() const
{
    return FormatValue(Value());
}

void TField::SetValue(const QVariant &value)
{
    // This branch skips the read-only check; each key field's own SetValue applies its own rules.
    if (m_kind == TFieldKind::fkLookup) {
        // Choosing a shown value means choosing the record it comes from: its key goes into the key fields.
        TDataSet *lookupDataSet = LookupDataSet();
        if (!lookupDataSet || !lookupDataSet->Active())
            throw EDatabaseError(u"Field '%1': its lookup data set is not open"_s.arg(m_fieldName));
        // Keys pair up by position and extra names on either side are ignored; each name is
        // trimmed, so "a; b" works.
        const QStringList keys = m_keyFields.split(u';');
        const QStringList lookupKeys = m_lookupKeyFields.split(u';');
        if (value.isNull()) {
            for (const QString &key : keys)
                m_dataSet.FieldByName(key.trimmed()).Clear();
            return;
        }
        const int row = lookupDataSet->FindRecord(m_lookupResultField, value);
        if (row < 0)
            throw EDatabaseError(u"'%1' is not a valid value for field '%2'"_s.arg(value.toString(), m_fieldName));
        for (qsizetype i = 0; i < keys.size() && i < lookupKeys.size(); ++i) {
            const TField &source = lookupDataSet->FieldByName(lookupKeys[i].trimmed());
            m_dataSet.FieldByName(keys[i].trimmed()).SetValue(source.ValueAt(row));
        }
        return;
    }
    if (m_readOnly)
        throw EDatabaseError(u"Field '%1' cannot be modified"_s.arg(m_fieldName));

    // Text into a typed field goes through FromText, any non-text into a text field through
    // toString, and a double into an integer field only when whole (3.0 stores 3, 3.5 is refused);
    // other values are stored as given.
    QVariant stored = value;
    if (value.isNull()) {
        stored = QVariant();
    } else if (value.typeId() == QMetaType::QString && m_dataType != TFieldType::ftString &&
               m_dataType != TFieldType::ftUnknown && m_dataType != TFieldType::ftBlob) {
        bool ok = false;
        stored = FromText(value.toString(), m_dataType, ok);
        if (!ok)
            throw EDatabaseError(u"'%1' is not a valid value for field '%2'"_s.arg(value.toString(), m_fieldName));
    } else if (m_dataType == TFieldType::ftString && value.typeId() != QMetaType::QString) {
        stored = value.toString();
    } else if ((m_dataType == TFieldType::ftInteger || m_dataType == TFieldType::ftLargeint) &&
               value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (d != double(qlonglong(d)))
            throw EDatabaseError(u"'%1' is not a valid value for field '%2'"_s.arg(value.toString(), m_fieldName));
        stored = qlonglong(d);
    }
    // Checked after conversion; a size of 0 means no limit.
    if (m_dataType == TFieldType::ftString && m_size > 0 && stored.toString().size() > m_size)
        throw EDatabaseError(u"'%1' is longer than the %2 characters of field '%3'"_s.arg(
            stored.toString(), QString::number(m_size), m_fieldName));
    m_dataSet.SetFieldValue(*this, stored);
}

void TField::SetAsString(const QString &value)
{
    // A text field stores the empty text itself, so empty and NULL stay distinct there.
    if (value.isEmpty() && m_dataType != TFieldType::ftString)
        SetValue(QVariant());
    else
        SetValue(value);
}

void TField::Clear()
{
    // Going through SetValue means the read-only rule applies and a lookup field clears its key
    // fields.
    SetValue(QVariant());
}
