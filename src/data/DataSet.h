#pragma once

#include "data/Field.h"
#include "data/RecordSource.h"
#include "data/RecordStore.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What a data set is doing: closed, moving between records, or holding changes to one record that Post writes.
enum class TDataSetState : std::uint8_t
{
    dsInactive = 0,
    dsBrowse = 1,
    dsEdit = 2,
    dsInsert = 3,
};

enum class TLocateOption : std::uint8_t
{
    loCaseInsensitive = 1, // letter case is ignored when comparing texts
    loPartialKey = 2,      // a text field matches when its text starts with the value
};
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// A set of records with one current record, in the order the data set gives them. A data set reads its records
// when it opens, all of them or, where the concrete data set can, only the first block and the rest as they are
// reached (see TOpened). Fields read and change the current record; Post writes a changed or new record back,
// and until it succeeds the record keeps its changes. Operations on a closed data set, on a missing field or in the
// wrong state raise EDatabaseError. Controls follow a data set through a TDataSource and its signals.
// Operations that may take long on a large table (Open, Refresh, Locate, FindRecord, Lookup, and Last or SetRecNo
// when they jump far from what is read) run as a TProgress: shown after a short delay where the interface installed
// a presenter, and cancelled by the user with EAbort, which leaves the data set exactly as it was before.
class TDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TDataSet(QObject *parent = nullptr);
    ~TDataSet() override;

    // True while open. SetActive(true) is Open(), SetActive(false) is Close().
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool value);
    // Reads all records and makes the first one current. Raises EDatabaseError when the database refuses;
    // the data set then stays closed. Opening an open data set does nothing.
    void Open();
    // Drops the records and the fields; changes not yet posted are discarded.
    void Close();
    // Reads every record again, dropping changes not yet posted: after "Record changed by another user" it shows
    // what the other user wrote, ready to be edited again. The current record stays current while it exists
    // (found by its key fields, else by its position). Raises EDatabaseError when the database refuses; the data
    // set then keeps the records it had.
    void Refresh();
    TDataSetState State() const { return m_state; }

    // Navigation. Each first posts pending changes (see CheckBrowseMode), then moves and notifies.
    void First();
    void Last();
    void Next();  // at the last record it stays there and sets Eof
    void Prior(); // at the first record it stays there and sets Bof
    // True after a Next that could not move, after Last, and always for an empty or closed data set.
    bool Eof() const { return m_eof; }
    // True after First, after a Prior that could not move, and always for an empty or closed data set.
    bool Bof() const { return m_bof; }
    // The current record's number, from 1; 0 for an empty or closed data set.
    int RecNo() const { return m_row + 1; }
    // Moves to record value (from 1); values out of range are clamped to the first or last record.
    void SetRecNo(int value);
    // Number of records, the one being inserted included; 0 when closed. A large table opens before its records
    // are counted (see KnownRecordCount): until the count arrives, this waits for it, with progress.
    int RecordCount() const;
    // The records known without waiting: RecordCount() once counted, else the records read so far (never more than
    // there are). Controls that must not wait, such as a grid laying out its rows, use this and follow
    // RecordsAppended.
    int KnownRecordCount() const { return m_records.Count(); }
    bool IsEmpty() const { return KnownRecordCount() == 0; }
    // The data set's name for people: its objectName, else what the concrete data set reads (a table's name).
    QString DisplayName() const { return Description(); }

    // Makes the first record (in the data set's order) whose fields match values current and returns true; without
    // a match the current record stays and the result is false. fields names one field, or several separated by
    // ";" with values then a QVariantList of as many values. A value of another type than its field is converted to
    // the field's type first (the text "7" finds the integer 7). loCaseInsensitive and loPartialKey compare texts;
    // a NULL value matches NULL fields only. A missing field raises EDatabaseError.
    bool Locate(const QString &fields, const QVariant &values, TLocateOptions options = {});
    // The row (from 0) that Locate would make current, or -1; the data set does not move.
    int FindRecord(const QString &fields, const QVariant &values, TLocateOptions options = {}) const;
    // The value of resultField in the first record whose keyFields match keyValues exactly; NULL when none does,
    // when a named field is missing or when the data set is closed. The data set does not move.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField) const;

    // The fields in column order, lookup fields last. Empty while closed.
    const QList<TField *> &Fields() const { return m_fieldList; }
    // The field named name (letter case ignored), or nullptr.
    TField *FindField(const QString &name) const;
    // As FindField, but a missing name raises EDatabaseError naming the field and the data set.
    TField &FieldByName(const QString &name) const;
    // Adds a field whose value is LookupResultField of the record of lookupDataSet whose lookupKeyFields equal this
    // data set's keyFields. Defined fields are created again at each Open; once lookupDataSet is destroyed the
    // field reads NULL. A name already in use raises EDatabaseError.
    void AddLookupField(const QString &name, TDataSet &lookupDataSet, const QString &keyFields,
                        const QString &lookupKeyFields, const QString &resultField);

    // Starts changing the current record (an empty data set inserts one instead). A read-only data set raises
    // EDatabaseError. Nothing happens in the edit or insert state.
    void Edit();
    // Adds an empty record before the current one (Insert) or after the last one (Append) and makes it current.
    void Insert();
    void Append();
    // Writes the changes: an UPDATE of the changed fields or an INSERT, whose generated key and defaults are read
    // back into the record. When the database refuses, EDatabaseError carries its reason and the data set stays in
    // the edit or insert state with the values as typed. A record deleted by another connection since it was read,
    // or whose key or one of the fields changed here was changed there, raises "Record changed by another user" and
    // nothing is written; another connection's change to other fields of the record is kept, as nothing of it is
    // written over. Outside the edit and insert states Post raises EDatabaseError.
    void Post();
    // Drops the changes of the edit or insert state; an inserted record disappears.
    void Cancel();
    // Deletes the current record from the database and from the data set; the next record becomes current (the
    // previous one at the end). Cancels an insert instead. Errors as for Post.
    void Delete();
    // In the edit or insert state: a modified record is posted, an untouched inserted record is cancelled.
    // Navigation and Locate call it first, so moving never drops typed values silently.
    void CheckBrowseMode();
    // True when a field was set since Edit or Insert.
    bool Modified() const { return m_modified; }
    // False for a data set that cannot write its records (Edit, Insert and Delete raise EDatabaseError).
    virtual bool CanModify() const = 0;

    // The value of field (column) in any row (from 0), the edit buffer for the current row while editing;
    // NULL for rows or fields out of range. The data set does not move.
    QVariant RecordValue(int row, const TField &field) const;

