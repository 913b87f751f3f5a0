/*
 * Builds a customer form on an in-memory sample database with two lookup combos bound to the
 * customers. One combo works through city_id with the cities as list source, the other through a
 * lookup field "city" defined on the customers data set. Everything is created in Build; if that
 * throws a database error, the page shows the message instead of the form. Prior, Next, Post and
 * Cancel act on the customers, report database errors as a notice and refresh the record line.
 * That line also follows the customer source's state and record signals.
 */
#include "gallery/LookupPage.h"

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/SampleDatabase.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBLookupComboBox.h"
#include "gallery/GalleryPage.h"
#include "platform/Notice.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TLookupPage::TLookupPage(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    // A failure in the database steps of Build comes before m_form is created, so m_form stays
    // null and only the failure label is added.
    try {
        Build();
        layout->addWidget(m_form);
    } catch (const EDatabaseError &error) {
        // The page stays usable as a report of what went wrong; the other pages do not need a database.
        auto *failure = new QLabel(tr("The sample database could not be built: %1").arg(error.Message()), this);
        failure->setWordWrap(true);
        layout->addWidget(failure);
    }
    layout->addStretch();
}

TLookupPage::~TLookupPage()
{
    // Deleting the form in the body runs before the members are destroyed, and QWidget would
    // delete its children only after them. So the bound combos go before the data sets and sources
    // they use. If Build failed, m_form is null and delete does nothing.
    delete m_form;
}

void TLookupPage::Build()
{
    m_connection = std::make_unique<TConnection>(u"sqlite::memory:"_s);
    CreateSampleDatabase(*m_connection);
    // The cities are opened before the customers, so the lookup field's source data set is already
    // open when the customers open.
    m_cities = std::make_unique<TSqlDataSet>(*m_connection);
    m_cities->SetTableName(u"cities"_s);
    m_cities->Open();
    m_customers = std::make_unique<TSqlDataSet>(*m_connection);
    m_customers->SetTableName(u"customers"_s);
    // As the arguments read, the lookup field matches customers.city_id to cities.id and takes
    // cities.name.
    m_customers->AddLookupField(u"city"_s, *m_cities, u"city_id"_s, u"id"_s, u"name"_s);
    m_customers->Open();
    m_citySource.SetDataSet(m_cities.get());
    m_customerSource.SetDataSet(m_customers.get());

    m_form = new QWidget(this);
    auto *form = new QFormLayout(m_form);
    m_record = new QLabel(m_form);
    m_record->setObjectName(u"Record"_s);
    form->addRow(tr("Customer"), m_record);

    form->addRow(tr("City (data field city_id, list source cities)"), AddCombo(u"CityId"_s, tr("data field")));
    form->addRow(tr("City (lookup field city)"), AddCombo(u"CityLookup"_s, tr("lookup field")));
    // AddCombo names each combo after its row name plus "Combo", which is how the two combos are
    // found here.
    auto *byId = m_form->findChild<TMyDBLookupComboBox *>(u"CityIdCombo"_s);
    byId->SetDataField(u"city_id"_s);
    byId->SetListSource(&m_citySource);
    byId->SetListField(u"name;province"_s);
    byId->SetKeyField(u"id"_s);
    m_form->findChild<TMyDBLookupComboBox *>(u"CityLookupCombo"_s)->SetDataField(u"city"_s);

    auto *buttons = new QHBoxLayout;
    // The lambda takes buttons and m_form by reference and is used only inside Build. Each click
    // runs its action, turns a database error into an error notice, and then always refreshes the
    // record line, so the line is current even after a failed Post.
    const auto button = [&](const QString &text, auto action) {
        auto *b = new QPushButton(text, m_form);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, action] {
            try {
                action();
            } catch (const EDatabaseError &error) {
                userNotice().Error(this, error.Message());
            }
            ShowRecord();
        });
    };
    button(tr("Prior"), [this] { m_customers->Prior(); });
    button(tr("Next"), [this] { m_customers->Next(); });
    button(tr("Post"), [this] { m_customers->Post(); });
    button(tr("Cancel"), [this] { m_customers->Cancel(); });
    form->addRow(buttons);
    // The line is refreshed on state changes and record updates, so an edit made through a combo
    // shows at once.
    connect(&m_customerSource, &TDataSource::StateChanged, this, &TLookupPage::ShowRecord);
    connect(&m_customerSource, &TDataSource::RecordUpdated, this, &TLookupPage::ShowRecord);
    ShowRecord();
}

QWidget *TLookupPage::AddCombo(const QString &name, const QString &caption)
{
    auto *row = new QWidget(m_form);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *combo = new TMyDBLookupComboBox(row);
    combo->setObjectName(name + u"Combo"_s);
    // A minimum width keeps the city names readable next to the filter chooser and the
    // OnInvalidValue line.
    combo->setMinimumWidth(220);
    combo->SetDataSource(&m_customerSource);
    auto *filter = new QComboBox(row);
    filter->setObjectName(name + u"Filter"_s);
    // The chooser is filled before its signal is connected, so filling it does not set the combo's
    // filter. The filter changes only when the user picks a kind.
    for (const CharFilterType kind : TGalleryPage::Kinds())
        filter->addItem(TGalleryPage::KindName(kind), QVariant::fromValue(kind));
    connect(filter, &QComboBox::currentIndexChanged, combo,
            [combo, filter] { combo->SetCharFilter(filter->currentData().value<CharFilterType>()); });
    auto *invalid = new QLabel(tr("OnInvalidValue: none yet"), row);
    invalid->setObjectName(name + u"Invalid"_s);
    // The caption tells the two combos apart on their lines, for example "OnInvalidValue (lookup
    // field): ...".
    combo->OnInvalidValue = [invalid, caption](TMyDBLookupComboBox &, QString text) {
        invalid->setText(tr("OnInvalidValue (%1): \"%2\"").arg(caption, text));
    };
    layout->addWidget(combo);
    layout->addWidget(filter);
    layout->addWidget(invalid, 1);
    return row;
}

void TLookupPage::ShowRecord()
{
    // The names follow the state's integer values 0 to 3, and any value from 4 up shows "?". For
    // example, state 2 gives a line such as "3 of 10: <name> (edit)".
    static const char *const states[] = {"inactive", "browse", "edit", "insert"};
    const int state = int(m_customers->State());
    m_record->setText(
        tr("%1 of %2: %3 (%4)")
            .arg(m_customers->RecNo())
            .arg(m_customers->RecordCount())
            .arg(m_customers->FieldByName(u"name"_s).AsString(), QString::fromLatin1(state < 4 ? states[state] : "?")));
}
