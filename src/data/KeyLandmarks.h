#pragma once

#include <QVariant>

#include <memory>
#include <vector>

class TBackgroundQuery;

// Every Step()-th key of a table with one integer key, in key order, with its row: recorded by a pass in the
// background after the table was counted, so that finding the row of a key, or reading the records at a row, counts
// or skips only from the nearest landmark instead of from the start of a table of millions. Landmarks describe the
// table as the pass found it; a change made here since may move keys across them, so a change forgets them.
class TKeyLandmarks
{
public:
    explicit TKeyLandmarks(int step);
    ~TKeyLandmarks();
    TKeyLandmarks(const TKeyLandmarks &) = delete;
    TKeyLandmarks &operator=(const TKeyLandmarks &) = delete;

    int Step() const { return m_step; }
    // The pass whose rows are the landmark keys in key order, one per Step() records from the first.
    void Start(std::unique_ptr<TBackgroundQuery> pass);
    // The landmark nearest at or before row: its key and its row. False while none is known.
    bool AtOrBeforeRow(qint64 row, QVariant &key, qint64 &keyRow);
    // The landmark with the greatest key at or below key: that key and its row. False while none is known.
    bool AtOrBelowKey(qint64 key, QVariant &landmark, qint64 &row);
    // Drops the landmarks and stops a pass still running.
    void Forget();

private:
    bool Ready();

    int m_step;
    std::unique_ptr<TBackgroundQuery> m_pass;
    std::vector<qint64> m_keys;
};
