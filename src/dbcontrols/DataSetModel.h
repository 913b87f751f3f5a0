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
//
// A data set of more than WindowRows records is shown through a window of that many consecutive records: row 0
// is record FirstRecord. Qt's views keep a few bytes for every row of their model even when nothing is on screen
// (80 MB for 10,000,000 rows), so the view that shows the model moves the window as it scrolls. A data set that
// fits is its own window, from record 0.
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
    // edited, "*" while it is inserted; AccessibleTextRole: the record's number (from 1).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Editable when the data set can be changed and the field is not read-only.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Makes the row current, stores the text into the field and posts. On failure OnError is raised and false
    // returned: a refused value leaves the record unchanged, a refused post leaves the data set editing the
    // record with the value (Escape in the grid cancels it).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Called by the grid when its columns were rebuilt.
    void ColumnsReset();

    // The most rows the model has at once; at least MinWindowRows. 65,536 at first.
    int WindowRows() const { return m_windowRows; }
    void SetWindowRows(int value);
    static constexpr int MinWindowRows = 256;
    // The data set's records, all of them, and whether there are more than the window holds.
    int RecordCount() const;
    bool Windowed() const { return RecordCount() > m_windowRows; }
    // The record (from 0) of row 0, and the row of a record: -1 for a record outside the window.
    int FirstRecord() const { return m_first; }
    int RowOf(int record) const;
    // Makes record first (clamped so that the window stays full) the model's row 0. The rows' identities change:
    // the views are reset, and lose their current index, selection and open editors.
    void MoveWindow(int first);

private:
    TField *FieldOf(int column) const;
    void Reset();
    void IndicatorChanged(int row);

    int ClampedFirst(int first) const;

    const TDBGridColumns &m_columns;
    QPointer<TDataSource> m_dataSource;
    int m_indicatorRecord = -1;
    int m_windowRows = 65536;
    int m_first = 0;
};
