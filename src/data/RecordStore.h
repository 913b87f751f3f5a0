#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

// The records of an open data set: Count() rows of Columns() values each, addressed by row (from 0) and column.
// It is the only place that knows how rows are laid out, so TDataSet's state and navigation never do row
// arithmetic of their own.
//
// The seam for reading on demand: TDataSet only asks for Count(), Value(row, column), Row(row) and the three
// changes (SetRow, InsertRow, RemoveRow), never for the whole list. A store that fetches blocks as rows are asked
// for can therefore take this class's place, provided that
//  - Count() is exact from the start (a count query is enough), and stays so across InsertRow/RemoveRow;
//  - Value() and Row() may fetch, but give the same values for a row until that row is changed through this
//    interface, so an edit's original values are what the database was asked about;
//  - a row inserted or removed here shifts the later rows by one, as a vector would, whatever is fetched yet;
//  - IndexedRow answers as a scan of every row would (a fetching store asks the database instead).
class TRecordStore
{
public:
    int Columns() const { return m_columns; }
    int Count() const { return m_columns > 0 ? int(m_values.size() / m_columns) : 0; }

    // Replaces every record: values holds them row after row, columns values per row.
    void Reset(int columns, QList<QVariant> &&values);
    void Clear();

    // The value of column in row; both must be in range.
    const QVariant &Value(int row, int column) const { return m_values[Index(row, column)]; }
    // A copy of one record, Columns() values.
    std::vector<QVariant> Row(int row) const;
    // Overwrites one record with values (Columns() of them).
    void SetRow(int row, const std::vector<QVariant> &values);
    // Adds an all-NULL record at row (0..Count()); later records move down by one.
    void InsertRow(int row);
    void RemoveRow(int row);

    // The first row whose value in column is not NULL and reads as key (QVariant::toString), or -1. Answered from a
    // hash built on first use and dropped by every change, so repeated lookups (a lookup field painting its
    // column) cost one hash probe each instead of a scan.
    int IndexedRow(int column, const QString &key) const;

private:
    qsizetype Index(int row, int column) const { return qsizetype(row) * m_columns + column; }

    int m_columns = 0;
    QList<QVariant> m_values;                        // row after row (QList grows in place: no copies)
    mutable QHash<int, QHash<QString, int>> m_index; // per indexed column: key text -> first row
};
