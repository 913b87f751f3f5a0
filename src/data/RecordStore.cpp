#include "data/RecordStore.h"

#include <algorithm>

void TRecordStore::Reset(int columns, QList<QVariant> &&values)
{
    m_index.clear();
    m_columns = columns;
    m_values = std::move(values);
    if (m_columns > 0)
        m_values.resize(m_values.size() - m_values.size() % m_columns); // never a partial last row
    else
        m_values.clear();
}

void TRecordStore::Clear()
{
    m_index.clear();
    m_columns = 0;
    m_values = {};
}

std::vector<QVariant> TRecordStore::Row(int row) const
{
    const auto begin = m_values.begin() + Index(row, 0);
    return {begin, begin + m_columns};
}

void TRecordStore::SetRow(int row, const std::vector<QVariant> &values)
{
    m_index.clear();
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), std::size_t(m_columns)),
                m_values.begin() + Index(row, 0));
}

void TRecordStore::InsertRow(int row)
{
    m_index.clear();
    m_values.insert(Index(row, 0), m_columns, QVariant());
}

void TRecordStore::RemoveRow(int row)
{
    m_index.clear();
    m_values.remove(Index(row, 0), m_columns);
}

int TRecordStore::IndexedRow(int column, const QString &key) const
{
    auto found = m_index.find(column);
    if (found == m_index.end()) {
        QHash<QString, int> rows;
        const int count = Count();
        rows.reserve(count);
        for (int row = 0; row < count; ++row) {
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
