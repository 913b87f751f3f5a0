// The grid's window over a data set of more records than its view holds: the vertical scroll bar counts records,
// and the model's window of rows moves under the view as the grid scrolls or the current record moves away.
#include "dbcontrols/DBGrid.h"

#include "dbcontrols/DataSetModel.h"

#include "data/DataSet.h"

#include <QHeaderView>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

int TDBGrid::WindowRows() const
{
    return m_model->WindowRows();
}

void TDBGrid::SetWindowRows(int value)
{
    CommitEditor();
    m_model->SetWindowRows(value);
    FollowDataSet();
}

int TDBGrid::FirstWindowRecord() const
{
    return m_model->FirstRecord();
}

void TDBGrid::updateGeometries()
{
    if (!m_model->Windowed()) {
        QTableView::updateGeometries();
        m_top = verticalScrollBar()->value();
        return;
    }
    // Qt's view sets the bar in the window's rows; it then spans every record, with the rows a page holds as Qt
    // worked them out.
    // Qt's layout may lay the view out again from within (the headers' geometry changes): the flag is restored,
    // not cleared, or the outer layout's clamped value would be taken for a move of the bar.
    {
        const QScopedValueRollback syncing(m_syncing, true);
        QTableView::updateGeometries();
    }
    SpanRecords();
    ShowTop(m_top);
}

void TDBGrid::SpanRecords()
{
    QScrollBar *bar = verticalScrollBar();
    const QScopedValueRollback syncing(m_syncing, true);
    bar->setRange(0, std::max(0, m_model->RecordCount() - bar->pageStep()));
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    if (!m_model->Windowed()) {
        QTableView::scrollContentsBy(dx, dy);
        m_top = verticalScrollBar()->value();
        return;
    }
    if (dx != 0)
        QTableView::scrollContentsBy(dx, 0);
    if (dy != 0 && !m_syncing)
        ShowTop(verticalScrollBar()->value());
}

void TDBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (m_keepTop)
        return;
    if (!m_model->Windowed() || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // Qt's view works out the top row in the window's rows: the bar holds them while it does.
    QScrollBar *bar = verticalScrollBar();
    const int first = m_model->FirstRecord();
    int top = 0;
    {
        const QScopedValueRollback syncing(m_syncing, true);
        bar->setValue(m_top - first);
        QTableView::scrollTo(index, hint);
        top = first + bar->value();
    }
    ShowTop(top);
}

QModelIndex TDBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Scrolled so far that the current record left the window, the grid has no current row, and Qt's view would
    // start from its first row: the keys move from the current record, as in a grid without a window.
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (m_model->Windowed() && !currentIndex().isValid() && dataSet && dataSet->RecNo() > 0)
        ShowRecord(dataSet->RecNo() - 1);
    const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
    // Qt's view goes to the first or last row it has: with a window, the first or last record is meant.
    const bool toEnd = (cursorAction == MoveHome || cursorAction == MoveEnd) && modifiers & Qt::ControlModifier;
    if (!toEnd || !m_model->Windowed() || !moved.isValid())
        return moved;
    const int record = cursorAction == MoveHome ? 0 : m_model->RecordCount() - 1;
    const int column = moved.column();
    ShowRecord(record);
    return m_model->index(m_model->RowOf(record), column);
}

void TDBGrid::ShowRecord(int record)
{
    const int page = std::max(1, verticalScrollBar()->pageStep());
    int top = m_top;
    if (record < top)
        top = record;
    else if (record >= top + page)
        top = record - page + 1;
    ShowTop(top);
}

void TDBGrid::ShowTop(int top)
{
    QScrollBar *bar = verticalScrollBar();
    const int count = m_model->RecordCount();
    const int page = std::max(1, bar->pageStep());
    m_top = std::clamp(top, 0, std::max(0, count - page));
    // The window keeps two pages on either side of the screen where the data set has them, so that the keys that
    // move by a row or a page, which Qt's view answers within its rows, always find the row they go to.
    const int margin = 2 * page + 1;
    const int first = m_model->FirstRecord();
    const int end = first + m_model->rowCount();
    if ((m_top - margin < first && first > 0) || (m_top + page + margin > end && end < count)) {
        CommitEditor();
        m_model->MoveWindow(m_top + page / 2 - m_model->WindowRows() / 2);
    }
    {
        const QScopedValueRollback syncing(m_syncing, true);
        bar->setValue(m_top);
    }
    // At the bar's end the last record sits on the bottom edge, as Qt's view places it.
    if (m_top > 0 && m_top == bar->maximum() && m_model->FirstRecord() + m_model->rowCount() == count)
        verticalHeader()->setOffsetToLastSection();
    else
        verticalHeader()->setOffsetToSectionPosition(m_top - m_model->FirstRecord());
    viewport()->update();
}

void TDBGrid::SelectCurrentRow()
{
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    const int row = dataSet ? m_model->RowOf(dataSet->RecNo() - 1) : -1;
    if (row < 0 || m_model->columnCount() == 0)
        return;
    m_following = true;
    m_keepTop = true;
    selectionModel()->setCurrentIndex(m_model->index(row, std::clamp(m_column, 0, m_model->columnCount() - 1)),
                                      QItemSelectionModel::ClearAndSelect);
    m_keepTop = false;
    m_following = false;
}

void TDBGrid::CommitEditor()
{
    // A move of the window resets the view, which would drop an open editor with what was typed in it.
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}
