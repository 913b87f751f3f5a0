/*
 * Runs the data set API against each test engine over the fixture tables. It covers navigation
 * with Bof, Eof and RecNo, parameter binding, field metadata, null and locale-aware text, lookup
 * fields, the signals a TDataSource relays, and Locate with FindRecord. Each suite is a
 * value-parameterized fixture that also inherits DataFixture, which takes the engine in its
 * constructor, so every test opens its tables on that engine's connection. Expected values follow
 * the fixture rows: cities with ids 1 to 5 read in that order, and three people of whom the second
 * has no score and no city.
 */
#include "support/TestSupport.h"

#include "support/DataFixture.h"

#include "data/DataSource.h"

#include <QLocale>
#include <QSignalSpy>

namespace {

class DataSetOnEngine : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    // GetParam already works in the constructor, so the DataFixture base is built for this
    // instance's engine before the test body runs.
    DataSetOnEngine() : DataFixture(GetParam()) {}
};

TEST_P(DataSetOnEngine, NavigatesWithBofAndEof)
{
    auto cities = OpenTable(u"cities"_s);
    EXPECT_EQ(cities->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(cities->RecordCount(), 5);
    // After Open the cursor is on record 1 and Bof is already true, without any move being made.
    EXPECT_TRUE(cities->Bof());
    EXPECT_FALSE(cities->Eof());
    EXPECT_EQ(cities->RecNo(), 1);

    // Prior on the first record does not move: RecNo stays 1 and Bof stays true.
    cities->Prior();
    EXPECT_TRUE(cities->Bof());
    EXPECT_EQ(cities->RecNo(), 1);

    QStringList seen;
    for (cities->First(); !cities->Eof(); cities->Next())
        seen.append(cities->FieldByName(u"name"_s).AsString());
    EXPECT_EQ(seen, (QStringList{u"Roma"_s, u"Rovigo"_s, u"rovereto"_s, u"Forlì"_s, u"L'Aquila"_s}));
    // After the loop Eof is true but RecNo is still 5, because Next past the last record sets Eof
    // without leaving it.
    EXPECT_EQ(cities->RecNo(), 5);

    // Prior from the Eof position lands on 4 and clears Eof.
    cities->Prior();
    EXPECT_FALSE(cities->Eof());
    EXPECT_EQ(cities->RecNo(), 4);
    // Last both positions on the last record (id 5) and sets Eof.
    cities->Last();
    EXPECT_TRUE(cities->Eof());
    EXPECT_EQ(cities->FieldByName(u"id"_s).Value().toInt(), 5);

    // SetRecNo counts from 1, so 3 lands on the third name of the walk above.
    cities->SetRecNo(3);
    EXPECT_EQ(cities->FieldByName(u"name"_s).AsString(), u"rovereto"_s);

    // Closing drops the fields as well as the state, and moving a closed data set throws.
    cities->Close();
    EXPECT_EQ(cities->State(), TDataSetState::dsInactive);
    EXPECT_TRUE(cities->Fields().isEmpty());
    EXPECT_THROW(cities->Next(), EDatabaseError);
}

TEST_P(DataSetOnEngine, EmptyResultIsBofAndEof)
{
    TSqlDataSet query(*Connection);
    query.SetSql(u"SELECT id, name FROM cities WHERE province = :p"_s);
    query.SetParam(u"p"_s, u"XX"_s);
    query.Open();
    EXPECT_TRUE(query.Bof());
    EXPECT_TRUE(query.Eof());
    // With no rows, RecNo is 0 and Bof and Eof are both true. The field still exists but reads as
    // null and as an empty string.
    EXPECT_EQ(query.RecNo(), 0);
    EXPECT_TRUE(query.FieldByName(u"name"_s).IsNull());
    EXPECT_EQ(query.FieldByName(u"name"_s).AsString(), QString());
    EXPECT_THROW(query.Edit(), EDatabaseError); // a SELECT without an update table is read-only
}

TEST_P(DataSetOnEngine, SelectBindsParametersAsValues)
{
    TSqlDataSet query(*Connection);
    query.SetSql(u"SELECT name FROM cities WHERE name = :name OR province = :province ORDER BY id"_s);
    // This value holds quotes and an OR. Bound as a value, it matches only a name equal to that
    // exact text, so the single row comes from province RO. Pasted into the SQL text, it would
    // match every row instead.
    query.SetParam(u"name"_s, u"x' OR '1'='1"_s);
    query.SetParam(u"province"_s, u"RO"_s);
    query.Open();
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName(u"name"_s).AsString(), u"Rovigo"_s);
}

