#include "data/DataSet.h"

#include "data/DataError.h"
#include "data/Progress.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool SameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

QMetaType MetaTypeOf(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString:
        return QMetaType::fromType<QString>();
    case TFieldType::ftInteger:
        return QMetaType::fromType<int>();
    case TFieldType::ftLargeint:
        return QMetaType::fromType<qlonglong>();
    case TFieldType::ftFloat:
        return QMetaType::fromType<double>();
    case TFieldType::ftBoolean:
        return QMetaType::fromType<bool>();
    case TFieldType::ftDate:
        return QMetaType::fromType<QDate>();
    case TFieldType::ftTime:
        return QMetaType::fromType<QTime>();
    case TFieldType::ftDateTime:
        return QMetaType::fromType<QDateTime>();
    case TFieldType::ftBlob:
        return QMetaType::fromType<QByteArray>();
    case TFieldType::ftUnknown:
        break;
    }
    return {};
}

QStringList SplitNames(const QString &names)
{
    QStringList list = names.split(u';');
    for (QString &name : list)
        name = name.trimmed();
    return list;
}

} // namespace

// One field of a Locate key with its value prepared once, so the scan over the rows does no conversions.
struct TDataSet::TKeyMatch
{
    const TField *Field;
    QVariant Value; // converted to the field's type, for exact matching
    QString Text;   // for text matching
    bool Textual;   // compare texts (text fields, or partial/case-insensitive options)
    bool Partial;
    Qt::CaseSensitivity Case;
    bool Impossible; // the value cannot be of the field's type: nothing matches

    // Whether a value of the field matches Text as the options ask; for textual matchers. Every search, in memory
    // or confirming what the database found, compares this one way.
    bool TextMatches(const QVariant &v) const
    {
        if (v.isNull())
            return false;
        if (v.metaType() == QMetaType::fromType<QString>())
            return TextMatches(*static_cast<const QString *>(v.constData()));
        return TextMatches(v.toString());
    }
    bool TextMatches(const QString &text) const
    {
        return Partial ? text.startsWith(Text, Case) : text.compare(Text, Case) == 0;
    }
};

