#pragma once

#include "data/DataSource.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class TConnection;
class TMyDBLookupComboBox;
class TSqlDataSet;

// The gallery page of the lookup combo: a customer form on the sample database (built in memory at start), where
// the customer's city is chosen twice: through the data field city_id with the cities as list source, and through
// the lookup field "city". Each combo has a CharFilter chooser and a line with its last OnInvalidValue. The record
// is edited, not posted, until Post is pressed.
class TLookupPage : public QWidget
{
    Q_OBJECT

public:
    explicit TLookupPage(QWidget *parent = nullptr);
    ~TLookupPage() override;

private:
    void Build();
    QWidget *AddCombo(const QString &name, const QString &caption);
    void ShowRecord();

    std::unique_ptr<TConnection> m_connection;
    std::unique_ptr<TSqlDataSet> m_cities;
    std::unique_ptr<TSqlDataSet> m_customers;
    TDataSource m_citySource;
    TDataSource m_customerSource;
    QWidget *m_form = nullptr; // every control bound to the data: destroyed before the data it shows
    QLabel *m_record = nullptr;
};