TEST_P(DataSetOnEngine, FieldsDescribeTheirColumns)
{
    auto cities = OpenTable(u"cities"_s);
    const TField &id = cities->FieldByName(u"id"_s);
    const TField &name = cities->FieldByName(u"NAME"_s); // letter case of the name does not matter
    const TField &province = cities->FieldByName(u"province"_s);
    EXPECT_EQ(cities->Fields().size(), 3);
    EXPECT_EQ(name.FieldName(), u"name"_s);
    EXPECT_EQ(name.DisplayName(), u"name"_s);
    EXPECT_EQ(name.DataType(), TFieldType::ftString);
    // Size is the declared character width of a string column (40 for name, 2 for province) and 0
    // for the integer key.
    EXPECT_EQ(name.Size(), 40);
    EXPECT_EQ(province.Size(), 2);
    EXPECT_EQ(id.Size(), 0);
    // The key may come back as either integer type, depending on the engine.
    EXPECT_TRUE(id.DataType() == TFieldType::ftInteger || id.DataType() == TFieldType::ftLargeint);
    EXPECT_EQ(id.FieldKind(), TFieldKind::fkData);
    // Numeric fields align right, text fields align left.
    EXPECT_TRUE(id.Alignment() & Qt::AlignRight);
    EXPECT_TRUE(name.Alignment() & Qt::AlignLeft);
    EXPECT_TRUE(name.Required());
    // The key keeps its integer type: a combo writes it back into an integer column as it is.
    EXPECT_TRUE(id.Value().typeId() == QMetaType::Int || id.Value().typeId() == QMetaType::LongLong);
}

TEST_P(DataSetOnEngine, NullsReadAsEmptyAndNumbersInTheUsersLocale)
{
    // A default-constructed QLocale copies the current default, so it can be restored at the end
    // for the tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    TSqlDataSet query(*Connection);
    query.SetSql(u"SELECT name, score, city_id, 1234567 AS big, 2.5 AS half FROM people ORDER BY id"_s);
    query.Open();
    query.Next(); // Bruno: score and city NULL
    EXPECT_TRUE(query.FieldByName(u"score"_s).IsNull());
    EXPECT_TRUE(query.FieldByName(u"city_id"_s).Value().isNull());
    EXPECT_EQ(query.FieldByName(u"score"_s).AsString(), QString());
    // With an Italian default the group separator is a dot and the decimal separator a comma:
    // 1234567 reads "1.234.567" and 2.5 reads "2,5".
    EXPECT_EQ(query.FieldByName(u"big"_s).AsString(), u"1.234.567"_s);
    EXPECT_EQ(query.FieldByName(u"half"_s).AsString(), u"2,5"_s);
    QLocale::setDefault(saved);
}

TEST_P(DataSetOnEngine, FieldByNameNamesTheMissingField)
{
    auto cities = OpenTable(u"cities"_s);
    // FindField returns null for an unknown name, whereas FieldByName throws with the name in its
    // message; Locate on an unknown field throws as well.
    EXPECT_EQ(cities->FindField(u"nope"_s), nullptr);
    try {
        cities->FieldByName(u"nope"_s);
        FAIL() << "no error";
    } catch (const EDatabaseError &error) {
        EXPECT_THAT(error.Message().toStdString(), testing::HasSubstr("Field 'nope' not found"));
    }
    EXPECT_THROW(cities->Locate(u"nope"_s, 1), EDatabaseError);
}

