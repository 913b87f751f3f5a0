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
//  - a row inserted or removed here shifts the later rows by one, as a vector would, whatever is read yet: a row
//    inserted here, or whose key was changed here, stays where it was put, and reads from the source leave its
//    key out, so it is never shown a second time at its key's place;
//  - IndexedRow answers as a scan of every row would.
// A block read again reads the records between its neighbours' keys, where they are known. Where another user
// inserted or deleted records since, the block then holds more or fewer rows than it stood for: the store tells
// its resize handler, so that nothing is shown twice and nothing is hidden. A read that fails raises
// EDatabaseError and leaves the store as it was.
class TRecordStore
{
public:
    TRecordStore();
    ~TRecordStore();
    TRecordStore(const TRecordStore &) = delete;
    TRecordStore &operator=(const TRecordStore &) = delete;
    TRecordStore(TRecordStore &&) noexcept;
    TRecordStore &operator=(TRecordStore &&) noexcept;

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

    // The value of column in row; column must be in range, a row out of range reads NULL (a read may find fewer
    // records than the rows laid out: see SetResizeHandler). The reference lasts until the next call on the store.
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
    // True once a row was inserted or removed here, or a read found other users' inserts or deletes: rows no longer
    // sit where the source counts them.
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
    // Called when a read found that other users inserted (delta > 0) or deleted (delta < 0) records since the
    // rows were laid out: -delta rows from row on are gone, or delta rows now stand at row. Count() has changed.
    void SetResizeHandler(std::function<void(int row, int delta)> handler) { m_onResize = std::move(handler); }

private:
    struct TBlock
    {
        int Rows = 0;           // records the block stands for
        bool Loaded = false;    // Values holds them
        bool Kept = false;      // never dropped: it holds a row handed out whole or changed here
        QList<QVariant> Values; // row after row, while loaded
        QVariantList FirstKey;  // the key of its first record once read (empty: not known)
        QVariantList LastKey;   // the key of its last record once read
        std::vector<bool> Own;  // per row once one was inserted or given a new key here: not where the source has it
    };

    // The block holding row and the row's place in it, reading the block if needed; null when row is out of range
    // (reading may find that other users deleted records).
    TBlock *Locate(int row, int &offset) const;
    // As Locate, for a row handed out or changed: its block is kept from then on. Raises EDatabaseError when the
    // row is gone.
    TBlock &Keep(int row, int &offset, int &index) const;
    int BlockOf(int row) const;
    void AddBlocks(int from, int to);
    void Load(int block) const;
    void Touch(int block) const;
    void Restart();
    // How many of the rows of blocks from..to-1 stand where the source has them.
    qint64 SourceRows(int from, int to) const;
    bool IsOwn(int block, int offset) const;
    void SetOwn(int block, int offset, bool own);
    // The records a read leaves out: the keys of rows held here elsewhere than where the source has them.
    void Exclude(const QVariantList &key);
    void Include(const QVariantList &key);
    void Resize(int block, int rows) const;

    int m_columns = 0;
    mutable int m_count = 0;
    int m_blockRows = 0;
    int m_cachedBlocks = 64;
    mutable bool m_reshaped = false;
    bool m_countKnown = true;
    std::unique_ptr<TRecordSource> m_source;
    mutable std::vector<TBlock> m_blocks;
    mutable std::vector<int> m_starts;               // the first row of each block
    mutable std::list<int> m_recent;                 // loaded blocks not kept, most recently used first
    mutable int m_lastBlock = 0;                     // where the last lookup landed: reading goes row by row
    mutable QHash<int, QHash<QString, int>> m_index; // per indexed column: key text -> first row
    QList<QVariantList> m_excluded;                  // see Exclude
    int m_ownRows = 0;                               // rows marked Own
    std::function<void(int, int)> m_onResize;
};
