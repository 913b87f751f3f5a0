#pragma once

#include "data/DataSet.h"

#include <QObject>
#include <QPointer>

// The link between a data set and the controls that show it. A control holds a data source, never the data set,
// so the data set can be replaced or destroyed under it: the data source then announces DataSetChanged and
// forwards the new data set's notifications. The data set is not owned.
class TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(QObject *parent = nullptr);
    explicit TDataSource(TDataSet *dataSet, QObject *parent = nullptr);

    // The data set followed, or nullptr (also once it has been destroyed).
    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *value);
    // True when there is a data set and it is open.
    bool Active() const;

Q_SIGNALS:
    // Another data set, or none, is followed: everything shown must be read again.
    void DataSetChanged();
    // The followed data set's own notifications, forwarded (see TDataSet).
    void LayoutChanged();
    void StateChanged();
    void RecordMoved();
    void RecordInserted(int row);
    void RecordRemoved(int row);
    void RecordUpdated(int row);
    void FieldChanged(TField *field);
    void RecordsAppended(int first, int last);

private:
    QPointer<TDataSet> m_dataSet;
};