TEST_P(DataSetOnEngine, LookupFieldShowsTheResultOfTheMatchingRecord)
{
    auto cities = OpenTable(u"cities"_s);
    TSqlDataSet people(*Connection);
    people.SetTableName(u"people"_s);
    // The arguments are the new field's name, the lookup data set, the key field in people, the
    // key field in cities, and the result field in cities. The field's Size of 40 matches that of
    // the name column.
    people.AddLookupField(u"city"_s, *cities, u"city_id"_s, u"id"_s, u"name"_s);
    people.Open();
    TField &city = people.FieldByName(u"city"_s);
    EXPECT_EQ(city.FieldKind(), TFieldKind::fkLookup);
    EXPECT_EQ(city.LookupDataSet(), cities.get());
    EXPECT_EQ(city.KeyFields(), u"city_id"_s);
    EXPECT_EQ(city.LookupKeyFields(), u"id"_s);
    EXPECT_EQ(city.LookupResultField(), u"name"_s);
    EXPECT_EQ(city.Size(), 40);

    QStringList shown;
    for (people.First(); !people.Eof(); people.Next())
        shown.append(city.AsString());
    // The second person has a null city_id, so the lookup reads an empty string instead of
    // failing.
    EXPECT_EQ(shown, (QStringList{u"Rovigo"_s, QString(), u"Forlì"_s}));
    EXPECT_EQ(cities->RecNo(), 1) << "looking up must not move the lookup data set";

    // Choosing a shown value stores the key of its record.
    people.First();
    people.Edit();
    // Setting the lookup field searches cities by name and writes that record's id into city_id,
    // so L'Aquila gives 5. A name absent from cities throws, and the 5 already written stays for
    // the Post.
    city.SetValue(u"L'Aquila"_s);
    EXPECT_EQ(people.FieldByName(u"city_id"_s).Value().toInt(), 5);
    EXPECT_THROW(city.SetValue(u"Atlantide"_s), EDatabaseError);
    people.Post();
    // After Post the table row itself holds 5, not just the edit buffer.
    EXPECT_EQ(Scalar(u"SELECT city_id FROM people WHERE name = 'Anna'"_s).toInt(), 5);
}

TEST_P(DataSetOnEngine, BrokenLookupReadsNullInsteadOfFailingWhilePainting)
{
    auto cities = OpenTable(u"cities"_s);
    TSqlDataSet people(*Connection);
    people.SetTableName(u"people"_s);
    // A key field missing from people, or one missing from cities, makes that lookup read null.
    // The valid lookup declared next to them still works.
    people.AddLookupField(u"wrong_key"_s, *cities, u"no_such_column"_s, u"id"_s, u"name"_s);
    people.AddLookupField(u"wrong_list_key"_s, *cities, u"city_id"_s, u"no_such_column"_s, u"name"_s);
    people.AddLookupField(u"city"_s, *cities, u"city_id"_s, u"id"_s, u"name"_s);
    people.Open();
    EXPECT_TRUE(people.FieldByName(u"wrong_key"_s).IsNull());
    EXPECT_TRUE(people.FieldByName(u"wrong_list_key"_s).IsNull());
    EXPECT_EQ(people.FieldByName(u"city"_s).AsString(), u"Rovigo"_s);
    // Destroying the lookup data set detaches it from the field, which from then on reads null.
    cities.reset();
    EXPECT_EQ(people.FieldByName(u"city"_s).LookupDataSet(), nullptr);
    EXPECT_TRUE(people.FieldByName(u"city"_s).IsNull());
}

TEST_P(DataSetOnEngine, DataSourceForwardsMovesStatesAndFieldChanges)
{
    auto people = OpenTable(u"people"_s);
    TDataSource source(people.get());
    QSignalSpy moved(&source, &TDataSource::RecordMoved);
    QSignalSpy state(&source, &TDataSource::StateChanged);
    QSignalSpy field(&source, &TDataSource::FieldChanged);
    // Next, Edit and SetValue each raise exactly one signal: one move, one state change from
    // browse to edit, and one field change whose first argument is the changed field.
    people->Next();
    people->Edit();
    people->FieldByName(u"score"_s).SetValue(3);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(state.count(), 1);
    ASSERT_EQ(field.count(), 1);
    EXPECT_EQ(field.at(0).at(0).value<TField *>(), &people->FieldByName(u"score"_s));
    // Cancel discards the edit before the data set is destroyed.
    people->Cancel();

    QSignalSpy replaced(&source, &TDataSource::DataSetChanged);
    // Destroying the data set clears the source's link and emits DataSetChanged once.
    people.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(replaced.count(), 1);
}

// Runs each DataSetOnEngine test once per engine in TOCSINET_ENGINES, naming the instances with
// EngineParamName.
INSTANTIATE_TEST_SUITE_P(Engines, DataSetOnEngine, TOCSINET_ENGINES, EngineParamName);

