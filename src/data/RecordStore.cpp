#include "data/RecordStore.h"

#include "data/DataError.h"
#include "data/Progress.h"
#include "data/RecordSource.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TRecordStore::TRecordStore() = default;

TRecordStore::~TRecordStore() = default;

TRecordStore::TRecordStore(TRecordStore &&) noexcept = default;

TRecordStore &TRecordStore::operator=(TRecordStore &&) noexcept = default;

void TRecordStore::Restart()
{
    m_columns = 0;
    m_count = 0;
    m_blockRows = 0;
    m_reshaped = false;
    m_countKnown = true;
    m_source.reset();
    m_blocks.clear();
    m_starts.clear();
    m_recent.clear();
    m_lastBlock = 0;
    m_index.clear();
    m_excluded.clear();
    m_ownRows = 0;
}

void TRecordStore::Reset(int columns, QList<QVariant> &&values)
{
    Restart();
    if (columns <= 0)
        return;
    m_columns = columns;
    values.resize(values.size() - values.size() % columns); // never a partial last row
    m_count = int(values.size() / columns);
    TBlock block;
    block.Rows = m_count;
    block.Loaded = true;
    block.Kept = true;
    block.Values = std::move(values);
    m_blocks.push_back(std::move(block));
    m_starts.push_back(0);
}

void TRecordStore::Reset(int columns, std::unique_ptr<TRecordSource> source, int blockRows, int count,
                         QList<QVariant> &&first)
{
    Restart();
    if (columns <= 0)
        return;
    m_columns = columns;
    m_blockRows = std::max(blockRows, 1);
    first.resize(std::min<qsizetype>(first.size() - first.size() % columns, qsizetype(m_blockRows) * columns));
    const int firstRows = int(first.size() / columns);
    // Fewer records than a block already tell the whole table; otherwise the count may have moved since the first
    // block was read, and never below what was read.
    m_countKnown = firstRows < m_blockRows || count >= 0;
    m_count = firstRows < m_blockRows ? firstRows : std::max(count, firstRows);
    m_source = std::move(source);
    AddBlocks(0, m_count);
    if (firstRows > 0) {
        TBlock &block = m_blocks.front();
        block.Values = std::move(first);
        block.Loaded = true;
        block.FirstKey = m_source->KeyOf(block.Values.constData());
        block.LastKey = m_source->KeyOf(block.Values.constData() + qsizetype(firstRows - 1) * columns);
        m_recent.push_front(0);
    }
}

void TRecordStore::AddBlocks(int from, int to)
{
    for (int start = from; start < to; start += m_blockRows) {
        TBlock block;
        block.Rows = std::min(m_blockRows, to - start);
        m_blocks.push_back(std::move(block));
        m_starts.push_back(start);
    }
}

void TRecordStore::SetCount(int count)
{
    if (m_countKnown)
        return;
    m_countKnown = true;
    // Until now the store held whole blocks of first records and nothing was inserted or removed: the rest
    // follows them, never fewer than were read.
    const int total = std::max(count, m_count);
    AddBlocks(m_count, total);
    m_count = total;
    m_index.clear();
}

void TRecordStore::Clear()
{
    Restart();
}

bool TRecordStore::Complete() const
{
    return m_countKnown && std::all_of(m_blocks.begin(), m_blocks.end(), [](const TBlock &b) { return b.Loaded; });
}

bool TRecordStore::Loaded(int row) const
{
    return row >= 0 && row < m_count && m_blocks[std::size_t(BlockOf(row))].Loaded;
}

bool TRecordStore::KnownBlockStart(const std::function<bool(const QVariantList &)> &atOrBefore, int &row,
                                   QVariantList &key) const
{
    if (!m_source || m_reshaped)
        return false;
    for (std::size_t block = m_blocks.size(); block-- > 0;) {
        const QVariantList &first = m_blocks[block].FirstKey;
        if (!first.isEmpty() && atOrBefore(first)) {
            row = m_starts[block];
            key = first;
            return true;
        }
    }
    return false;
}

int TRecordStore::LoadedBlocks() const
{
    return int(std::count_if(m_blocks.begin(), m_blocks.end(), [](const TBlock &b) { return b.Loaded; }));
}

