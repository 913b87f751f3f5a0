#pragma once

#include "data/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>

class TDBGridColumns;
class TField;

// A table model over the data set of a data source: one row per record, one column per grid column. It reads the
// data set's values when the view asks and keeps no copy and no object per row or cell, so a view scrolls over
// any number of records at the cost of the rows on screen. Edits post through the data set.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // columns gives the fields, titles and alignments; it must outlive the model.
    TDataSetModel(const TDBGridColumns &columns, QObject *parent = nullptr);

    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *value);

    // Raised with the message when a cell edit is refused (a value the field cannot hold, a refused post).
    std::function<void(const QString &message)> OnError;
    // Raised for each row whose record indicator changed (the current record moved, or its state changed), so that
    // the view repaints that row's header. Unassigned, the model tells its views with headerDataChanged, which Qt's
    // views answer with a layout of the whole view: too dear for every step of a walk over the records.
    std::function<void(int row)> OnIndicatorChanged;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // DisplayRole and EditRole: the field's text in the user's locale; TextAlignmentRole: the column's alignment.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Horizontal: the column title. Vertical: the record indicator, "▶" on the current record, "✎" while it is
    // edited, "*" while it is inserted.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Editable when the data set can be changed and the field is not read-only.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Makes the row current, stores the text into the field and posts. On failure OnError is raised and false
    // returned: a refused value leaves the record unchanged, a refused post leaves the data set editing the
    // record with the value (Escape in the grid cancels it).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Called by the grid when its columns were rebuilt.
    void ColumnsReset();

private:
    TField *FieldOf(int column) const;
    void Reset();
    void IndicatorChanged(int row);

    const TDBGridColumns &m_columns;
    QPointer<TDataSource> m_dataSource;
    int m_indicatorRow = -1;
};
