#include "dbcontrols/DataSetModel.h"

#include "dbcontrols/DBGridColumn.h"

#include "data/DataError.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Progress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TDataSetModel::TDataSetModel(const TDBGridColumns &columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(columns)
{
}

void TDataSetModel::SetDataSource(TDataSource *value)
{
    if (m_dataSource == value)
        return;
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    m_dataSource = value;
    if (value) {
        // The data set has already changed when it tells; the begin/end pairs only let the views adjust. A
        // window's rows all change meaning when a record comes or goes before them: the views are reset.
        connect(value, &TDataSource::RecordInserted, this, [this](int row) {
            if (RecordCount() > m_windowRows) {
                Reset();
                return;
            }
            beginInsertRows({}, row, row);
            endInsertRows();
        });
        connect(value, &TDataSource::RecordRemoved, this, [this](int row) {
            if (RecordCount() + 1 > m_windowRows) {
                Reset();
                return;
            }
            beginRemoveRows({}, row, row);
            endRemoveRows();
        });
        // A large table's count arrived after the first records were shown: the rest of its records appear, as
        // rows while they fit the window, else through a window (and a scroll bar) over all of them.
        connect(value, &TDataSource::RecordsAppended, this, [this](int first, int last) {
            if (RecordCount() > m_windowRows || m_first != 0) {
                Reset();
                return;
            }
            beginInsertRows({}, first, last);
            endInsertRows();
        });
        connect(value, &TDataSource::RecordUpdated, this, [this](int record) {
            const int row = RowOf(record);
            if (row >= 0 && columnCount() > 0)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
        const auto indicator = [this] {
            const int record = m_dataSource && m_dataSource->DataSet() ? m_dataSource->DataSet()->RecNo() - 1 : -1;
            const int old = m_indicatorRecord;
            m_indicatorRecord = record;
            if (RowOf(old) >= 0 && old != record)
                IndicatorChanged(RowOf(old));
            if (RowOf(record) >= 0)
                IndicatorChanged(RowOf(record));
        };
        connect(value, &TDataSource::RecordMoved, this, indicator);
        connect(value, &TDataSource::StateChanged, this, indicator);
    }
    Reset();
}

void TDataSetModel::IndicatorChanged(int row)
{
    if (OnIndicatorChanged)
        OnIndicatorChanged(row);
    else
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

void TDataSetModel::Reset()
{
    beginResetModel();
    m_indicatorRecord = m_dataSource && m_dataSource->DataSet() ? m_dataSource->DataSet()->RecNo() - 1 : -1;
    m_first = ClampedFirst(m_first);
    endResetModel();
}

int TDataSetModel::RecordCount() const
{
    const TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    return dataSet ? dataSet->KnownRecordCount() : 0; // never waits for a count: RecordsAppended follows
}

int TDataSetModel::ClampedFirst(int first) const
{
    return std::clamp(first, 0, std::max(0, RecordCount() - m_windowRows));
}

int TDataSetModel::RowOf(int record) const
{
    const int row = record - m_first;
    return record >= 0 && row >= 0 && row < rowCount() ? row : -1;
}

void TDataSetModel::SetWindowRows(int value)
{
    value = std::max(value, MinWindowRows);
    if (value == m_windowRows)
        return;
    m_windowRows = value;
    Reset();
}

void TDataSetModel::MoveWindow(int first)
{
    first = ClampedFirst(first);
    if (first == m_first)
        return;
    beginResetModel();
    m_first = first;
    endResetModel();
}

void TDataSetModel::ColumnsReset()
{
    Reset();
}

TField *TDataSetModel::FieldOf(int column) const
{
    if (column < 0 || column >= m_columns.Count())
        return nullptr;
    return m_columns[column].Field();
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return std::clamp(RecordCount() - m_first, 0, m_windowRows);
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.Count();
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TField *field = FieldOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Records are read as they come into view; a read the database refuses shows nothing here, where no
        // exception may pass, and is raised to the program by its next call on the data set.
        try {
            return field ? field->TextAt(m_first + index.row()) : QString();
        } catch (const EDatabaseError &) {
            return QString();
        } catch (const EAbort &) {
            return QString();
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns[index.column()].Alignment());
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // What a screen reader calls a row: its record's number, not the indicator glyph nor the window's row.
    if (role == Qt::AccessibleTextRole && orientation == Qt::Vertical)
        return section >= 0 && section < rowCount() ? QString::number(m_first + section + 1) : QString();
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.Count() ? m_columns[section].Title().Caption() : QString();
    if (m_first + section != m_indicatorRecord || !m_dataSource || !m_dataSource->DataSet())
        return QString();
    switch (m_dataSource->DataSet()->State()) {
    case TDataSetState::dsEdit:
        return u"✎"_s;
    case TDataSetState::dsInsert:
        return u"*"_s;
    default:
        return u"▶"_s;
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const TField *field = FieldOf(index.column());
    if (field && field->DataSet().CanModify() && (!field->ReadOnly() || field->FieldKind() == TFieldKind::fkLookup))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *field = FieldOf(index.column());
    if (role != Qt::EditRole || !field)
        return false;
    TDataSet &dataSet = field->DataSet();
    const QString text = value.toString();
    const int record = m_first + index.row();
    if (text == field->TextAt(record))
        return true; // an editor closed without a change: nothing to post
    try {
        if (dataSet.RecNo() != record + 1)
            dataSet.SetRecNo(record + 1);
        dataSet.Edit();
        try {
            field->SetAsString(text);
        } catch (const EDatabaseError &) {
            if (!dataSet.Modified())
                dataSet.Cancel(); // the refused value changed nothing: do not leave the record in the edit state
            throw;
        }
        dataSet.Post();
        return true;
    } catch (const EDatabaseError &error) {
        if (OnError)
            OnError(error.Message());
        return false;
    } catch (const EAbort &) {
        return false; // the user cancelled reaching the record: nothing was changed
    }
}