int TRecordStore::BlockOf(int row) const
{
    const int last = m_lastBlock;
    if (last < int(m_blocks.size()) && row >= m_starts[std::size_t(last)] &&
        row < m_starts[std::size_t(last)] + m_blocks[std::size_t(last)].Rows)
        return last;
    // The last block starting at or before row: an emptied block shares its start with the next one.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    int block = int(it - m_starts.begin()) - 1;
    while (block > 0 && m_blocks[std::size_t(block)].Rows == 0)
        --block;
    m_lastBlock = block;
    return block;
}

void TRecordStore::Touch(int block) const
{
    if (m_blocks[std::size_t(block)].Kept || (!m_recent.empty() && m_recent.front() == block))
        return;
    m_recent.remove(block);
    m_recent.push_front(block);
}

qint64 TRecordStore::SourceRows(int from, int to) const
{
    qint64 rows = qint64(to < int(m_starts.size()) ? m_starts[std::size_t(to)] : m_count) - m_starts[std::size_t(from)];
    if (m_ownRows == 0)
        return rows;
    for (int block = from; block < to; ++block) {
        const std::vector<bool> &own = m_blocks[std::size_t(block)].Own;
        rows -= std::count(own.begin(), own.end(), true);
    }
    return rows;
}

bool TRecordStore::IsOwn(int block, int offset) const
{
    const std::vector<bool> &own = m_blocks[std::size_t(block)].Own;
    return std::size_t(offset) < own.size() && own[std::size_t(offset)];
}

void TRecordStore::SetOwn(int block, int offset, bool own)
{
    TBlock &b = m_blocks[std::size_t(block)];
    if (b.Own.empty()) {
        if (!own)
            return;
        b.Own.assign(std::size_t(b.Rows), false);
    }
    if (b.Own[std::size_t(offset)] != own)
        m_ownRows += own ? 1 : -1;
    b.Own[std::size_t(offset)] = own;
}

void TRecordStore::Exclude(const QVariantList &key)
{
    // A key with a NULL part names no record, and "NOT IN (NULL)" would leave every record out.
    if (!m_source || key.isEmpty() || std::any_of(key.begin(), key.end(), [](const QVariant &v) { return v.isNull(); }))
        return;
    if (!m_excluded.contains(key))
        m_excluded.append(key);
}

void TRecordStore::Include(const QVariantList &key)
{
    m_excluded.removeAll(key);
}

void TRecordStore::Resize(int index, int rows) const
{
    TBlock &block = m_blocks[std::size_t(index)];
    const int delta = rows - block.Rows;
    if (delta == 0)
        return;
    const int at = m_starts[std::size_t(index)] + std::min(rows, block.Rows);
    block.Rows = rows;
    for (std::size_t i = std::size_t(index) + 1; i < m_starts.size(); ++i)
        m_starts[i] += delta;
    m_count += delta;
    m_index.clear();
    // Rows no longer sit where the count, the landmarks and the database's row numbers put them.
    m_reshaped = true;
    if (m_onResize)
        m_onResize(at, delta);
}

