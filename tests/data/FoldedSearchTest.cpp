// Searches that ignore letter case over a table read on demand are answered by the database, and find exactly the
// record a search over the whole table read into memory finds: accents, ß, Greek sigmas, Turkish i's, the Kelvin
// sign, LIKE's own characters, empty and NULL values and characters outside the Basic Multilingual Plane included.
#include "support/TestSupport.h"

#include "support/DataFixture.h"

#include "data/SqlSearch.h"

#include <cctype>

namespace {

// Tells whether the database answered each search (a row or -1) or left it to the scan (nothing).
class TWatchedDataSet : public TSqlDataSet
{
public:
    using TSqlDataSet::TSqlDataSet;

    mutable QList<std::optional<int>> Answers;

protected:
    std::optional<int> FindInDatabase(int column, const QVariant &value, bool prefix, Qt::CaseSensitivity cs,
                                      const std::function<bool(const QVariant &)> &accepts) const override
    {
        const std::optional<int> answer = TSqlDataSet::FindInDatabase(column, value, prefix, cs, accepts);
        Answers.append(answer);
        return answer;
    }
};

// The text column in the engine's default collation, and on PostgreSQL also in the "C" collation, whose lower()
// changes ASCII letters only, and in an ICU collation, whose lower() the database is not trusted with.
struct TFoldCase
{
    TTestEngine Engine;
    const char *Collation;
};

void PrintTo(const TFoldCase &param, std::ostream *out)
{
    *out << EngineName(param.Engine) << (*param.Collation ? " COLLATE " : "") << param.Collation;
}

std::string FoldCaseName(const testing::TestParamInfo<TFoldCase> &info)
{
    std::string name = std::string(EngineName(info.param.Engine)) + (*info.param.Collation ? "_" : "");
    for (const char *c = info.param.Collation; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// A table "words" of names that fold in every way that matters, on one engine, in one collation.
class TWordsFixture : public DataFixture
{
public:
    TWordsFixture(TTestEngine engine, const char *columnCollation) : DataFixture(engine)
    {
        const QString collation = QString::fromLatin1(columnCollation);
        Exec(u"CREATE TABLE words (id INTEGER PRIMARY KEY, name VARCHAR(40)%1)"_s.arg(
            collation.isEmpty() ? QString() : u" COLLATE \"%1\""_s.arg(collation)));
        QSqlQuery insert(Connection->Database());
        insert.prepare(u"INSERT INTO words VALUES (?, ?)"_s);
        int id = 0;
        for (const QVariant &name : Names()) {
            insert.addBindValue(id += 10);
            insert.addBindValue(name);
            EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        }
    }

    static QVariantList Names()
    {
        return {u"apple"_s,
                u"Èrba"_s,
                u"èrba"_s,
                u"àncora"_s,
                u"Straße"_s,
                u"STRASSE"_s,
                u"STRAẞE"_s,
                u"ΟΔΟΣ"_s,
                u"οδος"_s,
                u"İstanbul"_s,
                u"ısparta"_s,
                u"\u212Aelvin"_s, // Kelvin sign
                u"kelvin"_s,
                u"50%_off\\x"_s,
                u"50X_off"_s,
                QVariant(QMetaType::fromType<QString>()),
                u""_s,
                u"\U00010400bc"_s, // Deseret capital long i, folded to U+10428
                u"\U00010428bc"_s,
                u"ſun"_s, // long s
                u"SUN"_s,
                u"Zeta"_s,
                u"sssssa"_s, // the leading part of the spellings of "sssssss" matches these too
                u"SSSSSb"_s,
                u"ſsſsſc"_s,
                u"sssssd"_s,
                u"SSSSSSſ"_s};
    }

    // Blocks of three records, none kept beyond one: a scan would read every block.
    std::unique_ptr<TWatchedDataSet> OpenOnDemand()
    {
        auto dataSet = std::make_unique<TWatchedDataSet>(*Connection);
        dataSet->SetTableName(u"words"_s);
        dataSet->SetBlockRows(3);
        dataSet->SetCachedBlocks(1);
        dataSet->SetWholeReadLimit(0);
        dataSet->Open();
        return dataSet;
    }
};

class FoldedSearch : public testing::TestWithParam<TFoldCase>, public TWordsFixture
{
public:
    FoldedSearch() : TWordsFixture(GetParam().Engine, GetParam().Collation) {}
};

class FoldedSearchOnPostgres : public testing::Test, public TWordsFixture
{
public:
    FoldedSearchOnPostgres() : TWordsFixture(TTestEngine::PostgreSQL, "") {}
};

TEST_P(FoldedSearch, FindsWhatAWholeReadFinds)
{
    auto words = OpenOnDemand();
    TSqlDataSet whole(*Connection);
    whole.SetTableName(u"words"_s);
    whole.SetBlockRows(0);
    whole.Open();

    struct TSearch
    {
        QString Value;
        bool Prefix;
        bool Answered; // by the database rather than the scan
    };
    const std::vector<TSearch> searches{
        {u"APPLE"_s, false, true},
        {u"aP"_s, true, true},
        {u"èRBA"_s, false, true},
        {u"ÈR"_s, true, true},
        {u"À"_s, true, true},
        {u"àNCORAX"_s, true, true},
        {u"strasse"_s, false, true},
        {u"straße"_s, false, true},
        {u"STRAẞE"_s, false, true},
        {u"ß"_s, true, true},
        {u"stra"_s, true, true},
        {u"οδοσ"_s, false, true},
        {u"ΟΔΟς"_s, false, true},
        {u"ΟΔ"_s, true, true},
        {u"ΟΔΟ"_s, false, true},
        {u"i"_s, true, true},
        {u"I"_s, true, true},
        {u"İ"_s, true, true},
        {u"ı"_s, true, true},
        {u"İSTANBUL"_s, false, true},
        {u"istanbul"_s, false, true},
        {u"KELVIN"_s, false, true},
        {u"\u212Ael"_s, true, true},
        {u"k"_s, true, true},
        {u"50%_"_s, true, true},
        {u"50%_OFF\\"_s, true, true},
        {u"50%_off\\X"_s, false, true},
        {u"50_"_s, true, true},
        {u"50x_"_s, true, true},
        {u"5_%"_s, true, true},
        {u"%"_s, true, true},
        {u""_s, false, true},
        {u""_s, true, true},
        {u"\U00010428BC"_s, false, false},
        {u"\U00010400"_s, true, false},
        {u"SUN"_s, false, true},
        {u"ſ"_s, true, true},
        {u"zeta"_s, false, true},
        {u"zzz"_s, true, true},
        {u"ZETA!"_s, false, true},
        {u"sssssss"_s, false, true}, // more spellings than are sent: a leading part is searched
        {u"SSSSSSSX"_s, true, true},
    };
    const bool icu = QString::fromLatin1(GetParam().Collation).endsWith(u"-icu"_s);
    for (const TSearch &search : searches) {
        for (const bool fromLast : {false, true}) {
            const std::string what = search.Value.toStdString() + (search.Prefix ? " as a prefix" : " exactly");
            const TLocateOptions options =
                search.Prefix ? TLocateOptions(TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey)
                              : TLocateOptions(TLocateOption::loCaseInsensitive);
            fromLast ? words->Last() : words->First();
            fromLast ? whole.Last() : whole.First();
            words->Answers.clear();
            const bool found = whole.Locate(u"name"_s, search.Value, options);
            EXPECT_EQ(words->Locate(u"name"_s, search.Value, options), found) << what;
            EXPECT_EQ(words->RecNo(), whole.RecNo()) << what;
            ASSERT_EQ(words->Answers.size(), 1) << what;
            EXPECT_EQ(words->Answers[0].has_value(), search.Answered && !icu) << what;
            if (words->Answers[0]) {
                EXPECT_EQ(*words->Answers[0], found ? whole.RecNo() - 1 : -1) << what;
            }
        }
    }
}

TEST_P(FoldedSearch, AValueOfAnotherTypeIsSearchedAsItsText)
{
    auto words = OpenOnDemand();
    EXPECT_TRUE(words->Locate(u"name"_s, 50, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey));
    EXPECT_EQ(words->FieldByName(u"name"_s).AsString(), u"50%_off\\x"_s);
    EXPECT_FALSE(words->Locate(u"name"_s, 51, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey));
}

TEST_P(FoldedSearch, RowsOfFoundRecordsAreRightWhicheverBlocksWereReadBefore)
{
    // The row of a found record is counted from the nearest block start already read: none but the first, the
    // last one, or every one.
    TSqlDataSet whole(*Connection);
    whole.SetTableName(u"words"_s);
    whole.SetBlockRows(0);
    whole.Open();
    for (const char *before : {"first", "last", "every"}) {
        auto words = OpenOnDemand();
        if (before == std::string("last"))
            words->Last();
        if (before == std::string("every")) {
            for (words->First(); !words->Eof(); words->Next()) {
            }
        }
        for (whole.Last(); !whole.Bof(); whole.Prior()) {
            const QVariant id = whole.FieldByName(u"id"_s).Value();
            const QVariant name = whole.FieldByName(u"name"_s).Value();
            const int recNo = whole.RecNo();
            const std::string what = std::string(before) + " read, record " + std::to_string(recNo);
            words->First();
            words->Answers.clear();
            EXPECT_TRUE(words->Locate(u"id"_s, id)) << what;
            EXPECT_EQ(words->RecNo(), recNo) << what;
            // The database's answer itself, not a scan after a wrong one.
            EXPECT_EQ(words->Answers, QList<std::optional<int>>{recNo - 1}) << what;
            if (name.isNull())
                continue;
            // Upper case is not always the same to Qt: "ısparta" becomes "ISPARTA", which is not.
            const QString upper = name.toString().toUpper();
            words->First();
            whole.First();
            const bool found = whole.Locate(u"name"_s, upper, TLocateOption::loCaseInsensitive);
            words->Answers.clear();
            EXPECT_EQ(words->Locate(u"name"_s, upper, TLocateOption::loCaseInsensitive), found) << what;
            EXPECT_EQ(words->RecNo(), whole.RecNo()) << what;
            if (!words->Answers.isEmpty() && words->Answers[0]) {
                EXPECT_EQ(*words->Answers[0], found ? whole.RecNo() - 1 : -1) << what;
            }
            whole.SetRecNo(recNo);
        }
    }
}

TEST_P(FoldedSearch, ATextKeyIsSearchedAsItself)
{
    Exec(u"CREATE TABLE codes (code VARCHAR(10) PRIMARY KEY, label VARCHAR(10))"_s);
    Exec(u"INSERT INTO codes VALUES ('AB', 'x'), ('Ab2', 'y'), ('b', 'z'), ('c', 'w'), ('È', 'v'), ('é', 'u')"_s);
    TWatchedDataSet codes(*Connection);
    codes.SetTableName(u"codes"_s);
    codes.SetBlockRows(2);
    codes.SetCachedBlocks(1);
    codes.SetWholeReadLimit(0);
    codes.Open();
    TSqlDataSet whole(*Connection);
    whole.SetTableName(u"codes"_s);
    whole.SetBlockRows(0);
    whole.Open();
    for (const QString &value : {u"ab"_s, u"ab2"_s, u"B"_s, u"C"_s, u"è"_s, u"É"_s, u"x"_s}) {
        for (const bool prefix : {false, true}) {
            const TLocateOptions options =
                prefix ? TLocateOptions(TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey)
                       : TLocateOptions(TLocateOption::loCaseInsensitive);
            codes.Last();
            whole.Last();
            codes.Answers.clear();
            const bool found = whole.Locate(u"code"_s, value, options);
            EXPECT_EQ(codes.Locate(u"code"_s, value, options), found) << value.toStdString();
            EXPECT_EQ(codes.RecNo(), whole.RecNo()) << value.toStdString();
            EXPECT_EQ(codes.Answers.size(), 1) << value.toStdString();
            EXPECT_TRUE(codes.Answers.value(0).has_value()) << value.toStdString(); // in the default collation
        }
    }
}

// A failed transaction refuses every statement on PostgreSQL only.
TEST_F(FoldedSearchOnPostgres, AQuestionRefusedInAFailedTransactionIsAskedAgainAfterIt)
{
    auto words = OpenOnDemand();
    QSqlDatabase db = Connection->Database();
    ASSERT_TRUE(db.transaction());
    QSqlQuery failing(db);
    EXPECT_FALSE(failing.exec(u"SELECT * FROM no_such_table"_s));
    try {
        words->Locate(u"name"_s, u"KELVIN"_s, TLocateOption::loCaseInsensitive);
    } catch (const EDatabaseError &) {
        // the scan it falls back to cannot read either
    }
    ASSERT_TRUE(db.rollback());
    words->First();
    words->Answers.clear();
    EXPECT_TRUE(words->Locate(u"name"_s, u"KELVIN"_s, TLocateOption::loCaseInsensitive));
    EXPECT_EQ(words->FieldByName(u"name"_s).AsString(), u"\u212Aelvin"_s);
    ASSERT_EQ(words->Answers.size(), 1);
    EXPECT_TRUE(words->Answers[0].has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, FoldedSearch,
                         testing::Values(TFoldCase{TTestEngine::SQLite, ""}, TFoldCase{TTestEngine::PostgreSQL, ""},
                                         TFoldCase{TTestEngine::PostgreSQL, "C"},
                                         TFoldCase{TTestEngine::PostgreSQL, "und-x-icu"}),
                         FoldCaseName);

// The spellings sent for a value: every unit Qt takes as the same, folded the engine's way, at most as many as asked.
TEST(FoldedSpellings, AreEveryUnitQtTakesAsTheSameFoldedTheEnginesWay)
{
    const auto noCase = [](char16_t unit) -> std::optional<char16_t> {
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    };
    struct TCase
    {
        QString Value;
        int Max;
        QStringList Spellings;
        qsizetype Used;
    };
    const std::vector<TCase> cases{
        {u"AbC"_s, 32, {u"abc"_s}, 3},
        {u"è"_s, 32, {u"è"_s, u"È"_s}, 1},
        {u"k"_s, 32, {u"k"_s, u"\u212A"_s}, 1},
        {u"σ"_s, 32, {u"σ"_s, u"ς"_s, u"Σ"_s}, 1},
        {u"ß"_s, 32, {u"ß"_s, u"ẞ"_s}, 1},
        {u"İ"_s, 32, {u"İ"_s}, 1},
        {u"ss"_s, 2, {u"s"_s, u"ſ"_s}, 1}, // the leading part that fits
        {u"ss"_s, 4, {u"ss"_s, u"sſ"_s, u"ſs"_s, u"ſſ"_s}, 2},
        {u""_s, 32, {u""_s}, 0},
    };
    for (const TCase &c : cases) {
        qsizetype used = -1;
        const std::optional<QStringList> spellings = TSqlFoldedSearch::Alternatives(c.Value, c.Max, noCase, used);
        ASSERT_TRUE(spellings) << c.Value.toStdString();
        QStringList sorted = *spellings, expected = c.Spellings;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected) << c.Value.toStdString();
        EXPECT_EQ(used, c.Used) << c.Value.toStdString();
    }
    qsizetype used = 0;
    EXPECT_FALSE(TSqlFoldedSearch::Alternatives(u"a\U00010400"_s, 32, noCase, used)); // left to the scan
}

} // namespace
