/*
 * Shows the sample database's customers in a TMyDBGrid, through a read-only SQL data set on an
 * in-memory SQLite connection and a data source. Customising goes through ChooseColumns, a modal
 * list dialog by default. After it, the data set is reopened with a SELECT built in the chosen
 * order, and unticked columns get width -1. A button switches the data set to a generated table of
 * GeneratedRows records. The last-event label reports exports, customisations and database errors.
 */
#include "gallery/GridPage.h"

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/Progress.h"
#include "data/SampleDatabase.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The customers' columns as the grid shows them, by field name, with the city's name in place of its key.
const QList<std::pair<QString, QString>> CustomerColumns{
    {u"id"_s, u"c.id"_s},         {u"name"_s, u"c.name"_s},   {u"city"_s, u"ci.name AS city"_s},
    {u"street"_s, u"c.street"_s}, {u"phone"_s, u"c.phone"_s}, {u"balance"_s, u"c.balance"_s},
};

} // namespace

TGridPage::TGridPage(QWidget *parent)
    : QWidget(parent), m_customers(new TSqlDataSet(this)), m_source(new TDataSource(this)), m_grid(new TMyDBGrid(this)),
      m_canExport(new QCheckBox(tr("CanExport: a click on the green corner exports"), this)),
      m_canCustomize(new QCheckBox(tr("CanCustomize: Ctrl+click on the corner chooses the columns"), this)),
      m_lastEvent(new QLabel(this))
{
    // ChooseColumns is a public member, so the dialog can be replaced by any function with the
    // same signature.
    ChooseColumns = [this](QList<TColumnChoice> &columns) { return ColumnsDialog(this, columns); };

    auto *layout = new QVBoxLayout(this);
    auto *switches = new QHBoxLayout;
    switches->addWidget(m_canExport);
    switches->addWidget(m_canCustomize);
    // %L1 formats with the locale's group separators, for example 1,000,000 in English.
    auto *generated = new QPushButton(tr("Open %L1 generated records").arg(GeneratedRows), this);
    generated->setObjectName(u"OpenGenerated"_s);
    switches->addWidget(generated);
    switches->addStretch();
    layout->addLayout(switches);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_lastEvent);

    m_grid->setObjectName(u"MyDBGrid"_s);
    m_grid->SetTitle(tr("Customers"));
    m_grid->SetHint(tr("Customers of the sample database"));
    m_grid->SetShowHint(true);
    m_grid->OnCustomizeGrid = [this](QObject &, TMyDBGrid &) { CustomizeGrid(); };
    // The handler only reports the record count, then hands the export to the grid's own
    // DataExport.
    m_grid->OnDataExport = [this](QObject &sender, TMyDBGrid &grid) {
        m_lastEvent->setText(tr("OnDataExport: %1 records").arg(m_customers->RecordCount()));
        m_grid->DataExport(sender, grid);
    };
    connect(generated, &QPushButton::clicked, this, &TGridPage::OpenGenerated);
    connect(m_canExport, &QCheckBox::toggled, this, [this](bool on) {
        m_grid->SetCanExport(on);
        m_grid->update(); // the marker follows at the next painting
    });
    connect(m_canCustomize, &QCheckBox::toggled, this, [this](bool on) {
        m_grid->SetCanCustomize(on);
        m_grid->update();
    });
    // The boxes are checked after the connects, so the toggled handlers run and the grid starts
    // with both flags on.
    m_canExport->setChecked(true);
    m_canCustomize->setChecked(true);

    m_source->SetDataSet(m_customers);
    m_grid->SetDataSource(m_source);
    try {
        // If the connection cannot be made, m_connection stays null, and OpenGenerated checks for
        // that.
        m_connection = std::make_unique<TConnection>(u"sqlite::memory:"_s);
        CreateSampleDatabase(*m_connection);
        m_customers->SetConnection(*m_connection);
        m_customers->SetReadOnly(true);
        // The first opening uses the columns in the order CustomerColumns lists them.
        QStringList order;
        for (const auto &column : CustomerColumns)
            order << column.first;
        OpenCustomers(order);
    } catch (const EDatabaseError &error) {
        m_lastEvent->setText(tr("The sample database could not be opened: %1").arg(error.Message()));
    }
}

TGridPage::~TGridPage() = default;

QString TGridPage::LastEvent() const
{
    return m_lastEvent->text();
}

void TGridPage::OpenCustomers(const QStringList &order)
{
    // Each name picks its SQL expression from CustomerColumns, and a name with no entry adds
    // nothing. For example, order {"name", "id"} gives "SELECT c.name, c.id FROM ...".
    QStringList select;
    for (const QString &name : order) {
        for (const auto &column : CustomerColumns) {
            if (column.first == name)
                select << column.second;
        }
    }
    // The data set is closed, given the new SQL and reopened, so its fields come out in the new
    // order.
    m_customers->Close();
    // ORDER BY keeps the records in id order whatever the column order. The LEFT JOIN keeps
    // customers whose city has no match.
    m_customers->SetSql(u"SELECT %1 FROM customers c LEFT JOIN cities ci ON ci.id = c.city_id ORDER BY c.id"_s.arg(
        select.join(u", "_s)));
    m_customers->Open();
}

