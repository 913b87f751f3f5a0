#include "support/TestSupport.h"

#include "support/TestDatabase.h"

#include "data/Connection.h"
#include "data/SampleDatabase.h"
#include "data/SqlDataSet.h"

namespace {

class SampleDatabaseOnEngine : public testing::TestWithParam<TTestEngine>
{
};

TEST_P(SampleDatabaseOnEngine, HoldsCustomersWithTheirCitiesAndCanBeMadeAgain)
{
    TTestDatabase database(GetParam());
    TConnection connection(database.Url());
    CreateSampleDatabase(connection);
    CreateSampleDatabase(connection); // replaces the tables rather than failing or doubling them

    TSqlDataSet cities(connection);
    cities.SetTableName(u"cities"_s);
    cities.Open();
    TSqlDataSet customers(connection);
    customers.SetTableName(u"customers"_s);
    customers.AddLookupField(u"city"_s, cities, u"city_id"_s, u"id"_s, u"name"_s);
    customers.Open();
    EXPECT_EQ(cities.RecordCount(), SampleCityCount);
    EXPECT_EQ(customers.RecordCount(), SampleCustomerCount);

    int apostrophes = 0, accents = 0, quotes = 0, withoutCity = 0;
    for (customers.First(); !customers.Eof(); customers.Next()) {
        const QString text = customers.FieldByName(u"name"_s).AsString() +
                             customers.FieldByName(u"street"_s).AsString() +
                             customers.FieldByName(u"city"_s).AsString();
        apostrophes += text.contains(u'\'');
        accents += text.contains(u'ò') || text.contains(u'ì') || text.contains(u'à') || text.contains(u'ù');
        quotes += text.contains(u'"');
        withoutCity += customers.FieldByName(u"city"_s).IsNull();
    }
    EXPECT_GT(apostrophes, 0);
    EXPECT_GT(accents, 0);
    EXPECT_GT(quotes, 0);
    EXPECT_GT(withoutCity, 0);
    EXPECT_LT(withoutCity, SampleCustomerCount);

    ASSERT_TRUE(cities.Locate(u"name"_s, u"forlì"_s, TLocateOption::loCaseInsensitive));
    EXPECT_EQ(cities.FieldByName(u"province"_s).AsString(), u"FC"_s);
}

INSTANTIATE_TEST_SUITE_P(Engines, SampleDatabaseOnEngine, testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL),
                         [](const auto &info) { return std::string(EngineName(info.param)); });

} // namespace
