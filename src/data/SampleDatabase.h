#pragma once

class TConnection;

// Fills the database with the demonstration tables, replacing them when they exist:
//   cities(id integer key, name VARCHAR(40) not null, province CHAR(2))            40 Italian cities
//   customers(id generated integer key, name VARCHAR(60) not null, city_id -> cities.id (NULL for some),
//             street VARCHAR(80), phone VARCHAR(20), balance numeric)               300 customers
// The texts hold accents, apostrophes and double quotes, as real names and addresses do. The content is the same
// on every run and on both engines. Raises EDatabaseError when the database refuses a statement; the work is
// done in one transaction, so a failure leaves the tables as they were.
void CreateSampleDatabase(TConnection &connection);

// Fills the table "generated" with rows records, replacing it: id (integer key 1..rows), name VARCHAR(40), city
// VARCHAR(40), amount NUMERIC(12, 2) and note TEXT, made by the database itself (a recursive query on SQLite,
// generate_series on PostgreSQL), so a table the size real ones reach takes seconds, not the round trips of as many
// inserts. Raises EDatabaseError like CreateSampleDatabase.
void CreateGeneratedTable(TConnection &connection, int rows);

// Number of rows CreateSampleDatabase writes to each table.
constexpr int SampleCityCount = 40;
constexpr int SampleCustomerCount = 300;