Q_SIGNALS:
    // The data set opened, closed or read its records again: fields and records are all new.
    void LayoutChanged();
    // State() changed.
    void StateChanged();
    // Another record became current.
    void RecordMoved();
    // A record appeared at row (Insert, Append) or vanished from it (Delete, or Cancel of an insert).
    void RecordInserted(int row);
    void RecordRemoved(int row);
    // Values shown for row changed (a field was set, a post read values back, a cancel restored them).
    void RecordUpdated(int row);
    // field of the current record was set.
    void FieldChanged(TField *field);
    // The count of a large table arrived: rows first..last (from 0) now exist after the records read first.
    void RecordsAppended(int first, int last);

protected:
    // What a concrete data set gives for one column when it opens.
    struct TFieldDef
    {
        QString Name;
        TFieldType DataType = TFieldType::ftUnknown;
        int Size = 0;
        bool Required = false;
        bool ReadOnly = false;
    };
    // Why a concrete data set is asked to read its records.
    enum class TOpenKind : std::uint8_t
    {
        Open,    // a large table may open before it is counted, and be counted in the background
        Refresh, // everything is known when the records are replaced: a count is read at once
    };
    // What a concrete data set read: the field definitions and every record, row after row (one QVariant per field
    // and row); or, with a Source, only the first records (at most BlockRows), the others read from Source a block
    // at a time when asked for, keeping about CachedBlocks blocks besides the ones holding changed records. Count
    // is then the number of all records, below 0 while it is counted in the background (see CountArrived).
    struct TOpened
    {
        QList<TFieldDef> Fields;
        QList<QVariant> Rows;
        std::unique_ptr<TRecordSource> Source;
        int Count = 0, BlockRows = 0, CachedBlocks = 0;
    };
    // Reads what Open or Refresh shows. Raises EDatabaseError on failure.
    virtual TOpened DoOpen(TOpenKind kind) = 0;
    virtual void DoClose() {}
    // The fields that identify a record, for Refresh to find the current record again; none by default.
    virtual QStringList KeyFieldNames() const { return {}; }
    // Writes one record. original is null for an insert, else the record as read. changed tells which fields the
    // user set. On success values holds the record as the database now has it. Raises EDatabaseError.
    virtual void DoPost(const QVariant *original, std::vector<QVariant> &values, const std::vector<bool> &changed) = 0;
    // Deletes the record read as original. Raises EDatabaseError.
    virtual void DoDelete(const QVariant *original) = 0;
    // The records as held now; for what a concrete data set may learn from the blocks read so far.
    const TRecordStore &Records() const { return m_records; }
    // Where records are read on demand: the row (from 0) of the first record in the data set's order whose column
    // holds value (as text, starting with it when prefix, letter case ignored when cs says so) and whose value
    // there, as the record holds it, accepts; -1 when none does; nothing when the database cannot answer, and the
    // records are then scanned. Asked only while no record was inserted or removed here.
    virtual std::optional<int> FindInDatabase(int column, const QVariant &value, bool prefix, Qt::CaseSensitivity cs,
                                              const std::function<bool(const QVariant &)> &accepts) const
    {
        Q_UNUSED(column);
        Q_UNUSED(value);
        Q_UNUSED(prefix);
        Q_UNUSED(cs);
        Q_UNUSED(accepts);
        return std::nullopt;
    }
    // The count of a data set opened with a count not known, once known: the rows after the first appear.
    void CountArrived(int count);
    // Waits for the count not known at Open and returns it: where it is needed at once (RecordCount, a jump to
    // the end, a change). Raises EAbort when the user stops waiting (the count goes on), EDatabaseError when the
    // count fails. Only called while the count is not known.
    virtual int AwaitCount() { return m_records.Count(); }
    // The text a long operation on this data set shows: "Opening customers…".
    QString OperationText(const QString &verb) const;
    // Raises EDatabaseError with a message that names this data set.
    [[noreturn]] void Fail(const QString &message) const;
    // The data set's name in messages (its objectName, or a description given by the concrete class).
    virtual QString Description() const { return objectName(); }

