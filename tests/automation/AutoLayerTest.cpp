/*
 * Tests the automation layer. TAutoVariant gets, puts and calls go to a TRecordingServer, which
 * logs each one under the object's kind with typed arguments. Conversions either give a value or
 * raise TypeMismatch. Errors come in two kinds: EOleException is the server's own refusal and is
 * also an EOleSysError, while EOleSysError alone carries the layer's codes. The registry tests
 * register factories for a test's scope with TScopedAutoServer and check creation, attachment to
 * the latest running instance, revocation and failing factories.
 */
#include "support/TestSupport.h"

#include "ScopedEnv.h"
#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/AutoRegistry.h"
#include "automation/ExcelServer.h"
#include "support/RecordingServer.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Lookups ignore case, as the create with the lower-case name shows.
const QString ServerName = u"Tocsinet.TestServer"_s;

TEST(AutoVariantCalls, ReachTheObjectByNameWithKindAndTypedArguments)
{
    TRecordingServer server;
    // Each Get returns a new wrapped object, and the log names it by its kind: Range, Borders,
    // Workbooks.
    const TAutoVariant app(server.NewInstance());
    app.Put(u"Visible"_s, true);
    const TAutoVariant range = app.Get(u"Range"_s, {u"A1:A1"_s});
    range.Put(u"Value"_s, u"Città €"_s);
    range.Get(u"Borders"_s, {std::int32_t(3)}).Put(u"LineStyle"_s, std::int32_t(1));
    app.Get(u"Workbooks"_s).Call(u"Add"_s);
    app.Call(u"Quit"_s);

    // Each entry is object, kind and member, then each argument with its type and value. A call
    // without arguments shows "()".
    EXPECT_EQ(server.Log(),
              QStringList({u"Application put Visible(Boolean True)"_s, u"Application get Range(Text A1:A1)"_s,
                           u"Range put Value(Text Città €)"_s, u"Range get Borders(Integer 3)"_s,
                           u"Borders put LineStyle(Integer 1)"_s, u"Application get Workbooks()"_s,
                           u"Workbooks call Add()"_s, u"Application call Quit()"_s}));
    // Calls[2] is the put of Value, the third request made.
    EXPECT_EQ(server.Calls[2].Args.first(), TAutoVariant(u"Città €"_s)); // Unicode kept whole
}

TEST(AutoVariantCalls, OnAValueThatHoldsNoObjectRaiseTheSystemError)
{
    // An empty value, an integer and a text each hold no object, so every one must fail with
    // NotAnObject.
    for (const TAutoVariant &value : {TAutoVariant(), TAutoVariant(std::int32_t(1)), TAutoVariant(u"x"_s)}) {
        try {
            value.Get(u"Range"_s);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException &) {
            ADD_FAILURE() << "the server's error for a call that reached no server";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), TAutoError::NotAnObject);
        }
    }
    EXPECT_EQ(TAutoVariant(std::shared_ptr<IAutoObject>()).Type(), TAutoVariant::Kind::Empty);
}

TEST(AutoVariantCalls, RefusedByTheServerRaiseItsOwnErrorThatIsAlsoASystemError)
{
    TRecordingServer server;
    // The Refuse predicate makes the server fail any request whose member name matches.
    server.Refuse = [](const TRecordingServer::TCall &call) { return call.Name == u"Bogus"; };
    const TAutoVariant app(server.NewInstance());
    try {
        app.Call(u"Bogus"_s, {std::int32_t(1)});
        FAIL() << "no exception";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Source(), u"Recording"_s);
        EXPECT_EQ(e.ErrorCode(), TAutoError::ServerError);
        EXPECT_THAT(e.what(), testing::HasSubstr("Bogus"));
    }
    EXPECT_THROW(app.Get(u"Bogus"_s), EOleSysError); // one handler catches both kinds
}

// Expected results per conversion. nullopt means that conversion must raise TypeMismatch.
struct TConversionCase
{
    const char *name;
    TAutoVariant value;
    std::optional<std::int32_t> integer;
    std::optional<bool> boolean;
    std::optional<QString> text;
    friend void PrintTo(const TConversionCase &c, std::ostream *os) { *os << c.name; }
};

class AutoVariantConversion : public testing::TestWithParam<TConversionCase>
{
};

