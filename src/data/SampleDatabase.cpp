/*
 * Creates demonstration tables in the connected database: a fixed set of cities and customers, or
 * a table of any size whose rows the database generates itself. Each function works inside one
 * transaction, and any throw from its statements lands in a catch that rolls back and rethrows, so
 * a failed statement undoes the earlier drops as well. Customer values come from the loop index by
 * modular arithmetic over the constant tables below, so every run writes the same rows.
 */
#include "data/SampleDatabase.h"

#include "data/Connection.h"
#include "data/DataError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct TCity
{
    const char16_t *Name;
    const char16_t *Province;
};

// Inserted in this order into a freshly created table, so the database numbers them
// 1..SampleCityCount and customers can refer to them by position plus one.
constexpr TCity Cities[SampleCityCount] = {
    {u"Roma", u"RM"},
    {u"Milano", u"MI"},
    {u"Napoli", u"NA"},
    {u"Torino", u"TO"},
    {u"Palermo", u"PA"},
    {u"Genova", u"GE"},
    {u"Bologna", u"BO"},
    {u"Firenze", u"FI"},
    {u"Bari", u"BA"},
    {u"Catania", u"CT"},
    {u"Venezia", u"VE"},
    {u"Verona", u"VR"},
    {u"Messina", u"ME"},
    {u"Padova", u"PD"},
    {u"Trieste", u"TS"},
    {u"Brescia", u"BS"},
    {u"Parma", u"PR"},
    {u"Taranto", u"TA"},
    {u"Prato", u"PO"},
    {u"Modena", u"MO"},
    {u"Reggio Calabria", u"RC"},
    {u"Reggio nell'Emilia", u"RE"},
    {u"Perugia", u"PG"},
    {u"Livorno", u"LI"},
    {u"Ravenna", u"RA"},
    {u"Cagliari", u"CA"},
    {u"Foggia", u"FG"},
    {u"Rimini", u"RN"},
    {u"Salerno", u"SA"},
    {u"Ferrara", u"FE"},
    {u"Sassari", u"SS"},
    {u"Latina", u"LT"},
    {u"L'Aquila", u"AQ"},
    {u"Forlì", u"FC"},
    {u"Cantù", u"CO"},
    {u"Città di Castello", u"PG"},
    {u"Rovigo", u"RO"},
    {u"Rovereto", u"TN"},
    {u"Sant'Agata de' Goti", u"BN"},
    {u"Erbè", u"VR"},
};

constexpr const char16_t *FirstNames[] = {u"Nicolò", u"Luca", u"Giulia", u"Chiara", u"Andrea", u"Francesca",
                                          u"Mattia", u"Zoë",  u"Elena",  u"Gioele", u"Noemi",  u"Raffaele"};
constexpr const char16_t *LastNames[] = {
    u"Rossi",     u"D'Angelo", u"Esposito", u"Bianchi", u"Romano",  u"Colombo",  u"Ricci", u"Marino",   u"Greco",
    u"Bruno",     u"Gallo",    u"De Luca",  u"Mancini", u"Costa",   u"Giordano", u"Rizzo", u"Lombardi", u"Moretti",
    u"Dell'Orto", u"Barbieri", u"Fontana",  u"Santoro", u"Mariani", u"Rinaldi",  u"Caruso"};
constexpr const char16_t *Streets[] = {
    u"Via Roma",        u"Corso Italia",   u"Piazza Garibaldi",     u"Via dell'Università",
    u"Viale dei Mille", u"Via San Nicolò", u"Largo \"Le Cascine\"", u"Via Sant'Antonio"};

// Runs one statement and turns its failure into EDatabaseError with the driver's message.
void Run(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(query.lastError().text()));
}

} // namespace

