#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class TConnection;
class TDataSource;
class TMyDBGrid;
class TSqlDataSet;

// The gallery page of the data grid: the customers of the sample database (in memory) in a TMyDBGrid, with the
// CanExport and CanCustomize switches, an OnCustomizeGrid handler that shows, hides and reorders the columns, and a
// button that fills the grid with a generated table of GeneratedRows records, read as the grid scrolls.
class TGridPage : public QWidget
{
    Q_OBJECT

public:
    // One column as the customise dialog offers it.
    struct TColumnChoice
    {
        QString FieldName;
        bool Shown = true;
    };

    explicit TGridPage(QWidget *parent = nullptr);
    ~TGridPage() override;

    TMyDBGrid &Grid() const { return *m_grid; }
    // The text of the last-event line.
    QString LastEvent() const;

    // Lets the user reorder the columns and tick those shown; false when cancelled. A modal dialog at first.
    std::function<bool(QList<TColumnChoice> &columns)> ChooseColumns;

    // The grid's OnCustomizeGrid handler: asks ChooseColumns, then reopens the customers in the chosen order and
    // hides the columns left unticked. The current customer stays current.
    void CustomizeGrid();
    // Generates the table of GeneratedRows records (replacing it) and shows it in the grid.
    void OpenGenerated();
    // The records OpenGenerated makes; a million by default, the size of a real table.
    int GeneratedRows = 1000000;

private:
    void OpenCustomers(const QStringList &order);
    static bool ColumnsDialog(QWidget *parent, QList<TColumnChoice> &columns);

    std::unique_ptr<TConnection> m_connection;
    TSqlDataSet *m_customers;
    TDataSource *m_source;
    TMyDBGrid *m_grid;
    QCheckBox *m_canExport;
    QCheckBox *m_canCustomize;
    QLabel *m_lastEvent;
};
