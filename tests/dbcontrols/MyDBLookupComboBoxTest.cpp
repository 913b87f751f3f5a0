/*
 * Table-driven checks of the lookup combo's typing, overlay, exit and write-back. Each typing step
 * is checked for the completed text, the caret and the match state, with each character filter and
 * with both bindings, data field and lookup field. The search is repeated on every engine that
 * TOCSINET_ENGINES yields, for letter case and accents. Exit tests check that unmatched text is
 * rejected and nothing is written, and that a matched key is stored in the record without posting.
 * Error tests check that a failing write shows one box and leaves the field and state as they
 * were. Mouse tests separate a press in the button strip from a press elsewhere.
 */
#include "support/TestSupport.h"

#include "LookupForm.h"

#include <QApplication>

namespace {

// --- Typing: filter, completion from the list, caret kept, stale tail cut -------------------------------------

struct TTypeStep
{
    // Passed to Type as they stand; "<clear>" empties the text, as the steps expecting "" with
    // caret 0 show.
    const char *keys;
    const char *text;
    // Expected cursor position, which stays after the typed characters, not after the completion.
    int caret;
    // Emptying the text keeps the match state it had. In emptying_searches_nothing, "x" leaves it
    // false and "<clear>" keeps false; "f" makes it true and the next "<clear>" keeps true.
    bool matched;
};

struct TTypingCase
{
    const char *name;
    TBinding binding;
    CharFilterType filter;
    std::vector<TTypeStep> steps;
    friend void PrintTo(const TTypingCase &c, std::ostream *os) { *os << c.name; }
};

class LookupTyping : public testing::TestWithParam<TTypingCase>
{
};

TEST_P(LookupTyping, CompletesFromTheListKeepingTheCaret)
{
    const TTypingCase &c = GetParam();
    LookupForm form(TTestEngine::SQLite, c.binding);
    form.People->Next(); // Bruno: no city, the overlay starts empty
    // Set before Show, so the overlay starts with this filter.
    form.Combo->SetCharFilter(c.filter);
    form.Show();
    form.Enter();
    ASSERT_EQ(form.OverlayText(), QString());
    for (const TTypeStep &step : c.steps) {
        SCOPED_TRACE(step.keys);
        form.Type(QString::fromUtf8(step.keys));
        EXPECT_EQ(form.OverlayText(), QString::fromUtf8(step.text));
        EXPECT_EQ(form.Caret(), step.caret);
        EXPECT_EQ(form.Combo->ValueMatched(), step.matched);
    }
    // No step of any sequence may raise an error box.
    EXPECT_TRUE(form.Notice.Errors.isEmpty()) << form.Notice.Errors.join(u'\n').toStdString();
}

// The typed prefix is searched in the list and the rest of the found name follows it. In
// no_match_cuts_the_stale_tail, "r" gives Roma; "x" then searches "Rx" rather than "Romax", so the
// completed tail is dropped first. In takes_the_list_values_case, "ROVE" shows rovereto as the
// list holds it. With first_cap, "rove" shows Rovereto, so the filter also rewrites the list
// value. chNumber drops "r" and "1" matches nothing, while chDate drops "r" and leaves an empty,
// matched text.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LookupTyping,
    testing::Values(
        TTypingCase{"rome_then_rovigo",
                    TBinding::LookupField,
                    CharFilterType::chDefault,
                    {{"r", "Roma", 1, true}, {"o", "Roma", 2, true}, {"v", "Rovigo", 3, true}}},
        TTypingCase{"takes_the_list_values_case",
                    TBinding::LookupField,
                    CharFilterType::chDefault,
                    {{"ROVE", "rovereto", 4, true}}},
        TTypingCase{"all_caps", TBinding::LookupField, CharFilterType::chAllCaps, {{"r", "ROMA", 1, true}}},
        TTypingCase{"first_cap_rewrites_the_list_value",
                    TBinding::LookupField,
                    CharFilterType::chFirstCap,
                    {{"rove", "Rovereto", 4, true}, {"<clear>", "", 0, true}, {"l'", "L'Aquila", 2, true}}},
        TTypingCase{"first_cap_cong",
                    TBinding::LookupField,
                    CharFilterType::chFirstCapCong,
                    {{"rove", "Rovereto", 4, true}, {"<clear>", "", 0, true}, {"l'", "L'Aquila", 2, true}}},
        TTypingCase{"number_drops_letters", TBinding::LookupField, CharFilterType::chNumber, {{"r1", "1", 1, false}}},
        TTypingCase{"date_drops_letters", TBinding::LookupField, CharFilterType::chDate, {{"r", "", 0, true}}},
        TTypingCase{
            "accented_capitals", TBinding::LookupField, CharFilterType::chDefault, {{"FORLÌ", "Forlì", 5, true}}},
        TTypingCase{"accented_small", TBinding::DataField, CharFilterType::chDefault, {{"forlì", "Forlì", 5, true}}},
        TTypingCase{"no_match_cuts_the_stale_tail",
                    TBinding::LookupField,
                    CharFilterType::chDefault,
                    {{"r", "Roma", 1, true}, {"x", "Rx", 2, false}, {"y", "Rxy", 3, false}}},
        TTypingCase{
            "unsized_key_searches_the_whole_text",
            TBinding::DataField,
            CharFilterType::chDefault,
            {{"r", "Roma", 1, true}, {"o", "Roma", 2, true}, {"v", "Rovigo", 3, true}, {"x", "Rovx", 4, false}}},
        TTypingCase{"whole_name_on_an_unsized_key",
                    TBinding::DataField,
                    CharFilterType::chDefault,
                    {{"roma", "Roma", 4, true}}},
        TTypingCase{
            "emptying_searches_nothing",
            TBinding::LookupField,
            CharFilterType::chDefault,
            {{"x", "x", 1, false}, {"<clear>", "", 0, false}, {"f", "Forlì", 1, true}, {"<clear>", "", 0, true}}}),
    [](const auto &row) { return std::string(row.param.name); });

