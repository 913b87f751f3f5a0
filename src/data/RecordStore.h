#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class TRecordSource;

// The records of an open data set: Count() rows of Columns() values each, addressed by row (from 0) and column.
// It is the only place that knows how rows are laid out, so TDataSet's state and navigation never do row
// arithmetic of their own.
//
// The records are held in blocks. A store given every record at once holds them in one block. A store given a
// TRecordSource reads a block when one of its rows is first asked for and keeps only the blocks read last, so
// memory follows what is looked at, not the size of the table. Either way:
//  - Count() is exact from the start, and stays so across InsertRow/RemoveRow;
//  - Value() and Row() may read, but give the same values for a row until that row is changed through this
//    interface, once Row() handed it out: a block holding a row handed out whole or changed here is kept, so an
//    edit's original values are what the database is asked about;
//  - a row inserted or removed here shifts the later rows by one, as a vector would, whatever is read yet;
//  - IndexedRow answers as a scan of every row would.
// A read that fails raises EDatabaseError and leaves the store as it was.
class TRecordStore
{
public:
    TRecordStore();
    ~TRecordStore();
    TRecordStore(const TRecordStore &) = delete;
    TRecordStore &operator=(const TRecordStore &) = delete;

    int Columns() const { return m_columns; }
    int Count() const { return m_count; }

    // Replaces every record: values holds them row after row, columns values per row.
    void Reset(int columns, QList<QVariant> &&values);
    // Replaces every record by the source's count records, read in blocks of blockRows; first holds the first
    // records already read (row after row, at most blockRows of them), so opening costs one query for them. A count
    // below 0 is not known yet: Count() is then the first records alone until SetCount gives it (a first block
    // shorter than blockRows is the whole table, and its count is known at once).
    void Reset(int columns, std::unique_ptr<TRecordSource> source, int blockRows, int count, QList<QVariant> &&first);
    void Clear();
    // False while the count given to Reset was not known and SetCount has not given it yet. Rows may not be
    // inserted or removed meanwhile.
    bool CountKnown() const { return m_countKnown; }
    // Gives the count not known at Reset: the rows after the first records are laid out in blocks to be read.
    void SetCount(int count);
    // How many blocks read from a source are kept besides the ones holding handed-out or changed rows.
    void SetCachedBlocks(int value) { m_cachedBlocks = value > 0 ? value : 1; }

    // The value of column in row; both must be in range. The reference lasts until the next call on the store.
    const QVariant &Value(int row, int column) const;
    // A copy of one record, Columns() values.
    std::vector<QVariant> Row(int row) const;
    // Overwrites one record with values (Columns() of them).
    void SetRow(int row, const std::vector<QVariant> &values);
    // Adds an all-NULL record at row (0..Count()); later records move down by one.
    void InsertRow(int row);
    void RemoveRow(int row);
    // The first row whose value in column is not NULL and reads as key (QVariant::toString), or -1. Answered from a
    // hash built on first use and dropped by every change, so repeated lookups (a lookup field painting its
    // column) cost one hash probe each instead of a scan. Building it reads every block once.
    int IndexedRow(int column, const QString &key) const;
    // True once a row was inserted or removed here: rows no longer sit where the source has them.
    bool Reshaped() const { return m_reshaped; }
    // True while every record is held (read whole, or every block read and kept): a scan then reads no database.
    bool Complete() const;
    // The first row and key of the last block, in row order, whose first key is known (the block was read once)
    // and is at or before a key, as atOrBefore tells; false when there is none. A found record's row is counted
    // from there rather than from the first record.
    bool KnownBlockStart(const std::function<bool(const QVariantList &)> &atOrBefore, int &row,
                         QVariantList &key) const;
    // True when row's values are held now: reading them asks no database.
    bool Loaded(int row) const;
    // The number of blocks holding values now; for measuring.
    int LoadedBlocks() const;

private:
    struct TBlock
    {
        int Rows = 0;           // records the block stands for
        bool Loaded = false;    // Values holds them
        bool Kept = false;      // never dropped: it holds a row handed out whole or changed here
        QList<QVariant> Values; // row after row, while loaded
        QVariantList FirstKey;  // the key of its first record once read (empty: not known)
        QVariantList LastKey;   // the key of its last record once read
    };

    // The block holding row and the row's place in it; reads the block if needed.
    TBlock &Locate(int row, int &offset) const;
    int BlockOf(int row) const;
    void AddBlocks(int from, int to);
    void Load(int block) const;
    void Touch(int block) const;
    void Restart();

    int m_columns = 0;
    int m_count = 0;
    int m_blockRows = 0;
    int m_cachedBlocks = 64;
    bool m_reshaped = false;
    bool m_countKnown = true;
    std::unique_ptr<TRecordSource> m_source;
    mutable std::vector<TBlock> m_blocks;
    std::vector<int> m_starts;                       // the first row of each block
    mutable std::list<int> m_recent;                 // loaded blocks not kept, most recently used first
    mutable int m_lastBlock = 0;                     // where the last lookup landed: reading goes row by row
    mutable QHash<int, QHash<QString, int>> m_index; // per indexed column: key text -> first row
};