void TRecordStore::Load(int index) const
{
    TBlock &block = m_blocks[std::size_t(index)];
    TReadRequest request;
    request.Limit = block.Rows;
    request.Excluded = m_excluded;
    // The next block's first key, once read, is where this block ends: records other users inserted or deleted
    // in between then grow or shrink this block instead of showing at both places or at neither.
    // The last block ends where the table ends: records other users appended since the count show there.
    const std::size_t next = std::size_t(index) + 1;
    const bool last = next == m_blocks.size() && m_countKnown;
    const bool bounded = last || (next < m_blocks.size() && !m_blocks[next].FirstKey.isEmpty());
    if (bounded) {
        if (!last)
            request.Before = m_blocks[next].FirstKey;
        // Bounded by keys on both sides, a block holds what the database has there; a limit keeps a flood of
        // records inserted meanwhile from taking all memory (the rest shows after a Refresh).
        request.Limit = std::max(block.Rows, 0) + 64 * m_blockRows;
    }
    // Follow on from a neighbour's key where one is known: a block read by position alone could repeat or skip
    // records that other users inserted or deleted since the last read.
    if (index == 0 && bounded) {
        // The first block holds whatever comes before the second one, records inserted before its first included.
    } else if (!block.FirstKey.isEmpty()) {
        request.After = block.FirstKey;
        request.Inclusive = true;
    } else if (index > 0 && !m_blocks[std::size_t(index - 1)].LastKey.isEmpty()) {
        request.After = m_blocks[std::size_t(index - 1)].LastKey;
    } else {
        int anchor = index - 1;
        while (anchor >= 0 && m_blocks[std::size_t(anchor)].FirstKey.isEmpty())
            --anchor;
        const qint64 start = m_starts[std::size_t(index)];
        // Rows inserted or given a new key here are not where the source counts them: they are skipped over.
        const qint64 fromAnchor = anchor >= 0 ? SourceRows(anchor, index) : SourceRows(0, index);
        // The source's landmarks count rows as the source has them: only while none was inserted or removed here.
        QVariantList landmark;
        qint64 landmarkRow = 0;
        if (!m_reshaped && m_source->Landmark(start, landmark, landmarkRow) && start - landmarkRow < fromAnchor) {
            request.After = landmark;
            request.Inclusive = true;
            request.Skip = start - landmarkRow;
        } else if (anchor >= 0) {
            request.After = m_blocks[std::size_t(anchor)].FirstKey;
            request.Inclusive = true;
            request.Skip = fromAnchor;
        } else {
            request.Skip = fromAnchor;
        }
    }
    // A read by position is far, maybe slow: it reads the block's rows, and what other users added there shows
    // when the block is read again from its own first key.
    if (request.Skip > 0)
        request.Limit = block.Rows;
    QList<QVariant> values;
    values.reserve(qsizetype(std::max(block.Rows, 0)) * m_columns);
    m_source->Read(request, values);
    values.resize(values.size() - values.size() % m_columns);
    const int read = int(values.size() / m_columns);
    if (read > 0) {
        block.FirstKey = m_source->KeyOf(values.constData());
        block.LastKey = m_source->KeyOf(values.constData() + qsizetype(read - 1) * m_columns);
    }
    block.Values = std::move(values);
    block.Loaded = true;
    // Fewer records than the block stood for are there no longer (the table ends sooner); more, between known
    // neighbours, were inserted by other users since.
    if (read < block.Rows || (bounded && read > block.Rows))
        Resize(index, read);

    m_recent.push_front(index);
    while (int(m_recent.size()) > m_cachedBlocks) {
        TBlock &old = m_blocks[std::size_t(m_recent.back())];
        old.Values = QList<QVariant>();
        old.Loaded = false;
        m_recent.pop_back();
    }
}

TRecordStore::TBlock *TRecordStore::Locate(int row, int &offset) const
{
    // A read may shrink the block under row (other users deleted records): the row then lies further on.
    while (row >= 0 && row < m_count) {
        const int index = BlockOf(row);
        TBlock &block = m_blocks[std::size_t(index)];
        if (!block.Loaded)
            Load(index);
        else
            Touch(index);
        offset = row - m_starts[std::size_t(index)];
        if (offset >= 0 && offset < block.Rows)
            return &block;
    }
    return nullptr;
}

TRecordStore::TBlock &TRecordStore::Keep(int row, int &offset, int &index) const
{
    TBlock *block = Locate(row, offset);
    if (!block)
        throw EDatabaseError(u"Record %1 is no longer there: another user deleted it"_s.arg(row + 1));
    index = BlockOf(row);
    if (!block->Kept) {
        block->Kept = true;
        m_recent.remove(index);
    }
    return *block;
}

const QVariant &TRecordStore::Value(int row, int column) const
{
    static const QVariant none;
    int offset = 0;
    const TBlock *block = Locate(row, offset);
    return block ? block->Values[qsizetype(offset) * m_columns + column] : none;
}