// The search runs on the data set of each engine: letter case and accents must match alike on both.
class LookupTypingOnEngines : public testing::TestWithParam<std::tuple<TTestEngine, TBinding>>
{
};

TEST_P(LookupTypingOnEngines, CompletesIgnoringLetterCase)
{
    // Runs every engine with both bindings, since the search runs on each engine's own data set.
    const auto &[engine, binding] = GetParam();
    LookupForm form(engine, binding);
    form.Show();
    form.Enter();
    for (const auto &[keys, text] : {std::pair{u"ROVE"_s, u"rovereto"_s},
                                     {u"rov"_s, u"Rovigo"_s},
                                     {u"FORLÌ"_s, u"Forlì"_s},
                                     {u"l'a"_s, u"L'Aquila"_s}}) {
        form.Type(u"<clear>"_s);
        // Each text starts from empty, so one completion cannot feed the next.
        form.Type(keys);
        EXPECT_EQ(form.OverlayText(), text) << keys.toStdString();
        // The caret stays after what was typed: 4 after "ROVE", even though the text becomes
        // rovereto.
        EXPECT_EQ(form.Caret(), keys.size());
        EXPECT_TRUE(form.Combo->ValueMatched());
    }
    form.Leave();
    // The last text completed, L'Aquila, has key 5, which leaving writes.
    EXPECT_EQ(form.CityId().toInt(), 5);
    EXPECT_TRUE(form.Notice.Errors.isEmpty()) << form.Notice.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, LookupTypingOnEngines,
                         testing::Combine(TOCSINET_ENGINES,
                                          testing::Values(TBinding::DataField, TBinding::LookupField)),
                         [](const auto &row) {
                             // Builds the instance name from the engine name and a suffix for the
                             // binding.
                             return std::string(EngineName(std::get<0>(row.param))) +
                                    (std::get<1>(row.param) == TBinding::DataField ? "_data_field" : "_lookup_field");
                         });

TEST(LookupOverlay, TextFromTheComboIsNeitherFilteredNorSearched)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Combo->SetCharFilter(CharFilterType::chAllCaps);
    form.Show();
    form.Enter();
    // Text that comes from the combo's own value is not passed through the chAllCaps filter.
    EXPECT_EQ(form.OverlayText(), u"Rovigo"_s) << "shown as the list holds it";
    form.Cities->Last(); // a search would move the list
    form.People->Edit();
    // The key changes from outside the overlay, as another control or code would change it.
    form.People->FieldByName(u"city_id"_s).SetValue(4);
    form.Combo->repaint();
    EXPECT_EQ(form.OverlayText(), u"Forlì"_s);
    // The list stays on the last record, so showing Forlì for key 4 did not search the list.
    EXPECT_EQ(form.Cities->RecNo(), 5);
    form.Combo->SetCharFilter(CharFilterType::chDefault);
    // Changing the filter while the overlay is up takes effect in the overlay at once.
    EXPECT_EQ(form.Combo->EditBox()->CharFilter(), CharFilterType::chDefault) << "reaches the overlay at once";
}

