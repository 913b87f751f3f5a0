/*
 * Holds landmark keys produced by a background query and answers row and key lookups from them.
 * Start drops the old keys and takes the new pass; both lookups call Ready, which copies the keys
 * in once the pass has finished. Key i sits at row i × step, and the key search relies on the pass
 * returning keys in ascending order.
 */
#include "data/KeyLandmarks.h"

#include "data/CancellableQuery.h"

#include <algorithm>

// A step below 1 becomes 1, so row / m_step never divides by zero.
TKeyLandmarks::TKeyLandmarks(int step) : m_step(std::max(step, 1)) {}

TKeyLandmarks::~TKeyLandmarks() = default;

void TKeyLandmarks::Start(std::unique_ptr<TBackgroundQuery> pass)
{
    m_keys.clear();
    m_pass = std::move(pass);
}

void TKeyLandmarks::Forget()
{
    m_pass.reset();
    m_keys.clear();
}

bool TKeyLandmarks::Ready()
{
    // Taken when next asked for, not delivered: a program that never lets events in still gets them.
    if (m_pass && m_pass->Wait(std::chrono::milliseconds(0))) {
        const TQueryResult result = m_pass->Take();
        m_pass.reset();
        // A failed pass leaves no keys and is dropped, so Ready stays false until the next Start.
        if (result.Ok() && result.Columns >= 1) {
            m_keys.reserve(std::size_t(result.Rows()));
            for (int row = 0; row < result.Rows(); ++row)
                m_keys.push_back(result.Values[qsizetype(row) * result.Columns].toLongLong());
        }
    }
    return !m_keys.empty();
}

bool TKeyLandmarks::AtOrBeforeRow(qint64 row, QVariant &key, qint64 &keyRow)
{
    if (!Ready() || row < 0)
        return false;
    // With step 1000 and 5 keys, row 2500 gives index 2 at row 2000, and row 9000 is clamped to
    // index 4 at row 4000.
    const std::size_t index = std::min<std::size_t>(std::size_t(row / m_step), m_keys.size() - 1);
    key = QVariant(m_keys[index]);
    keyRow = qint64(index) * m_step;
    return true;
}

bool TKeyLandmarks::AtOrBelowKey(qint64 key, QVariant &landmark, qint64 &row)
{
    if (!Ready())
        return false;
    const auto above = std::upper_bound(m_keys.begin(), m_keys.end(), key);
    // A key below the first landmark has none at or below it.
    if (above == m_keys.begin())
        return false;
    const std::size_t index = std::size_t(above - m_keys.begin()) - 1;
    landmark = QVariant(m_keys[index]);
    row = qint64(index) * m_step;
    return true;
}