std::vector<QVariant> TRecordStore::Row(int row) const
{
    int offset = 0, index = 0;
    TBlock &block = Keep(row, offset, index);
    const auto begin = block.Values.cbegin() + qsizetype(offset) * m_columns;
    return {begin, begin + m_columns};
}

void TRecordStore::SetRow(int row, const std::vector<QVariant> &values)
{
    m_index.clear();
    int offset = 0, index = 0;
    TBlock &block = Keep(row, offset, index);
    QVariant *place = block.Values.data() + qsizetype(offset) * m_columns;
    if (m_source) {
        // A record given another key here stays at this row, while the source now has it at its new key's place.
        const QVariantList oldKey = m_source->KeyOf(place);
        std::vector<QVariant> updated(place, place + m_columns);
        std::copy_n(values.begin(), std::min<std::size_t>(values.size(), std::size_t(m_columns)), updated.begin());
        const QVariantList newKey = m_source->KeyOf(updated.data());
        if (newKey != oldKey || IsOwn(index, offset)) {
            if (IsOwn(index, offset))
                Include(oldKey);
            SetOwn(index, offset, true);
            Exclude(newKey);
            m_reshaped = true; // the row no longer sits where the source counts it
        }
    }
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), std::size_t(m_columns)), place);
}

void TRecordStore::InsertRow(int row)
{
    m_index.clear();
    if (m_columns <= 0)
        return;
    if (m_blocks.empty()) {
        TBlock block;
        block.Loaded = true;
        block.Kept = true;
        m_blocks.push_back(std::move(block));
        m_starts.push_back(0);
    }
    // A row appended goes to the last block, any other into the block that holds the row it goes before.
    int index = row >= m_count ? int(m_blocks.size()) - 1 : BlockOf(row);
    if (row >= m_count) {
        while (index > 0 && m_blocks[std::size_t(index)].Rows == 0)
            --index;
    }
    TBlock &block = m_blocks[std::size_t(index)];
    if (!block.Loaded)
        Load(index);
    if (!block.Kept) {
        block.Kept = true;
        m_recent.remove(index);
    }
    // Loading may have resized the block: the row goes at its end at most.
    const int offset = std::clamp(row - m_starts[std::size_t(index)], 0, block.Rows);
    block.Values.insert(qsizetype(offset) * m_columns, m_columns, QVariant());
    if (!block.Own.empty())
        block.Own.insert(block.Own.begin() + offset, false);
    ++block.Rows;
    for (std::size_t i = std::size_t(index) + 1; i < m_starts.size(); ++i)
        ++m_starts[i];
    ++m_count;
    m_reshaped = true;
    if (m_source)
        SetOwn(index, offset, true); // not in the source yet, and once posted, not where the source has it
}

void TRecordStore::RemoveRow(int row)
{
    m_index.clear();
    int offset = 0, index = 0;
    TBlock &block = Keep(row, offset, index);
    if (IsOwn(index, offset)) {
        Include(m_source->KeyOf(block.Values.constData() + qsizetype(offset) * m_columns));
        SetOwn(index, offset, false);
    }
    if (!block.Own.empty())
        block.Own.erase(block.Own.begin() + offset);
    block.Values.remove(qsizetype(offset) * m_columns, m_columns);
    --block.Rows;
    for (std::size_t i = std::size_t(index) + 1; i < m_starts.size(); ++i)
        --m_starts[i];
    --m_count;
    m_reshaped = true;
}

int TRecordStore::IndexedRow(int column, const QString &key) const
{
    auto found = m_index.find(column);
    if (found == m_index.end()) {
        QHash<QString, int> rows;
        const int count = Count();
        rows.reserve(count);
        // Every block is read once: long on a large table, so it can be followed and cancelled (the index is then
        // not kept, and the next lookup starts again).
        TProgress progress(u"Indexing…"_s);
        for (int row = 0; row < count; ++row) {
            if (row % 4096 == 0)
                progress.Step(row, count);
            const QVariant &value = Value(row, column);
            if (value.isNull())
                continue;
            const QString text = value.toString();
            if (!rows.contains(text)) // the first row wins, as in a scan
                rows.insert(text, row);
        }
        found = m_index.insert(column, std::move(rows));
    }
    return found->value(key, -1);
}