TDataSet::TDataSet(QObject *parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

void TDataSet::Fail(const QString &message) const
{
    const QString name = Description();
    throw EDatabaseError(name.isEmpty() ? message : u"%1: %2"_s.arg(name, message));
}

void TDataSet::CheckActive() const
{
    if (!Active())
        Fail(u"Cannot perform this operation on a closed data set"_s);
}

void TDataSet::SetActive(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TDataSet::Open()
{
    if (Active())
        return;
    TOpened opened;
    {
        TProgress progress(OperationText(u"Opening"_s));
        opened = DoOpen(TOpenKind::Open);
    }
    CreateFields(opened.Fields);
    StoreRecords(std::move(opened));
    m_row = KnownRecordCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_row < 0;
    m_modified = false;
    m_state = TDataSetState::dsBrowse;
    Q_EMIT LayoutChanged();
    Q_EMIT StateChanged();
    Q_EMIT RecordMoved();
}

void TDataSet::Refresh()
{
    CheckActive();
    Cancel();
    const QStringList keyNames = KeyFieldNames();
    QVariantList key;
    for (const QString &name : keyNames) {
        if (m_row >= 0)
            key.append(FieldByName(name).Value());
    }
    TOpened opened;
    {
        TProgress progress(OperationText(u"Reading"_s));
        opened = DoOpen(TOpenKind::Refresh);
    }
    const QList<TFieldDef> defs = opened.Fields;
    bool sameFields = defs.size() == m_records.Columns();
    for (qsizetype i = 0; sameFields && i < defs.size(); ++i)
        sameFields = defs[i].Name == m_fields[std::size_t(i)]->FieldName() &&
                     defs[i].DataType == m_fields[std::size_t(i)]->DataType();
    const int oldRow = m_row;
    // Finding the current record again may be cancelled: the records read before then come back, with the
    // current record and the flags they had, as if Refresh had not been asked.
    TRecordStore previous = std::move(m_records);
    StoreRecords(std::move(opened));
    int row = -1;
    if (sameFields && !key.isEmpty() && RecordCount() > 0) {
        try {
            row = FindRecord(keyNames.join(u';'), key.size() == 1 ? key.first() : QVariant(key));
        } catch (const EAbort &) {
            m_records = std::move(previous);
            m_row = oldRow;
            throw;
        } catch (const EDatabaseError &) {
            row = -1; // the records are read: the current one is then taken by its place
        }
    }
    if (!sameFields)
        CreateFields(defs);
    if (row < 0)
        row = std::min(oldRow, RecordCount() - 1);
    m_row = RecordCount() > 0 ? std::max(row, 0) : -1;
    m_bof = m_row <= 0;
    m_eof = RecordCount() == 0;
    Q_EMIT LayoutChanged();
    Q_EMIT RecordMoved();
}

QString TDataSet::OperationText(const QString &verb) const
{
    const QString name = Description();
    return name.isEmpty() ? verb + u"…"_s : u"%1 %2…"_s.arg(verb, name);
}

void TDataSet::ReachRow(int row)
{
    if (row < 0 || row >= KnownRecordCount() || m_records.Columns() == 0 || m_records.Loaded(row))
        return;
    TProgress progress(OperationText(u"Reading"_s));
    try {
        m_records.Value(row, 0);
    } catch (const EDatabaseError &) {
        // Moving never failed on a read: the record's values raise it when they are asked for, as before.
    }
}

void TDataSet::StoreRecords(TOpened &&opened)
{
    m_resizes.clear(); // the records are all new: what was found of the old ones is no news
    m_records.SetResizeHandler([this](int row, int delta) { RecordsResized(row, delta); });
    const int columns = int(opened.Fields.size());
    if (opened.Source) {
        m_records.SetCachedBlocks(opened.CachedBlocks);
        m_records.Reset(columns, std::move(opened.Source), opened.BlockRows, opened.Count, std::move(opened.Rows));
    } else {
        m_records.Reset(columns, std::move(opened.Rows));
    }
}

void TDataSet::RecordsResized(int row, int delta)
{
    // The current record keeps its place among the others; one that is gone gives way to the one after it.
    if (m_row >= 0) {
        if (delta > 0 && m_row >= row)
            m_row += delta;
        else if (delta < 0 && m_row >= row - delta)
            m_row += delta;
        else if (delta < 0 && m_row >= row)
            m_row = row;
        m_row = std::min(m_row, m_records.Count() - 1);
        if (m_row < 0)
            m_bof = m_eof = true;
    }
    // Found while reading, perhaps while a view paints: the controls hear of it once control is back in the
    // event loop.
    m_resizes.push_back({row, delta});
    if (m_resizes.size() == 1)
        QMetaObject::invokeMethod(this, &TDataSet::AnnounceResizes, Qt::QueuedConnection);
}

void TDataSet::AnnounceResizes()
{
    const std::vector<TResize> resizes = std::exchange(m_resizes, {});
    if (resizes.empty() || !Active())
        return;
    for (const TResize &resize : resizes) {
        for (int i = 0; i < std::abs(resize.Delta); ++i) {
            if (resize.Delta > 0)
                Q_EMIT RecordInserted(resize.Row + i);
            else
                Q_EMIT RecordRemoved(resize.Row);
        }
    }
    Q_EMIT RecordMoved();
}

void TDataSet::CreateFields(const QList<TFieldDef> &defs)
{
    m_fields.clear();
    m_fieldList.clear();
    for (const TFieldDef &def : defs) {
        auto field =
            std::make_unique<TField>(*this, int(m_fields.size()), def.Name, def.DataType, def.Size, TFieldKind::fkData);
        field->m_column = int(m_fields.size());
        field->m_readOnly = def.ReadOnly;
        field->m_required = def.Required;
        m_fieldList.append(field.get());
        m_fields.push_back(std::move(field));
    }
    for (const TLookupDef &def : m_lookupDefs) {
        const TField *result = def.DataSet ? def.DataSet->FindField(def.ResultField) : nullptr;
        auto field = std::make_unique<TField>(*this, int(m_fields.size()), def.Name,
                                              result ? result->DataType() : TFieldType::ftString,
                                              result ? result->Size() : 0, TFieldKind::fkLookup);
        field->m_readOnly = true;
        field->m_lookupDataSet = def.DataSet.data();
        field->m_keyFields = def.KeyFields;
        field->m_lookupKeyFields = def.LookupKeyFields;
        field->m_lookupResultField = def.ResultField;
        if (result)
            field->m_alignment = result->Alignment();
        m_fieldList.append(field.get());
        m_fields.push_back(std::move(field));
    }
}

void TDataSet::Close()
{
    if (!Active())
        return;
    DoClose();
    m_state = TDataSetState::dsInactive;
    m_fieldList.clear();
    m_fields.clear();
    m_records.Clear();
    m_resizes.clear();
    m_buffer.clear();
    m_row = -1;
    m_bof = m_eof = true;
    m_modified = false;
    Q_EMIT LayoutChanged();
    Q_EMIT StateChanged();
    Q_EMIT RecordMoved();
}

int TDataSet::RecordCount() const
{
    NeedCount();
    return m_records.Count();
}

void TDataSet::NeedCount() const
{
    if (m_records.CountKnown())
        return;
    // Counting is part of reading the records: the data set's own state does not change, only what it knows.
    auto &self = const_cast<TDataSet &>(*this);
    self.CountArrived(self.AwaitCount());
}

void TDataSet::CountArrived(int count)
{
    if (!Active() || m_records.CountKnown())
        return;
    const int before = m_records.Count();
    m_records.SetCount(count);
    if (m_records.Count() > before)
        Q_EMIT RecordsAppended(before, m_records.Count() - 1);
}

void TDataSet::SetState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT StateChanged();
}

void TDataSet::MoveTo(int row)
{
    if (row == m_row)
        return;
    m_row = row;
    Q_EMIT RecordMoved();
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (m_state == TDataSetState::dsEdit) {
        if (m_modified)
            Post();
        else
            Cancel();
    } else if (m_state == TDataSetState::dsInsert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::First()
{
    CheckBrowseMode();
    MoveTo(KnownRecordCount() > 0 ? 0 : -1);
    m_bof = true;
    m_eof = KnownRecordCount() == 0;
}

void TDataSet::Last()
{
    CheckBrowseMode();
    ReachRow(RecordCount() - 1);
    MoveTo(RecordCount() - 1);
    m_eof = true;
    m_bof = RecordCount() == 0;
}

void TDataSet::Next()
{
    CheckBrowseMode();
    // Within the records known no count is needed: walking from the start never waits for it. The next record is
    // read before moving: what other users changed there may move the rows.
    if (m_row + 1 < KnownRecordCount() || m_row + 1 < RecordCount())
        ReachRow(m_row + 1);
    if (m_row + 1 < KnownRecordCount()) {
        m_bof = m_eof = false;
        MoveTo(m_row + 1);
    } else {
        m_eof = true;
    }
}

void TDataSet::Prior()
{
    CheckBrowseMode();
    if (m_row > 0)
        ReachRow(m_row - 1);
    if (m_row > 0) {
        m_bof = m_eof = false;
        MoveTo(m_row - 1);
    } else {
        m_bof = true;
    }
}

void TDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    const int count = value <= KnownRecordCount() ? KnownRecordCount() : RecordCount();
    if (count == 0)
        return;
    const int row = std::clamp(value, 1, count) - 1;
    ReachRow(row);
    if (KnownRecordCount() == 0)
        return;
    m_bof = m_eof = false;
    MoveTo(std::min(row, KnownRecordCount() - 1)); // reading may have found fewer records
}

TField *TDataSet::FindField(const QString &name) const
{
    for (TField *field : m_fieldList) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField &TDataSet::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        Fail(u"Field '%1' not found"_s.arg(name));
    return *field;
}

void TDataSet::AddLookupField(const QString &name, TDataSet &lookupDataSet, const QString &keyFields,
                              const QString &lookupKeyFields, const QString &resultField)
{
    const auto sameName = [&](const TLookupDef &def) { return def.Name.compare(name, Qt::CaseInsensitive) == 0; };
    if (FindField(name) || std::any_of(m_lookupDefs.begin(), m_lookupDefs.end(), sameName))
        Fail(u"Duplicate field name '%1'"_s.arg(name));
    m_lookupDefs.push_back({name, &lookupDataSet, keyFields, lookupKeyFields, resultField});
    if (Active()) {
        // Fields are recreated from scratch so every field pointer a control holds is announced as stale.
        QList<TFieldDef> defs;
        for (int i = 0; i < m_records.Columns(); ++i) {
            const TField &f = *m_fields[std::size_t(i)];
            defs.append({f.FieldName(), f.DataType(), f.Size(), f.Required(), f.ReadOnly()});
        }
        CreateFields(defs);
        Q_EMIT LayoutChanged();
    }
}

QVariant TDataSet::RowValue(int row, int column) const
{
    if ((m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) && row == m_row)
        return m_buffer[std::size_t(column)];
    return m_records.Value(row, column);
}

QVariant TDataSet::RecordValue(int row, const TField &field) const
{
    if (&field.DataSet() != this || row < 0 || row >= KnownRecordCount())
        return {};
    if (field.m_column >= 0)
        return RowValue(row, field.m_column);
    const TDataSet *lookupDataSet = field.LookupDataSet();
    if (!lookupDataSet)
        return {};
    // Values are read while painting: a lookup defined with a wrong field name shows nothing rather than throwing.
    const QStringList keys = SplitNames(field.m_keyFields);
    QVariantList keyValues;
    for (const QString &key : keys) {
        const TField *keyField = FindField(key);
        if (!keyField || keyField->m_column < 0)
            return {};
        keyValues.append(RowValue(row, keyField->m_column));
    }
    // Read while painting too, where nothing may be raised: a lookup the user cancelled shows nothing.
    try {
        return lookupDataSet->Lookup(field.m_lookupKeyFields,
                                     keyValues.size() == 1 ? keyValues.first() : QVariant(keyValues),
                                     field.m_lookupResultField);
    } catch (const EAbort &) {
        return {};
    }
}

std::vector<TDataSet::TKeyMatch> TDataSet::KeyMatchers(const QString &fields, const QVariant &values,
                                                       TLocateOptions options) const
{
    const QStringList names = SplitNames(fields);
    QVariantList valueList;
    if (names.size() == 1)
        valueList.append(values);
    else if (values.metaType() == QMetaType::fromType<QVariantList>())
        valueList = values.toList();
    if (valueList.size() != names.size())
        Fail(u"%1 key values given for the %2 fields '%3'"_s.arg(valueList.size()).arg(names.size()).arg(fields));

    std::vector<TKeyMatch> matchers;
    const bool textOptions = options.testAnyFlags(TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const TField &field = FieldByName(names[i]);
        TKeyMatch m{&field,
                    valueList[i],
                    {},
                    false,
                    options.testFlag(TLocateOption::loPartialKey),
                    options.testFlag(TLocateOption::loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive,
                    false};
        if (!m.Value.isNull() && (textOptions || field.DataType() == TFieldType::ftString)) {
            m.Textual = true;
            m.Text = m.Value.toString();
        } else if (!m.Value.isNull() && field.FieldKind() == TFieldKind::fkData) {
            QVariant converted = m.Value;
            const QMetaType target = MetaTypeOf(field.DataType());
            if (target.isValid() && converted.metaType() != target && !converted.convert(target))
                m.Impossible = true;
            m.Value = converted;
        }
        matchers.push_back(std::move(m));
    }
    return matchers;
}

int TDataSet::FindRecord(const QString &fields, const QVariant &values, TLocateOptions options) const
{
    CheckActive();
    const int count = RecordCount();
    if (count == 0)
        return -1;
    const std::vector<TKeyMatch> matchers = KeyMatchers(fields, values, options);
    if (std::any_of(matchers.begin(), matchers.end(), [](const TKeyMatch &m) { return m.Impossible; }))
        return -1;
    const bool editing = m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
    // A scan reports every this many rows: often enough to answer the user, rarely enough to cost nothing.
    constexpr int stepRows = 1024;
    TProgress progress(OperationText(u"Searching"_s));

    // Records read on demand are searched where they are: the database names the first match's row, taken once
    // that row as read here matches as the scan below would match it. Anything the database cannot answer the same
    // way (text of a number, several fields, rows moved by inserts here) is scanned, and so are records all held
    // here, which may still show a record another user has deleted since.
    if (matchers.size() == 1 && !editing && !m_records.Reshaped() && !m_records.Complete() &&
        matchers[0].Field->m_column >= 0) {
        const TKeyMatch &m = matchers[0];
        const TFieldType type = m.Field->DataType();
        const bool text = m.Textual && type == TFieldType::ftString;
        const bool number =
            !m.Textual && !m.Value.isNull() && (type == TFieldType::ftInteger || type == TFieldType::ftLargeint);
        if (text || number) {
            const auto accepts = [&m](const QVariant &v) { return m.TextMatches(v); };
            const std::optional<int> row =
                FindInDatabase(m.Field->m_column, text ? QVariant(m.Text) : m.Value, text && m.Partial,
                               text ? m.Case : Qt::CaseSensitive, accepts);
            if (row && *row < 0)
                return -1;
            if (row && *row < count && RowMatches(*row, matchers))
                return *row;
        }
    }

    // One keystroke in a lookup list scans every row, so the common case (one text column read in place, no edit
    // buffer on the way) avoids copying values and formatting them.
    if (matchers.size() == 1 && matchers[0].Textual && matchers[0].Field->m_column >= 0) {
        const TKeyMatch &m = matchers[0];
        const int column = m.Field->m_column;
        for (int row = 0; row < count; ++row) {
            if (row % stepRows == 0)
                progress.Step(row, count);
            const QVariant &v = editing && row == m_row ? m_buffer[std::size_t(column)] : m_records.Value(row, column);
            if (m.TextMatches(v))
                return row;
        }
        return -1;
    }

    for (int row = 0; row < count; ++row) {
        if (row % stepRows == 0)
            progress.Step(row, count);
        if (RowMatches(row, matchers))
            return row;
    }
    return -1;
}

bool TDataSet::RowMatches(int row, const std::vector<TKeyMatch> &matchers) const
{
    for (const TKeyMatch &m : matchers) {
        const QVariant v = RecordValue(row, *m.Field);
        bool match;
        if (m.Value.isNull())
            match = v.isNull();
        else if (v.isNull())
            match = false;
        else if (m.Textual) {
            match = m.TextMatches(v);
        } else {
            match = SameValue(v, m.Value);
        }
        if (!match)
            return false;
    }
    return true;
}

bool TDataSet::Locate(const QString &fields, const QVariant &values, TLocateOptions options)
{
    CheckBrowseMode();
    const int row = FindRecord(fields, values, options);
    if (row < 0)
        return false;
    m_bof = m_eof = false;
    MoveTo(row);
    return true;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField) const
{
    if (!Active())
        return {};
    const TField *result = FindField(resultField);
    if (!result)
        return {};
    // One key field of a type whose text is its identity, read in place: answered from the store's index, since a
    // lookup field asks once per painted cell. A record being edited is not in the store yet: scan then.
    const TField *key = keyFields.contains(u';') ? nullptr : FindField(keyFields.trimmed());
    const bool editing = m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
    if (key && key->m_column >= 0 && !editing && !keyValues.isNull() &&
        (key->DataType() == TFieldType::ftString || key->DataType() == TFieldType::ftInteger ||
         key->DataType() == TFieldType::ftLargeint)) {
        QVariant value = keyValues;
        const QMetaType type = MetaTypeOf(key->DataType()); // the conversion Locate makes
        if (value.metaType() != type && !value.convert(type))
            return {};
        NeedCount();
        const int row = m_records.IndexedRow(key->m_column, value.toString());
        return row < 0 ? QVariant() : RecordValue(row, *result);
    }
    try {
        const int row = FindRecord(keyFields, keyValues);
        return row < 0 ? QVariant() : RecordValue(row, *result);
    } catch (const EDatabaseError &) {
        return {}; // a key field missing here: nothing matches
    }
}

void TDataSet::Edit()
{
    CheckActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!CanModify())
        Fail(u"Cannot modify a read-only data set"_s);
    ReachRow(m_row); // reading its block may find other users' changes, which move the current row
    if (KnownRecordCount() == 0 || m_row < 0) {
        Insert();
        return;
    }
    m_buffer = m_records.Row(m_row);
    m_assigned.assign(m_buffer.size(), false);
    m_modified = false;
    SetState(TDataSetState::dsEdit);
}

void TDataSet::InsertAt(int row)
{
    CheckBrowseMode();
    if (!CanModify())
        Fail(u"Cannot modify a read-only data set"_s);
    // Rows shift from here on: the count comes first, so that it stays exact whatever is changed.
    NeedCount();
    m_records.InsertRow(row);
    m_buffer.assign(std::size_t(m_records.Columns()), QVariant());
    m_assigned.assign(m_buffer.size(), false);
    m_modified = false;
    m_row = row;
    m_bof = m_eof = false;
    m_state = TDataSetState::dsInsert;
    Q_EMIT RecordInserted(row);
    Q_EMIT StateChanged();
    Q_EMIT RecordMoved();
}

void TDataSet::Insert()
{
    CheckActive();
    CheckBrowseMode();
    InsertAt(std::max(m_row, 0));
}

void TDataSet::Append()
{
    CheckActive();
    CheckBrowseMode();
    InsertAt(RecordCount());
}

void TDataSet::SetFieldValue(TField &field, const QVariant &value)
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        Fail(u"Not in edit or insert mode: cannot change field '%1'"_s.arg(field.FieldName()));
    const std::size_t column = std::size_t(field.m_column);
    if (SameValue(m_buffer[column], value) && m_buffer[column].metaType() == value.metaType()) {
        m_assigned[column] = true;
        return;
    }
    m_buffer[column] = value;
    m_assigned[column] = true;
    m_modified = true;
    Q_EMIT FieldChanged(&field);
    Q_EMIT RecordUpdated(m_row);
}

void TDataSet::Post()
{
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        Fail(u"Not in edit or insert mode: nothing to post"_s);
    const bool inserting = m_state == TDataSetState::dsInsert;
    const std::vector<QVariant> original = inserting ? std::vector<QVariant>() : m_records.Row(m_row);
    std::vector<bool> changed(m_buffer.size(), false);
    for (std::size_t c = 0; c < changed.size(); ++c) {
        changed[c] = inserting ? bool(m_assigned[c])
                               : m_assigned[c] && !(SameValue(m_buffer[c], original[c]) &&
                                                    m_buffer[c].isNull() == original[c].isNull());
    }
    if (inserting || std::find(changed.begin(), changed.end(), true) != changed.end()) {
        std::vector<QVariant> values = m_buffer;
        // On failure DoPost throws before anything below runs: the state and the typed values stay.
        DoPost(inserting ? nullptr : original.data(), values, changed);
        m_records.SetRow(m_row, values);
    }
    m_buffer.clear();
    m_modified = false;
    SetState(TDataSetState::dsBrowse);
    Q_EMIT RecordUpdated(m_row);
}

void TDataSet::Cancel()
{
    CheckActive();
    if (m_state == TDataSetState::dsEdit) {
        m_buffer.clear();
        m_modified = false;
        SetState(TDataSetState::dsBrowse);
        Q_EMIT RecordUpdated(m_row);
    } else if (m_state == TDataSetState::dsInsert) {
        const int row = m_row;
        m_records.RemoveRow(row);
        m_buffer.clear();
        m_modified = false;
        m_row = std::min(row, RecordCount() - 1);
        m_state = TDataSetState::dsBrowse;
        m_bof = m_row <= 0;
        m_eof = RecordCount() == 0;
        Q_EMIT RecordRemoved(row);
        Q_EMIT StateChanged();
        Q_EMIT RecordMoved();
    }
}

void TDataSet::Delete()
{
    CheckActive();
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (RecordCount() == 0)
        Fail(u"Cannot delete from an empty data set"_s);
    if (!CanModify())
        Fail(u"Cannot modify a read-only data set"_s);
    NeedCount();
    ReachRow(m_row); // reading its block may find other users' changes, which move the current row
    if (m_row < 0)
        Fail(u"Cannot delete from an empty data set"_s);
    const int row = m_row;
    const std::vector<QVariant> original = m_records.Row(row);
    DoDelete(original.data());
    if (m_state == TDataSetState::dsEdit) {
        m_buffer.clear();
        m_modified = false;
        m_state = TDataSetState::dsBrowse;
        Q_EMIT StateChanged();
    }
    m_records.RemoveRow(row);
    m_row = std::min(row, RecordCount() - 1);
    m_eof = RecordCount() == 0;
    m_bof = m_row <= 0;
    Q_EMIT RecordRemoved(row);
    Q_EMIT RecordMoved();
}
