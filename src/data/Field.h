#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <Qt>

#include <cstdint>

class TDataSet;

// The value types a field can hold, read from the database's declared column types.
enum class TFieldType : std::uint8_t
{
    ftUnknown = 0,
    ftString = 1,
    ftInteger = 2,  // up to 32 bits
    ftLargeint = 3, // 64 bits
    ftFloat = 4,
    ftBoolean = 5,
    ftDate = 6,
    ftTime = 7,
    ftDateTime = 8,
    ftBlob = 9,
};

// Where a field's value comes from: a column of the data set's own rows, or another data set.
enum class TFieldKind : std::uint8_t
{
    fkData = 0,
    fkLookup = 1,
};

// One column of a data set. The data set owns its fields and creates them when it opens; a field object stays
// valid until the data set closes. Reading a value reads the data set's current record (the edit buffer while the
// data set is in the edit or insert state).
class TField
{
public:
    TField(TDataSet &dataSet, int index, const QString &name, TFieldType type, int size, TFieldKind kind);

    // The data set that owns the field.
    TDataSet &DataSet() const { return m_dataSet; }
    // Position in the data set's Fields(), counted from 0.
    int Index() const { return m_index; }
    // The column name, as the database gives it (case kept).
    const QString &FieldName() const { return m_fieldName; }
    // The column title a grid shows; the field name unless set otherwise.
    const QString &DisplayName() const { return m_displayName.isEmpty() ? m_fieldName : m_displayName; }
    void SetDisplayName(const QString &value) { m_displayName = value; }
    TFieldType DataType() const { return m_dataType; }
    // The declared size: the character count of VARCHAR(n) and CHAR(n) columns, 0 for types without one.
    int Size() const { return m_size; }
    TFieldKind FieldKind() const { return m_kind; }

    // The value in the current record, with the type the database gave it (an integer key stays an integer).
    // NULL reads as a QVariant whose isNull() is true; an inactive or empty data set reads as NULL.
    QVariant Value() const;
    // Stores a value into the current record; the data set must be in the edit or insert state. Text given for a
    // number, date or boolean field is read in the user's locale, then in the C locale. A value that cannot be
    // converted, a read-only field or a data set in the browse state raises EDatabaseError and changes nothing.
    // For a lookup field the value is looked up in LookupResultField and the matching key is stored into
    // KeyFields; a value with no match raises EDatabaseError.
    void SetValue(const QVariant &value);
    // The value as the user reads it, in the user's locale (numbers, dates); the empty text for NULL.
    QString AsString() const;
    // SetValue with a text; the empty text stores NULL into fields other than text fields.
    void SetAsString(const QString &value);
    bool IsNull() const;
    // Stores NULL (the rules of SetValue apply).
    void Clear();

    // The value of this field in any record (row counted from 0) without moving the data set.
    QVariant ValueAt(int row) const;
    // AsString of ValueAt(row).
    QString TextAt(int row) const;
    // How the user reads value, by this field's type and the user's locale.
    QString FormatValue(const QVariant &value) const;

    // A read-only field refuses SetValue. Lookup fields and the columns the database computes are read-only
    // unless set otherwise.
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    // True when the database refuses NULL for the column (informative: the database has the last word).
    bool Required() const { return m_required; }
    void SetRequired(bool value) { m_required = value; }
    // How a grid aligns the value: numbers to the right, everything else to the left, unless set otherwise.
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment value) { m_alignment = value; }

    // Lookup fields only (empty or null for data fields): the data set the value comes from, the ";"-separated
    // fields of this data set that hold the key, the matching ";"-separated key fields of LookupDataSet, and the
    // LookupDataSet field whose value this field shows.
    TDataSet *LookupDataSet() const;
    const QString &KeyFields() const { return m_keyFields; }
    const QString &LookupKeyFields() const { return m_lookupKeyFields; }
    const QString &LookupResultField() const { return m_lookupResultField; }

private:
    friend class TDataSet;

    TDataSet &m_dataSet;
    int m_index;
    int m_column = -1; // column in the data set's rows; -1 for a lookup field
    QString m_fieldName;
    QString m_displayName;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    bool m_readOnly = false;
    bool m_required = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QPointer<QObject> m_lookupDataSet; // a TDataSet
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
};
