#include "data/RecordStore.h"

#include "data/Progress.h"
#include "data/RecordSource.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TRecordStore::TRecordStore() = default;

TRecordStore::~TRecordStore() = default;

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

void TRecordStore::Load(int index) const
{
    TBlock &block = m_blocks[std::size_t(index)];
    QList<QVariant> values;
    values.reserve(qsizetype(block.Rows) * m_columns);
    // Follow on from a neighbour's key where one is known: a block read by position alone could repeat or skip
    // records that other users inserted or deleted since the last read.
    if (!block.FirstKey.isEmpty()) {
        m_source->Read(block.FirstKey, true, 0, block.Rows, values);
    } else if (index > 0 && !m_blocks[std::size_t(index - 1)].LastKey.isEmpty()) {
        m_source->Read(m_blocks[std::size_t(index - 1)].LastKey, false, 0, block.Rows, values);
    } else {
        int anchor = index - 1;
        while (anchor >= 0 && m_blocks[std::size_t(anchor)].FirstKey.isEmpty())
            --anchor;
        const qint64 start = m_starts[std::size_t(index)];
        const qint64 fromAnchor = anchor >= 0 ? start - m_starts[std::size_t(anchor)] : start;
        // The source's landmarks count rows as the source has them: only while none was inserted or removed here.
        QVariantList landmark;
        qint64 landmarkRow = 0;
        if (!m_reshaped && m_source->Landmark(start, landmark, landmarkRow) && start - landmarkRow < fromAnchor)
            m_source->Read(landmark, true, start - landmarkRow, block.Rows, values);
        else if (anchor >= 0)
            m_source->Read(m_blocks[std::size_t(anchor)].FirstKey, true,
                           m_starts[std::size_t(index)] - m_starts[std::size_t(anchor)], block.Rows, values);
        else
            m_source->Read({}, false, m_starts[std::size_t(index)], block.Rows, values);
    }
    const qsizetype wanted = qsizetype(block.Rows) * m_columns;
    values.resize(values.size() - values.size() % m_columns);
    const int read = int(values.size() / m_columns);
    if (read > 0) {
        block.FirstKey = m_source->KeyOf(values.constData());
        block.LastKey = m_source->KeyOf(values.constData() + qsizetype(read - 1) * m_columns);
    }
    // Records deleted by another user since the count leave the end short: those rows read as NULL, and an edit of
    // one is refused as a change by another user.
    values.resize(wanted);
    block.Values = std::move(values);
    block.Loaded = true;

    m_recent.push_front(index);
    while (int(m_recent.size()) > m_cachedBlocks) {
        TBlock &old = m_blocks[std::size_t(m_recent.back())];
        old.Values = QList<QVariant>();
        old.Loaded = false;
        m_recent.pop_back();
    }
}

TRecordStore::TBlock &TRecordStore::Locate(int row, int &offset) const
{
    const int index = BlockOf(row);
    TBlock &block = m_blocks[std::size_t(index)];
    if (!block.Loaded)
        Load(index);
    else
        Touch(index);
    offset = row - m_starts[std::size_t(index)];
    return block;
}

const QVariant &TRecordStore::Value(int row, int column) const
{
    int offset = 0;
    const TBlock &block = Locate(row, offset);
    return block.Values[qsizetype(offset) * m_columns + column];
}

std::vector<QVariant> TRecordStore::Row(int row) const
{
    int offset = 0;
    TBlock &block = Locate(row, offset);
    if (!block.Kept) {
        block.Kept = true;
        m_recent.remove(BlockOf(row));
    }
    const auto begin = block.Values.cbegin() + qsizetype(offset) * m_columns;
    return {begin, begin + m_columns};
}

void TRecordStore::SetRow(int row, const std::vector<QVariant> &values)
{
    m_index.clear();
    int offset = 0;
    TBlock &block = Locate(row, offset);
    if (!block.Kept) {
        block.Kept = true;
        m_recent.remove(BlockOf(row));
    }
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), std::size_t(m_columns)),
                block.Values.begin() + qsizetype(offset) * m_columns);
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
    block.Values.insert(qsizetype(row - m_starts[std::size_t(index)]) * m_columns, m_columns, QVariant());
    ++block.Rows;
    for (std::size_t i = std::size_t(index) + 1; i < m_starts.size(); ++i)
        ++m_starts[i];
    ++m_count;
    m_reshaped = true;
}

void TRecordStore::RemoveRow(int row)
{
    m_index.clear();
    int offset = 0;
    TBlock &block = Locate(row, offset);
    const int index = BlockOf(row);
    if (!block.Kept) {
        block.Kept = true;
        m_recent.remove(index);
    }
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
