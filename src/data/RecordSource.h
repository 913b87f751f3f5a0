#pragma once

#include <QList>
#include <QVariant>

// One read of a record source: at most Limit records in the source's order, those after the record whose key is
// After (that record too when Inclusive), or from the first record when After is empty, skipping Skip of them
// first; with Before, only those whose key comes before it. Records whose key is in Excluded are left out, as if the
// source did not hold them: a store holds such records elsewhere (inserted here, or given another key here).
struct TReadRequest
{
    // The first limit records of the source.
    static TReadRequest First(int limit)
    {
        TReadRequest request;
        request.Limit = limit;
        return request;
    }
    // The first limit records after the one whose key is after.
    static TReadRequest From(const QVariantList &after, int limit)
    {
        TReadRequest request;
        request.After = after;
        request.Limit = limit;
        return request;
    }

    QVariantList After;
    bool Inclusive = false;
    qint64 Skip = 0;
    int Limit = 0;
    QVariantList Before;
    QList<QVariantList> Excluded;
};

// Where a record store reads records it has not read yet, in the data set's order. Records are found again by a key
// that orders them (a primary key), so a block read later starts where the one before it ended, and ends where the
// next one starts, even when other users inserted or deleted records meanwhile: no record is then shown twice.
// Reading failures raise EDatabaseError.
class TRecordSource
{
public:
    virtual ~TRecordSource() = default;

    // Appends to values, row after row, the records the request names.
    virtual void Read(const TReadRequest &request, QList<QVariant> &values) = 0;
    // The key of the record whose values start at row.
    virtual QVariantList KeyOf(const QVariant *row) const = 0;
    // A record known to sit at or before row (from 0) in the source's order: its key and its row, nearer than the
    // start of the table, so that reading at row skips fewer records. False when none is known.
    virtual bool Landmark(qint64 row, QVariantList &key, qint64 &keyRow)
    {
        Q_UNUSED(row);
        Q_UNUSED(key);
        Q_UNUSED(keyRow);
        return false;
    }
};
