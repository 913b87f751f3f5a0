/*
 * Gives each grid column its alignment and title, held in the column, and its width, held by the
 * grid. Width -1 stands for a hidden column. Changes to the alignment or the caption are reported
 * to the grid through Changed.
 */
#include "dbcontrols/DBGridColumn.h"

#include "dbcontrols/DBGrid.h"

#include "data/Field.h"

void TColumnTitle::SetCaption(const QString &value)
{
    m_caption = value;
    m_column.Changed();
}

TColumn::TColumn(TDBGrid &grid, int index, TField *field)
    : m_grid(grid), m_index(index), m_field(field), m_fieldName(field ? field->FieldName() : QString()),
      m_alignment(field ? field->Alignment() : Qt::AlignLeft | Qt::AlignVCenter), m_title(*this)
{
    if (field)
        m_title.m_caption = field->DisplayName();
}

int TColumn::Width() const
{
    return m_grid.isColumnHidden(m_index) ? -1 : m_grid.columnWidth(m_index);
}

void TColumn::SetWidth(int value)
{
    // The column is shown or hidden first. A negative value only hides the column and leaves its
    // last width alone, so showing it again brings back that width.
    m_grid.setColumnHidden(m_index, value < 0);
    if (value >= 0)
        m_grid.setColumnWidth(m_index, value);
}

void TColumn::SetAlignment(Qt::Alignment value)
{
    m_alignment = value;
    Changed();
}

void TColumn::Changed()
{
    m_grid.ColumnChanged(*this);
}
