#include "data/RecordStore.h"

#include <algorithm>

void TRecordStore::Reset(int columns, QList<QVariant> &&values)
{
    m_columns = columns;
    m_values = std::move(values);
    if (m_columns > 0)
        m_values.resize(m_values.size() - m_values.size() % m_columns); // never a partial last row
    else
        m_values.clear();
}

void TRecordStore::Clear()
{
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
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), std::size_t(m_columns)),
                m_values.begin() + Index(row, 0));
}

void TRecordStore::InsertRow(int row)
{
    m_values.insert(Index(row, 0), m_columns, QVariant());
}

void TRecordStore::RemoveRow(int row)
{
    m_values.remove(Index(row, 0), m_columns);
}