void TGridPage::OpenGenerated()
{
    // With no database there is nothing to generate into.
    if (!m_connection)
        return;
    // Both catch branches fall through to the restore below, so the wait cursor is also removed
    // after a database error or a cancel.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        CreateGeneratedTable(*m_connection, GeneratedRows);
        m_customers->Close();
        m_customers->SetTableName(u"generated"_s);
        m_customers->Open();
        // The grid shows the first records at once; the count follows from the background, and is shown when it
        // lands rather than waited for here.
        m_lastEvent->setText(tr("Generated: opened with %L1 records so far").arg(m_customers->KnownRecordCount()));
        // Because the connection is single-shot, the label is updated by the first RecordsAppended
        // only. Each press of the button adds its own one-time connection.
        connect(
            m_customers, &TDataSet::RecordsAppended, this,
            [this] { m_lastEvent->setText(tr("Generated: %L1 records").arg(m_customers->KnownRecordCount())); },
            Qt::SingleShotConnection);
    } catch (const EDatabaseError &error) {
        m_lastEvent->setText(tr("Generated: %1").arg(error.Message()));
    } catch (const EAbort &) {
        // EAbort is reported as the record counting being cancelled.
        m_lastEvent->setText(tr("Generated: counting cancelled"));
    }
    QGuiApplication::restoreOverrideCursor();
}

void TGridPage::CustomizeGrid()
{
    QList<TColumnChoice> columns;
    // A non-negative width counts as shown, because hidden columns carry the width -1 set further
    // down.
    for (int i = 0; i < m_grid->FieldCount(); ++i)
        columns.append({m_grid->Columns()[i].FieldName(), m_grid->Columns()[i].Width() >= 0});
    // With no fields, or when the dialog is cancelled, the grid and the data set stay as they
    // were.
    if (columns.isEmpty() || !ChooseColumns(columns))
        return;
    // The current id is taken before reopening, because reopening moves the cursor. Order holds
    // every column, ticked or not, so id stays in the select and Locate can find it again.
    const QVariant id = m_customers->FieldByName(u"id"_s).Value();
    QStringList order;
    QStringList shown;
    for (const TColumnChoice &column : columns) {
        order << column.FieldName;
        if (column.Shown)
            shown << column.FieldName;
    }
    try {
        OpenCustomers(order);
        m_customers->Locate(u"id"_s, id);
    } catch (const EDatabaseError &error) {
        m_lastEvent->setText(tr("OnCustomizeGrid: %1").arg(error.Message()));
        return;
    }
    // Reopening creates the columns afresh, so the hidden ones must be marked again. For example,
    // ticking only name and city gives id, street, phone and balance the width -1.
    for (int i = 0; i < m_grid->FieldCount(); ++i) {
        if (!shown.contains(m_grid->Columns()[i].FieldName()))
            m_grid->Columns()[i].SetWidth(-1);
    }
    m_lastEvent->setText(tr("OnCustomizeGrid: %1").arg(shown.join(u", "_s)));
}

// Offers the columns as a checkable list that can be reordered by drag and drop or with Up and
// Down. On OK, columns is rewritten in the list's order with the ticks read back. On Cancel,
// columns is left untouched.
bool TGridPage::ColumnsDialog(QWidget *parent, QList<TColumnChoice> &columns)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Grid columns"));
    auto *list = new QListWidget(&dialog);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    for (const TColumnChoice &column : columns) {
        auto *item = new QListWidgetItem(column.FieldName, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(column.Shown ? Qt::Checked : Qt::Unchecked);
    }
    // The first row starts current, so Up and Down act at once.
    list->setCurrentRow(0);
    auto *up = new QPushButton(tr("Up"), &dialog);
    auto *down = new QPushButton(tr("Down"), &dialog);
    const auto move = [list](int by) {
        const int row = list->currentRow();
        // Moves past either end are ignored: Up on row 0 asks for -1, and Down on the last row
        // asks for count.
        if (row < 0 || row + by < 0 || row + by >= list->count())
            return;
        // Taking the item out and inserting it at row+by swaps it with its neighbour. For example,
        // row 2 moved down lands at 3, after the item that was there.
        QListWidgetItem *item = list->takeItem(row);
        list->insertItem(row + by, item);
        list->setCurrentRow(row + by);
    };
    connect(up, &QPushButton::clicked, &dialog, [move] { move(-1); });
    connect(down, &QPushButton::clicked, &dialog, [move] { move(1); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto *moves = new QVBoxLayout;
    moves->addWidget(up);
    moves->addWidget(down);
    moves->addStretch();
    auto *body = new QHBoxLayout;
    body->addWidget(list);
    body->addLayout(moves);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Tick the columns to show; move them into the order wanted."), &dialog));
    layout->addLayout(body);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    columns.clear();
    for (int i = 0; i < list->count(); ++i)
        columns.append({list->item(i)->text(), list->item(i)->checkState() == Qt::Checked});
    return true;
}
