#pragma once

#include <QString>
#include <Qt>

#include <memory>
#include <vector>

class TDBGrid;
class TField;

// The title of a grid column.
class TColumnTitle
{
public:
    explicit TColumnTitle(class TColumn &column) : m_column(column) {}
    // The text of the column's header; the field's DisplayName unless set otherwise.
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &value);

private:
    friend class TColumn;
    TColumn &m_column;
    QString m_caption;
};

// One column of a TDBGrid, showing one field of the data set. The grid makes one column per field whenever its
// data set opens or changes; a column object stays valid until then.
class TColumn
{
public:
    TColumn(TDBGrid &grid, int index, TField *field);
    TColumn(const TColumn &) = delete;
    TColumn &operator=(const TColumn &) = delete;

    // Position in the grid, from 0.
    int Index() const { return m_index; }
    // The field's name; empty for a column without a field.
    const QString &FieldName() const { return m_fieldName; }
    // The field shown, or nullptr.
    TField *Field() const { return m_field; }
    // Width in pixels; -1 for a column that is not shown. SetWidth(-1) hides the column, other values show it.
    int Width() const;
    void SetWidth(int value);
    // How values are aligned in the column: the field's alignment unless set otherwise.
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment value);
    TColumnTitle &Title() { return m_title; }
    const TColumnTitle &Title() const { return m_title; }

private:
    friend class TColumnTitle;
    void Changed();

    TDBGrid &m_grid;
    int m_index;
    TField *m_field;
    QString m_fieldName;
    Qt::Alignment m_alignment;
    TColumnTitle m_title;
};

// The columns of a TDBGrid, in display order.
class TDBGridColumns
{
public:
    int Count() const { return int(m_items.size()); }
    // Column i, from 0; i must be below Count().
    TColumn &operator[](int i) { return *m_items[std::size_t(i)]; }
    const TColumn &operator[](int i) const { return *m_items[std::size_t(i)]; }

private:
    friend class TDBGrid;
    std::vector<std::unique_ptr<TColumn>> m_items;
};