private:
    friend class TField;

    struct TKeyMatch;
    void CheckActive() const;
    void SetState(TDataSetState state);
    void MoveTo(int row);
    void InsertAt(int row);
    void SetFieldValue(TField &field, const QVariant &value);
    QVariant RowValue(int row, int column) const;
    bool RowMatches(int row, const std::vector<TKeyMatch> &matchers) const;
    std::vector<TKeyMatch> KeyMatchers(const QString &fields, const QVariant &values, TLocateOptions options) const;
    void CreateFields(const QList<TFieldDef> &defs);
    // Makes the count known, waiting for it (see AwaitCount).
    void NeedCount() const;
    // Reads the block holding row, where the user can cancel it (EAbort), before a jump makes row current. A read
    // the database refuses is left for the record's values to raise when asked for.
    void ReachRow(int row);
    void StoreRecords(TOpened &&opened);
    // The store found that other users inserted or deleted records (see TRecordStore::SetResizeHandler).
    void RecordsResized(int row, int delta);
    void AnnounceResizes();

    struct TLookupDef
    {
        QString Name;
        QPointer<TDataSet> DataSet;
        QString KeyFields, LookupKeyFields, ResultField;
    };

    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<std::unique_ptr<TField>> m_fields;
    QList<TField *> m_fieldList;
    std::vector<TLookupDef> m_lookupDefs;
    TRecordStore m_records; // every record; its Columns() are the data fields
    struct TResize
    {
        int Row = 0, Delta = 0;
    };
    std::vector<TResize> m_resizes; // found while reading, not yet announced
    std::vector<QVariant> m_buffer; // the current record while editing or inserting
    std::vector<bool> m_assigned;   // the fields set since Edit or Insert
    int m_row = -1;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
};