// One Locate scenario: the fields to match, the value (a list when there are several fields), the
// options, and the expected 1-based position.
struct TLocateCase
{
    const char *name;
    QString fields;
    QVariant value;
    TLocateOptions options;
    int expected; // RecNo found; 0: no match, the current record stays
    // PrintTo lets googletest show the case name in failure output instead of the struct's raw
    // bytes.
    friend void PrintTo(const TLocateCase &c, std::ostream *os) { *os << c.name; }
};

// Each instance pairs an engine with a Locate case, and the base is built for that pair's engine.
class DataSetLocate : public testing::TestWithParam<std::tuple<TTestEngine, TLocateCase>>, public DataFixture
{
public:
    DataSetLocate() : DataFixture(std::get<0>(GetParam())) {}
};

TEST_P(DataSetLocate, FindsTheFirstMatchOrStaysWhereItWas)
{
    const TLocateCase &c = std::get<1>(GetParam());
    auto cities = OpenTable(u"cities"_s);
    // Starting on record 3 tells a failed search, which stays on 3, apart from a jump to record 1.
    cities->SetRecNo(3);
    const bool found = cities->Locate(c.fields, c.value, c.options);
    EXPECT_EQ(found, c.expected != 0);
    EXPECT_EQ(cities->RecNo(), c.expected != 0 ? c.expected : 3);
    // FindRecord reports a zero-based index without moving the cursor, so it equals expected minus
    // one; no match gives -1.
    EXPECT_EQ(cities->FindRecord(c.fields, c.value, c.options), c.expected - 1);
}

// These option sets are used by the cases below. An empty set means an exact, case-sensitive
// match.
constexpr TLocateOptions CaseInsensitive = TLocateOption::loCaseInsensitive;
constexpr TLocateOptions Partial = TLocateOption::loPartialKey;
constexpr TLocateOptions Both = TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey;

// A partial "Rov" finds Rovigo at 2 before rovereto at 3, while a case-sensitive partial "rov"
// skips Rovigo and finds 3. The id matches whether the value is an int, a qlonglong or numeric
// text, and "x" matches nothing. A null value finds the record whose province is null, number 5.
// Two fields joined by a semicolon take a list of values, all of which must match.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataSetLocate,
    testing::Combine(
        TOCSINET_ENGINES,
        testing::Values(
            TLocateCase{"exact", u"name"_s, u"Rovigo"_s, {}, 2},
            TLocateCase{"exact_respects_case", u"name"_s, u"rovigo"_s, {}, 0},
            TLocateCase{"exact_is_not_partial", u"name"_s, u"Rov"_s, {}, 0},
            TLocateCase{"case_insensitive", u"name"_s, u"ROVIGO"_s, CaseInsensitive, 2},
            TLocateCase{"case_insensitive_accent", u"name"_s, u"FORLÌ"_s, CaseInsensitive, 4},
            TLocateCase{"partial_first_in_order", u"name"_s, u"Rov"_s, Partial, 2},
            TLocateCase{"partial_respects_case", u"name"_s, u"rov"_s, Partial, 3},
            TLocateCase{"partial_case_insensitive", u"name"_s, u"rOVE"_s, Both, 3},
            TLocateCase{"partial_apostrophe", u"name"_s, u"l'aq"_s, Both, 5},
            TLocateCase{"partial_no_match", u"name"_s, u"Zz"_s, Both, 0}, TLocateCase{"integer_key", u"id"_s, 4, {}, 4},
            TLocateCase{"large_integer_key", u"id"_s, qlonglong(2), {}, 2},
            TLocateCase{"key_as_text", u"id"_s, u"5"_s, {}, 5}, TLocateCase{"key_not_a_number", u"id"_s, u"x"_s, {}, 0},
            TLocateCase{"null_matches_null", u"province"_s, QVariant(), {}, 5},
            TLocateCase{"two_fields", u"name;province"_s, QVariantList{u"Roma"_s, u"RM"_s}, {}, 1},
            TLocateCase{"two_fields_one_differs", u"name;province"_s, QVariantList{u"Roma"_s, u"TN"_s}, {}, 0})),
    [](const auto &info) {
        // Instance names join the engine name and the case name with an underscore.
        return std::string(EngineName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

} // namespace
