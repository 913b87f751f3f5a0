/*
 * Makes a data source follow at most one data set: SetDataSet drops the old data set's
 * connections, forwards each notification of the new one through the source's own signals, and
 * announces DataSetChanged, as it also does when the followed data set is destroyed.
 */
#include "data/DataSource.h"

#include "data/DataSet.h"

TDataSource::TDataSource(QObject *parent) : QObject(parent) {}

TDataSource::TDataSource(TDataSet *dataSet, QObject *parent) : QObject(parent)
{
    SetDataSet(dataSet);
}

bool TDataSource::Active() const
{
    return m_dataSet && m_dataSet->Active();
}

void TDataSource::SetDataSet(TDataSet *value)
{
    // Setting the same data set again returns early, so no connection is made twice and
    // DataSetChanged is not emitted.
    if (m_dataSet == value)
        return;
    // Removes every connection from the old data set to this source, the destroyed handler
    // included, so it can no longer clear the new pointer.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = value;
    if (value) {
        connect(value, &TDataSet::LayoutChanged, this, &TDataSource::LayoutChanged);
        connect(value, &TDataSet::StateChanged, this, &TDataSource::StateChanged);
        connect(value, &TDataSet::RecordMoved, this, &TDataSource::RecordMoved);
        connect(value, &TDataSet::RecordInserted, this, &TDataSource::RecordInserted);
        connect(value, &TDataSet::RecordRemoved, this, &TDataSource::RecordRemoved);
        connect(value, &TDataSet::RecordUpdated, this, &TDataSource::RecordUpdated);
        connect(value, &TDataSet::FieldChanged, this, &TDataSource::FieldChanged);
        connect(value, &TDataSet::RecordsAppended, this, &TDataSource::RecordsAppended);
        connect(value, &QObject::destroyed, this, [this] {
            m_dataSet = nullptr;
            Q_EMIT DataSetChanged();
        });
    }
    Q_EMIT DataSetChanged();
}