TEST(LookupOverlay, CarriesTheComboAccessibleName)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Combo->setAccessibleName(u"Customer city"_s);
    form.Show();
    form.Enter();
    ASSERT_NE(form.Combo->EditBox(), nullptr);
    // The overlay copies the combo's accessible name, and the combo keeps its own.
    EXPECT_EQ(form.Combo->EditBox()->accessibleName(), u"Customer city"_s);
    EXPECT_EQ(form.Combo->accessibleName(), u"Customer city"_s);
}

TEST(LookupOverlay, ListFieldNameKeepsItsSpaces)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    // The index picks one entry of the semicolon-separated list, keeping any leading space. For
    // example, "province; name" at index 1 gives " name", and an index past the last entry gives
    // an empty name.
    for (const auto &[list, index, name] : {std::tuple{"name;province", 0, "name"},
                                            {"province;name", 1, "name"},
                                            {"province; name", 1, " name"},
                                            {"name", 3, ""}}) {
        form.Combo->SetListField(QString::fromUtf8(list));
        form.Combo->SetListFieldIndex(index);
        // A standalone overlay attached to the combo only to read the name it would use.
        TEditLookupComboBox box;
        box.SetDBCombo(form.Combo);
        EXPECT_EQ(box.ResultFieldName(), QString::fromUtf8(name)) << list << " " << index;
    }
}

// --- Entry and exit -------------------------------------------------------------------------------------------

TEST(LookupExit, TabbingThroughWithoutTypingIsValidAndWritesNothing)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    form.Enter();
    EXPECT_EQ(form.Combo->EditBox()->objectName(), u"EditBox"_s);
    // The overlay covers the combo with a 2 px offset up and left, at the combo's size.
    EXPECT_EQ(form.Combo->EditBox()->geometry(), QRect(-2, -2, form.Combo->width(), form.Combo->height()));
    form.Cities->First(); // another control moved the shared list: it says nothing about this record's key
    form.Leave();
    EXPECT_TRUE(form.Invalid.isEmpty());
    EXPECT_TRUE(form.Sibling->hasFocus());
    EXPECT_EQ(form.Combo->EditBox(), nullptr);
    EXPECT_EQ(form.CityId(), QVariant(2));
    // Passing through writes nothing, keeps key 2 and leaves the data set browsing.
    EXPECT_EQ(form.People->State(), TDataSetState::dsBrowse);
}

TEST(LookupExit, TabAndShiftTabLeaveThePairInOneStep)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    // On this form both directions leave the pair in one keystroke and reach Sibling.
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        form.Enter();
        QTest::keyClick(form.Combo->EditBox(), Qt::Key_Tab, modifiers);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.Sibling->hasFocus()) << int(modifiers);
        EXPECT_EQ(form.Combo->EditBox(), nullptr);
    }
    form.Combo->setFocus(Qt::TabFocusReason);
    // While the overlay holds the focus, the combo takes none, so no Tab step can stop on it.
    EXPECT_EQ(form.Combo->focusPolicy(), Qt::NoFocus);
    form.Leave();
    EXPECT_EQ(form.Combo->focusPolicy(), Qt::TabFocus) << "the combo can be tabbed into again";
}

struct TExitCase
{
    const char *name;
    // RecNo: 1 Anna (Rovigo), 2 Bruno (no city).
    int person; // RecNo: 1 Anna (Rovigo), 2 Bruno (no city)
    // Copied to the combo's ExactListValue; false lets any text pass the exit.
    bool exactListValue;
    // false removes the form's invalid-value handler, so nothing reaches form.Invalid even when
    // the text is rejected.
    bool handler;
    // Expected outcome of the exit: the focus comes back to the overlay instead of moving on.
    bool rejected;
    friend void PrintTo(const TExitCase &c, std::ostream *os) { *os << c.name; }
};

class LookupUnmatchedExit : public testing::TestWithParam<TExitCase>
{
};