// Each conversion either gives the expected value or raises the type-mismatch error; nothing is guessed.
TEST_P(AutoVariantConversion, GivesTheValueOrRaisesTypeMismatch)
{
    const TConversionCase &c = GetParam();
    // A conversion that returns normally where a mismatch was expected counts as a failure.
    auto expectMismatch = [](auto convert) {
        try {
            convert();
            ADD_FAILURE() << "no type mismatch";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), TAutoError::TypeMismatch);
        }
    };
    if (c.integer)
        EXPECT_EQ(c.value.ToInteger(), *c.integer);
    else
        expectMismatch([&] { return c.value.ToInteger(); });
    if (c.boolean)
        EXPECT_EQ(c.value.ToBoolean(), *c.boolean);
    else
        expectMismatch([&] { return c.value.ToBoolean(); });
    if (c.text)
        EXPECT_EQ(c.value.ToText(), *c.text);
    else
        expectMismatch([&] { return c.value.ToText(); });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AutoVariantConversion,
    testing::Values(TConversionCase{"empty", TAutoVariant(), 0, false, QString()},
                    TConversionCase{"integer", TAutoVariant(std::int32_t(-7)), -7, true, u"-7"_s},
                    TConversionCase{"boolean_true_is_all_bits", TAutoVariant(true), -1, true, u"True"_s},
                    TConversionCase{"numeric_text", TAutoVariant(u" 42 "_s), 42, std::nullopt, u" 42 "_s},
                    TConversionCase{"boolean_text", TAutoVariant(u"FALSE"_s), std::nullopt, false, u"FALSE"_s},
                    TConversionCase{"integer_overflow_text", TAutoVariant(u"4294967296"_s), std::nullopt, std::nullopt,
                                    u"4294967296"_s},
                    TConversionCase{"object", TAutoVariant(TRecordingServer().NewInstance()), std::nullopt,
                                    std::nullopt, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(AutoRegistry, CreateMakesNewInstancesAndAttachFindsTheLatestStillRunning)
{
    TRecordingServer server;
    // For this test's scope, each creation under ServerName calls server.NewInstance.
    TScopedAutoServer scoped(ServerName, [&] { return server.NewInstance(); });

    try {
        // Before anything is created, attaching fails with NotRunning rather than NotRegistered.
        GetActiveOleObject(ServerName);
        FAIL() << "attached with nothing running";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), TAutoError::NotRunning);
    }
    {
        const TAutoVariant first = CreateOleObject(ServerName);
        const TAutoVariant second = CreateOleObject(u"tocsinet.testserver"_s); // names ignore case
        EXPECT_NE(first, second);
        // Attach finds the latest instance created; once that one is revoked, the first is found
        // again.
        EXPECT_EQ(GetActiveOleObject(ServerName), second);
        autoRegistry().Revoke(second.Object().get());
        EXPECT_EQ(GetActiveOleObject(ServerName), first);
    }
    EXPECT_EQ(server.Created, 2);
    EXPECT_EQ(server.Released, 2); // the registry holds no instance alive
    // Once both variants are gone, nothing is left running under the name.
    EXPECT_THROW(GetActiveOleObject(ServerName), EOleSysError);
}

TEST(AutoRegistry, UnknownNamesAndFailingFactoriesRaiseTheSystemError)
{
    // Returns the system error code, or nullopt when the server's own error or no error at all
    // came.
    const auto codeOf = [](auto call) {
        try {
            call();
        } catch (const EOleException &) {
            return std::optional<TAutoError>(); // the server's error is wrong here
        } catch (const EOleSysError &e) {
            return std::optional<TAutoError>(e.ErrorCode());
        }
        return std::optional<TAutoError>();
    };
    EXPECT_EQ(codeOf([] { CreateOleObject(u"No.Such.Server"_s); }), TAutoError::NotRegistered);
    EXPECT_EQ(codeOf([] { GetActiveOleObject(u"No.Such.Server"_s); }), TAutoError::NotRegistered);

    TScopedAutoServer failing(ServerName,
                              []() -> std::shared_ptr<IAutoObject> { throw std::runtime_error("display not found"); });
    // A factory that throws gives StartFailed, and so does one that returns a null object.
    EXPECT_EQ(codeOf([] { CreateOleObject(ServerName); }), TAutoError::StartFailed);
    {
        TScopedAutoServer null(ServerName, [] { return std::shared_ptr<IAutoObject>(); });
        EXPECT_EQ(codeOf([] { CreateOleObject(ServerName); }), TAutoError::StartFailed);
    }
    // Unregister removes the name even while the scoped `failing` registration still lives.
    autoRegistry().Unregister(ServerName);
    EXPECT_EQ(codeOf([] { CreateOleObject(ServerName); }), TAutoError::NotRegistered);
}

TEST(AutoRegistry, SpreadsheetServerIsBuiltInAndLeavesTheRunningListOnQuit)
{
    // Should the quit fail, the export must not reach the user's cache or spreadsheet program.
    QTemporaryDir cache;
    // The cache and spreadsheet-program variables are set for this test only and restored when
    // they go out of scope.
    TScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    TScopedEnv program("TOCSINET_SPREADSHEET", "true");
    // The spreadsheet server needs no TScopedAutoServer: it is built in, and once created it can
    // be attached to.
    const TAutoVariant app = CreateOleObject(u"Excel.Application"_s);
    EXPECT_EQ(GetActiveOleObject(u"Excel.Application"_s), app);
    app.Call(u"Quit"_s); // nothing is written or opened
    // Quit takes it off the running list although app still holds it.
    EXPECT_THROW(GetActiveOleObject(u"Excel.Application"_s), EOleSysError);
}

} // namespace
