#pragma once

#include <QList>
#include <QVariant>

// Where a record store reads records it has not read yet, in the data set's order. Records are found again by a key
// that orders them (a primary key), so a block read later starts where the one before it ended even when other
// users inserted or deleted records meanwhile: no record is then shown twice. Reading failures raise EDatabaseError.
class TRecordSource
{
public:
    virtual ~TRecordSource() = default;

    // Appends to values, row after row, at most limit records: those after the record whose key is after (that
    // record too when inclusive), or from the first record when after is empty, skipping skip of them first.
    virtual void Read(const QVariantList &after, bool inclusive, qint64 skip, int limit, QList<QVariant> &values) = 0;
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