TEST_P(LookupUnmatchedExit, RejectsTypedTextWhateverTheFieldHeld)
{
    const TExitCase &c = GetParam();
    LookupForm form(TTestEngine::SQLite, TBinding::LookupField);
    form.People->SetRecNo(c.person);
    // Taken before any typing, to check that an unmatched text leaves the field and the shown
    // value as they were.
    const QVariant before = form.CityId();
    const QString shown = form.Combo->Text();
    form.Combo->ExactListValue = c.exactListValue;
    if (!c.handler)
        form.Combo->OnInvalidValue = nullptr;
    form.Show();
    int exits = 0;
    form.Combo->OnExit = [&](TDBLookupComboBox &) { ++exits; };
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"Milano"_s);
    form.Leave();
    EXPECT_EQ(exits, 1) << "the exit completes in every case";
    // A report appears only when the text is rejected and a handler is present.
    EXPECT_EQ(form.Invalid, c.rejected && c.handler ? QStringList{u"Milano"_s} : QStringList());
    EXPECT_EQ(form.CityId(), before) << "an unmatched text writes nothing";
    if (!c.rejected) {
        EXPECT_TRUE(form.Sibling->hasFocus());
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Combo->EditBox() && form.Combo->EditBox()->hasFocus(); }, 2000));
    EXPECT_EQ(form.OverlayText(), shown) << "the value held before the rejected typing";
    form.Leave();
    EXPECT_TRUE(form.Sibling->hasFocus()) << "leaving again untouched is valid";
    // Leaving the second time adds no report, so the list holds at most the first one.
    EXPECT_LE(form.Invalid.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupUnmatchedExit,
                         testing::Values(TExitCase{"field_with_a_value", 1, true, true, true},
                                         TExitCase{"empty_field", 2, true, true, true},
                                         TExitCase{"without_a_handler", 1, true, false, true},
                                         TExitCase{"any_text_allowed", 1, false, true, false}),
                         [](const auto &row) { return std::string(row.param.name); });

// --- Write-back on both engines -------------------------------------------------------------------------------

struct TWriteCase
{
    const char *name;
    TBinding binding;
    // Separate Type calls are split at '|'; an empty string types nothing after the clear.
    const char *keys;
    // 0 means the field must end up null.
    int cityId; // 0: NULL
    friend void PrintTo(const TWriteCase &c, std::ostream *os) { *os << c.name; }
};

class LookupWriteBack : public testing::TestWithParam<std::tuple<TTestEngine, TWriteCase>>
{
};

TEST_P(LookupWriteBack, StoresTheMatchedKeyWithoutPosting)
{
    const auto &[engine, c] = GetParam();
    LookupForm form(engine, c.binding);
    form.Show();
    form.Enter(); // Anna, Rovigo
    form.Type(u"<clear>"_s);
    // "zz|<clear>" types a failed search and then empties the text, which must still write null.
    for (const QString &keys : QString::fromUtf8(c.keys).split(u'|'))
        form.Type(keys);
    form.Leave();
    EXPECT_TRUE(form.Invalid.isEmpty());
    // The key is written into the record, which stays in edit and is not posted.
    EXPECT_EQ(form.People->State(), TDataSetState::dsEdit);
    if (c.cityId == 0) {
        EXPECT_TRUE(form.CityId().isNull());
    } else {
        EXPECT_EQ(form.CityId().toInt(), c.cityId);
        // The stored key takes the variant type of the list's id field, not that of the typed
        // text.
        EXPECT_EQ(form.CityId().typeId(), form.Cities->FieldByName(u"id"_s).Value().typeId()) << "the key's type";
    }
    // Reads the stored row directly, so a post would show up as a changed city.
    EXPECT_EQ(form.Scalar(u"SELECT city_id FROM people WHERE name = 'Anna'"_s).toInt(), 2) << "not posted";
    EXPECT_TRUE(form.Notice.Errors.isEmpty()) << form.Notice.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Engines, LookupWriteBack,
    testing::Combine(TOCSINET_ENGINES, testing::Values(TWriteCase{"data_field", TBinding::DataField, "forl", 4},
                                                       TWriteCase{"lookup_field", TBinding::LookupField, "L'", 5},
                                                       TWriteCase{"data_field_cleared", TBinding::DataField, "", 0},
                                                       TWriteCase{"lookup_field_cleared", TBinding::LookupField, "", 0},
                                                       TWriteCase{"cleared_after_a_failed_search", TBinding::DataField,
                                                                  "zz|<clear>", 0})),
    [](const auto &row) {
        // Builds the instance name from the engine name and the case name.
        return std::string(EngineName(std::get<0>(row.param))) + "_" + std::get<1>(row.param).name;
    });

