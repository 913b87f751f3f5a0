/*
 * Uses the tocsinet headers as a program outside the library would include them, and checks a few
 * behaviours: caps filtering of a title, decimal validation of a TMyEdit under a comma separator,
 * the properties a designer form sets on its controls, and a data-aware grid over the in-memory
 * sample database. Any mismatch prints to stderr and returns 1; success prints the title and
 * returns 0.
 */
#include "ui_ControlsForm.h"

#include <tocsinet/controls/MyComboBox.h>
#include <tocsinet/controls/MyEdit.h>
#include <tocsinet/controls/StrCaps.h>
#include <tocsinet/platform/FormatSettings.h>
#include <tocsinet/data/Connection.h>
#include <tocsinet/data/SampleDatabase.h>
#include <tocsinet/data/SqlDataSet.h>
#include <tocsinet/dbcontrols/DBGrid.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Set before the edit exists, so that "1,5" below reads as one and a half.
    formatSettings().DecimalSeparator = u',';

    const QString title = TStringCaps().Filter(QStringLiteral("casa dell'arte"), CharFilterType::chFirstCapCong);
    TMyEdit edit;
    edit.SetCharFilter(CharFilterType::chDecimal);
    edit.SetMinValue(0.5);
    edit.setText(QStringLiteral("1,5"));

    // "1,5" is valid only because the comma is the decimal separator and 1.5 is above the minimum
    // of 0.5.
    if (title != QStringLiteral("Casa dell'Arte") || !edit.ValidData()) {
        std::fprintf(stderr, "unexpected: \"%s\", valid %d\n", qPrintable(title), int(edit.ValidData()));
        return 1;
    }

    QWidget form;
    Ui::TControlsForm ui;
    ui.setupUi(&form);
    // ValidData is expected to be false for this text, which shows that the form's validation
    // settings took effect.
    ui.CityCombo->setEditText(QStringLiteral("Torino"));
    if (ui.DaysEdit->CharFilter() != CharFilterType::chNumber || !ui.CityCombo->Required() ||
        ui.CityCombo->ValidData()) {
        std::fprintf(stderr, "the form's controls lack their properties\n");
        return 1;
    }

    // The data-aware grid over the sample database in memory.
    TConnection connection(QStringLiteral("sqlite::memory:"));
    CreateSampleDatabase(connection);
    TSqlDataSet customers(connection);
    customers.SetTableName(QStringLiteral("customers"));
    customers.Open();
    TDataSource source(&customers);
    TDBGrid grid;
    grid.SetDataSource(&source);
    // Six columns are expected from the customers table, and every sample customer as a record.
    if (grid.FieldCount() != 6 || customers.RecordCount() != SampleCustomerCount) {
        std::fprintf(stderr, "unexpected grid: %d columns, %d records\n", grid.FieldCount(), customers.RecordCount());
        return 1;
    }
    std::printf("%s\n", qPrintable(title));
    return 0;
}