void CreateSampleDatabase(TConnection &connection)
{
    QSqlDatabase db = connection.Database();
    const bool postgres = connection.IsPostgreSql();
    if (!db.transaction())
        throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(db.lastError().text()));
    try {
        QSqlQuery query(db);
        // LOCAL lasts only until the transaction ends, so the session's setting comes back
        // afterwards.
        if (postgres)
            Run(query, u"SET LOCAL client_min_messages = warning"_s); // no notice for a table not there yet
        // Customers go first because customers.city_id references cities, and dropping the
        // referenced table first would fail.
        Run(query, u"DROP TABLE IF EXISTS customers"_s);
        Run(query, u"DROP TABLE IF EXISTS cities"_s);
        // An INTEGER PRIMARY KEY on SQLite and SERIAL on PostgreSQL both let the database assign
        // the id, so the inserts below leave it out.
        const QString key = postgres ? u"SERIAL PRIMARY KEY"_s : u"INTEGER PRIMARY KEY"_s;
        Run(query, u"CREATE TABLE cities (id %1, name VARCHAR(40) NOT NULL, province CHAR(2))"_s.arg(key));
        Run(query, u"CREATE TABLE customers (id %1, name VARCHAR(60) NOT NULL, city_id INTEGER REFERENCES cities(id), "
                   "street VARCHAR(80), phone VARCHAR(20), balance NUMERIC(10, 2))"_s.arg(key));

        query.prepare(u"INSERT INTO cities (name, province) VALUES (?, ?)"_s);
        for (const TCity &city : Cities) {
            query.addBindValue(QString::fromUtf16(city.Name));
            query.addBindValue(QString::fromUtf16(city.Province));
            if (!query.exec())
                throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(query.lastError().text()));
        }

        query.prepare(u"INSERT INTO customers (name, city_id, street, phone, balance) VALUES (?, ?, ?, ?, ?)"_s);
        const int firstCount = int(std::size(FirstNames));
        const int lastCount = int(std::size(LastNames));
        const int streetCount = int(std::size(Streets));
        // Indices wrap over the constant tables; for i = 1 the name joins LastNames[7] and
        // FirstNames[1], the street is Streets[1], 2 and the phone is +39 011 100037.
        for (int i = 0; i < SampleCustomerCount; ++i) {
            const QString name = u"%1 %2"_s.arg(QString::fromUtf16(LastNames[(i * 7) % lastCount]),
                                                QString::fromUtf16(FirstNames[i % firstCount]));
            query.addBindValue(name);
            // Every eleventh customer has no city: the lookup then shows nothing.
            query.addBindValue(i % 11 == 10 ? QVariant(QMetaType::fromType<int>())
                                            : QVariant((i * 13) % SampleCityCount + 1));
            query.addBindValue(u"%1, %2"_s.arg(QString::fromUtf16(Streets[i % streetCount])).arg(i % 120 + 1));
            // Every fifth customer, from i = 0, gets a NULL phone.
            query.addBindValue(i % 5 == 0 ? QVariant(QMetaType::fromType<QString>())
                                          : QVariant(u"+39 0%1 %2"_s.arg(10 + i % 80).arg(100000 + i * 37)));
            // Ranges over 0..999.99 with two decimals, inside NUMERIC(10, 2); i = 13 gives 102947
            // % 100000 / 100 = 29.47.
            query.addBindValue(double((i * 7919) % 100000) / 100.0);
            if (!query.exec())
                throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(query.lastError().text()));
        }
        // Releases the prepared statement before committing.
        query.finish();
        if (!db.commit())
            throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(db.lastError().text()));
    } catch (...) {
        db.rollback();
        throw;
    }
}

void CreateGeneratedTable(TConnection &connection, int rows)
{
    QSqlDatabase db = connection.Database();
    const bool postgres = connection.IsPostgreSql();
    // A negative row count creates the table empty.
    const int count = std::max(rows, 0);
    if (!db.transaction())
        throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(db.lastError().text()));
    try {
        QSqlQuery query(db);
        if (postgres)
            Run(query, u"SET LOCAL client_min_messages = warning"_s);
        Run(query, u"DROP TABLE IF EXISTS generated"_s);
        Run(query, u"CREATE TABLE generated (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40), "
                   "amount NUMERIC(12, 2), note TEXT)"_s);
        // Shared by both engines; 'Città ' || (i % 500) gives at most 500 distinct cities, and i =
        // 3 has amount 3.75.
        const QString values = u"i, 'Cliente ' || i, 'Città ' || (i % 500), i * 1.25, 'nota numero ' || i"_s;
        if (postgres)
            Run(query, u"INSERT INTO generated SELECT %1 FROM generate_series(1, %2) AS i"_s.arg(values).arg(count));
        else
            Run(query, u"INSERT INTO generated WITH RECURSIVE n(i) AS (SELECT 1 WHERE %2 > 0 UNION ALL SELECT i + 1 "
                       "FROM n WHERE i < %2) SELECT %1 FROM n"_s.arg(values)
                           .arg(count));
        query.finish();
        if (!db.commit())
            throw EDatabaseError(u"Cannot create the sample database: %1"_s.arg(db.lastError().text()));
    } catch (...) {
        db.rollback();
        throw;
    }
}