TEST(LookupDropDown, WritesTheMatchedValueBeforeTheListOpens)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"forl"_s);
    form.Combo->EditBox()->showPopup();
    // Opening the list first writes the matched key 4, and the list opens on that row.
    EXPECT_EQ(form.CityId(), QVariant(4));
    EXPECT_TRUE(form.Combo->ListVisible());
    EXPECT_EQ(form.Cities->RecNo(), 4) << "the list opens on the value written";
    // Closing without a choice keeps the key just written and shows Forlì again.
    form.Combo->CloseUp(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Combo->EditBox() && form.Combo->EditBox()->hasFocus(); }, 2000));
    EXPECT_EQ(form.OverlayText(), u"Forlì"_s);
    form.Leave();
    EXPECT_TRUE(form.Invalid.isEmpty());
    EXPECT_EQ(form.CityId(), QVariant(4));
}

// --- Write-back errors ----------------------------------------------------------------------------------------

struct TWriteErrorCase
{
    const char *name;
    // Makes the record or its city field refuse the write that leaving attempts.
    std::function<void(LookupForm &)> spoil;
    friend void PrintTo(const TWriteErrorCase &c, std::ostream *os) { *os << c.name; }
};

class LookupWriteError : public testing::TestWithParam<TWriteErrorCase>
{
};

TEST_P(LookupWriteError, ShowsTheErrorBoxAndLeavesTheFieldAsItWas)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    GetParam().spoil(form);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"forl"_s);
    form.Leave(); // an exception escaping here would end the test program
    // The failed write shows exactly one box, keeps key 2, returns the data set to browse and lets
    // the focus move on.
    ASSERT_EQ(form.Notice.Errors.size(), 1);
    EXPECT_EQ(form.CityId().toInt(), 2);
    EXPECT_EQ(form.People->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(form.Sibling->hasFocus()) << "the program goes on";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LookupWriteError,
    testing::Values(TWriteErrorCase{"read_only_data_set", [](LookupForm &f) { f.People->SetReadOnly(true); }},
                    TWriteErrorCase{"read_only_field",
                                    [](LookupForm &f) { f.People->FieldByName(u"city_id"_s).SetReadOnly(true); }}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(LookupWriteError, KeyListNamingSeveralFieldsIsReported)
{
    LookupForm form(TTestEngine::SQLite, TBinding::LookupField);
    // A lookup field whose key list names two fields, "city_id;score", matched against "id;id".
    form.People->AddLookupField(u"city2"_s, *form.Cities, u"city_id;score"_s, u"id;id"_s, u"name"_s);
    form.Combo->SetDataField(u"city2"_s);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"forl"_s);
    form.Leave();
    ASSERT_EQ(form.Notice.Errors.size(), 1);
    // The write fails with one box, and the city key stays 2.
    EXPECT_EQ(form.CityId().toInt(), 2);
    EXPECT_EQ(form.People->State(), TDataSetState::dsBrowse);
}

// --- Mouse ----------------------------------------------------------------------------------------------------

TEST(LookupMouse, PressInTheButtonStripOpensTheList)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    // A point 8 px from the right edge lies in the button strip. The press opens the list and
    // builds the overlay without giving it the focus.
    QTest::mouseClick(form.Combo, Qt::LeftButton, {}, QPoint(form.Combo->width() - 8, form.Combo->height() / 2));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.Combo->ListVisible());
    ASSERT_NE(form.Combo->EditBox(), nullptr);
    EXPECT_FALSE(form.Combo->EditBox()->hasFocus());
    EXPECT_FALSE(form.Sibling->hasFocus());
}

TEST(LookupMouse, PressElsewhereFocusesTheOverlay)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    // A point 17 px from the right edge lies outside the button strip, so the press focuses the
    // overlay and does not open the list.
    QTest::mouseClick(form.Combo, Qt::LeftButton, {}, QPoint(form.Combo->width() - 17, form.Combo->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Combo->EditBox() && form.Combo->EditBox()->hasFocus(); }, 2000));
    EXPECT_FALSE(form.Combo->ListVisible());
}

TEST(LookupMouse, OtherButtonsDoNotFocus)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    // A right press in the strip neither opens the list nor builds the overlay, and the focus
    // stays on Sibling.
    QTest::mouseClick(form.Combo, Qt::RightButton, {}, QPoint(form.Combo->width() - 8, form.Combo->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.Sibling->hasFocus());
    EXPECT_EQ(form.Combo->EditBox(), nullptr);
    form.Enter(); // the right press left no pending strip press behind: the focus goes to the overlay
    EXPECT_FALSE(form.Combo->ListVisible());
}

} // namespace
