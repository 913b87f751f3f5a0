/*
 * Checks where the focus goes around a lookup combo that, once entered, covers itself with an edit
 * overlay reached through EditBox(). EditBox() returns null whenever the pair has been left, and
 * the tests use that as the sign of a completed exit. The checks cover Tab order, the order of
 * enter, exit and invalid callbacks between two combos, and typed text that survives repaints,
 * pointer moves, resizes and another window but not a record move. They also cover rejection of
 * texts that no list can confirm and survival of a destroyed data set or combo. Each test builds a
 * LookupForm, shows it, enters the combo, types through Type and checks the overlay text, the
 * caret, the stored city key and the Invalid and Notice.Errors lists.
 */
#include "support/TestSupport.h"

#include "LookupForm.h"

#include <QApplication>
#include <QPointer>

namespace {

// --- Where the focus goes ---------------------------------------------------------------------------------------

TEST(LookupTabOrder, OverlayTakesTheComboPlaceBetweenItsNeighbours)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField, true); // Before, combo, Sibling
    form.Show();
    // Each pass enters the combo again, because the previous Tab tore the overlay down. One
    // keystroke must reach the neighbour on that side, so the overlay and the combo never count as
    // two separate stops.
    for (const auto &[modifiers, expected] :
         {std::pair{Qt::NoModifier, form.Sibling}, {Qt::ShiftModifier, form.Before}}) {
        form.Enter();
        QTest::keyClick(form.Combo->EditBox(), Qt::Key_Tab, modifiers);
        // Focus changes can arrive queued, so they are let through before the check.
        QCoreApplication::processEvents();
        // A nonzero modifiers value means the Shift pass, and that labels whichever direction
        // failed.
        EXPECT_TRUE(expected->hasFocus()) << (modifiers ? "Shift+Tab" : "Tab");
        EXPECT_EQ(form.Combo->EditBox(), nullptr);
    }
    QTest::keyClick(form.Before, Qt::Key_Tab);
    // Entry from Tab builds the overlay and hands it the focus after the key event, so the check
    // polls for up to 2000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Combo->EditBox() && form.Combo->EditBox()->hasFocus(); }, 2000))
        << "Tab from the control before enters the pair";
    // Entered by Tab, the whole held value is selected, so "forl" replaces it and completes to
    // Forlì on its own.
    form.Type(u"forl"_s);
    EXPECT_EQ(form.OverlayText(), u"Forlì"_s) << "tabbed into, the value is selected and typing replaces it";
}

// Exit and entry between two lookup combos; the second one on the form is constructed first.
TEST(LookupTwoCombos, ExitOfTheOldComboComesBeforeEntryOfTheNew)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    // Bound to the same source and field as the first combo and appended to the window layout, so
    // both combos show one record's city.
    auto *second = new TMyDBLookupComboBox(&form.Window);
    form.Window.layout()->addWidget(second);
    second->SetDataSource(&form.PeopleSource);
    second->SetDataField(u"city"_s);
    QStringList log;
    form.Combo->OnEnter = [&](TDBLookupComboBox &) { log.append(u"enter first"_s); };
    form.Combo->OnExit = [&](TDBLookupComboBox &) { log.append(u"exit first"_s); };
    second->OnEnter = [&](TDBLookupComboBox &) { log.append(u"enter second"_s); };
    second->OnExit = [&](TDBLookupComboBox &) { log.append(u"exit second"_s); };
    // Only the second combo logs invalid texts here; the first one's rejections are checked
    // through form.Invalid.
    second->OnInvalidValue = [&](TMyDBLookupComboBox &, QString text) { log.append(u"invalid second "_s + text); };
    form.Show();
    log.clear(); // the window's first focus passed through the first combo
    second->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->EditBox() && second->EditBox()->hasFocus(); }, 2000));
    form.Enter();
    // Exit of the combo being left is logged before entry of the next one, whichever combo was
    // built first.
    EXPECT_EQ(log, (QStringList{u"enter second"_s, u"exit second"_s, u"enter first"_s}));

    // The first pair rejects its text and asks for the focus back; the second one, entered and left again by that
    // request, is not judged, so the two never take the focus from each other.
    form.Type(u"<clear>"_s);
    form.Type(u"zz"_s);
    log.clear();
    second->setFocus(Qt::TabFocusReason);
    // The first combo's request to take the focus back travels through several queued events, so
    // twenty passes give it time to finish.
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    // zz is reported once, and the log has no "invalid second", so the second pair was not judged
    // on its brief entry.
    EXPECT_EQ(form.Invalid, QStringList{u"zz"_s});
    EXPECT_EQ(log, (QStringList{u"exit first"_s, u"enter second"_s, u"exit second"_s, u"enter first"_s}));
    ASSERT_NE(form.Combo->EditBox(), nullptr);
    EXPECT_TRUE(form.Combo->EditBox()->hasFocus());
    // The second pair was left again, so its overlay is gone.
    EXPECT_EQ(second->EditBox(), nullptr);
}

// --- What the user typed stays ----------------------------------------------------------------------------------

struct TDisturbCase
{
    // Printed in failure output and used as the instance name.
    const char *name;
    // Runs while the overlay holds completed text; it must not amount to a change of the data.
    std::function<void(LookupForm &)> disturb;
    friend void PrintTo(const TDisturbCase &c, std::ostream *os) { *os << c.name; }
};

class LookupTypedText : public testing::TestWithParam<TDisturbCase>
{
};

// After "forl" completes to Forlì with the caret at 4, the disturbance must cause no exit and must
// not move the text, the caret or the overlay. Leaving afterwards then writes key 4 exactly once.
TEST_P(LookupTypedText, SurvivesWhatIsNoChangeOfTheData)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    int exits = 0;
    form.Show();
    // Hooked after Show, so focus passes caused by showing the window are not counted.
    form.Combo->OnExit = [&](TDBLookupComboBox &) { ++exits; };
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"forl"_s);
    ASSERT_EQ(form.OverlayText(), u"Forlì"_s);
    GetParam().disturb(form);
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 0);
    ASSERT_NE(form.Combo->EditBox(), nullptr);
    EXPECT_EQ(form.OverlayText(), u"Forlì"_s);
    EXPECT_EQ(form.Caret(), 4);
    // The overlay sits 2 px up and left of the combo's origin at the combo's current size. After a
    // resize the combo's new size is used, so the overlay must follow it.
    EXPECT_EQ(form.Combo->EditBox()->geometry(), QRect(-2, -2, form.Combo->width(), form.Combo->height()));
    form.Leave();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(form.Invalid.isEmpty());
    EXPECT_EQ(form.CityId(), QVariant(4));
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Disturbances, LookupTypedText,
                         testing::Values(TDisturbCase{"repaint", [](LookupForm &f) { f.Combo->repaint(); }},
                                         TDisturbCase{"pointer_across_the_pair",
                                                      [](LookupForm &f) {
                                                          // The pointer crosses the overlay, the combo's far
                                                          // right corner and the sibling, then a paint
                                                          // follows, to show that hovering does not rebuild
                                                          // the overlay.
                                                          QTest::mouseMove(f.Combo->EditBox(), QPoint(5, 5));
                                                          QTest::mouseMove(f.Combo, QPoint(f.Combo->width() - 1, 1));
                                                          QTest::mouseMove(f.Sibling, QPoint(5, 5));
                                                          f.Combo->repaint();
                                                      }},
                                         TDisturbCase{"resize",
                                                      [](LookupForm &f) {
                                                          // A resize lays the combo out again; processing
                                                          // events applies it before the paint.
                                                          f.Window.resize(f.Window.width() + 40,
                                                                          f.Window.height() + 10);
                                                          QCoreApplication::processEvents();
                                                          f.Combo->repaint();
                                                      }},
                                         TDisturbCase{"expose",
                                                      [](LookupForm &f) {
                                                          // update only schedules a paint, while repaint on
                                                          // the window paints at once and includes the combo.
                                                          f.Combo->update();
                                                          f.Window.repaint();
                                                      }},
                                         TDisturbCase{"another_window_opens_and_closes",
                                                      [](LookupForm &f) {
                                                          // A local application-modal window takes the
                                                          // activation and is closed before it leaves scope.
                                                          QWidget dialog;
                                                          dialog.setWindowModality(Qt::ApplicationModal);
                                                          dialog.show();
                                                          // A failing ASSERT returns only from this lambda,
                                                          // and the test body goes on to its own checks.
                                                          ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
                                                          // Losing the focus to another window is not an exit;
                                                          // the test body confirms no OnExit ran.
                                                          EXPECT_FALSE(f.Combo->EditBox()->hasFocus());
                                                          f.Combo->repaint();
                                                          dialog.close();
                                                          f.Window.activateWindow();
                                                          ASSERT_TRUE(QTest::qWaitForWindowActive(&f.Window));
                                                          // When the window is active again, the focus returns
                                                          // to the overlay, not to the combo or the sibling.
                                                          EXPECT_TRUE(f.Combo->EditBox()->hasFocus())
                                                              << "back where the user typed";
                                                      }}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(LookupDataChange, ReplacesTheTypedText)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"forl"_s);
    // Moving the record is a change of the data, so the typed text is dropped.
    form.People->Next(); // Bruno, no city
    form.Combo->repaint();
    EXPECT_EQ(form.OverlayText(), QString()) << "the record moved: the overlay shows its value";
}

// --- Texts that nothing can confirm -----------------------------------------------------------------------------

struct TUnconfirmedCase
{
    const char *name;
    std::function<void(LookupForm &)> setUp;
    // Number of error boxes expected for the case; other setups must stay silent.
    int errors;
    friend void PrintTo(const TUnconfirmedCase &c, std::ostream *os) { *os << c.name; }
};

class LookupUnconfirmedText : public testing::TestWithParam<TUnconfirmedCase>
{
};

// Every setup leaves no list that can confirm "forl". Leaving therefore reports it, keeps key 2
// and never puts the data set into edit.
TEST_P(LookupUnconfirmedText, WritesNothingAndIsRejected)
{
    const TUnconfirmedCase &c = GetParam();
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    // A match must come from a search, never from wherever the shared list happens to stand.
    form.Cities->Last(); // the shared list stands on a record that has nothing to do with the typing
    // Applied before Show, so the spoiled list is already in place when the overlay is built at
    // entry.
    c.setUp(form);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"forl"_s);
    form.Leave();
    EXPECT_EQ(form.Invalid, QStringList{u"forl"_s});
    EXPECT_EQ(form.CityId(), QVariant(2));
    EXPECT_EQ(form.People->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form.Notice.Errors.size(), c.errors) << form.Notice.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lists, LookupUnconfirmedText,
                         testing::Values(TUnconfirmedCase{"list_field_index_past_the_last_name",
                                                          [](LookupForm &f) { f.Combo->SetListFieldIndex(2); }, 0},
                                         TUnconfirmedCase{"list_closed_at_entry",
                                                          [](LookupForm &f) { f.Cities->Close(); }, 0},
                                         // The combo and the overlay read " name" alike: neither finds such a field,
                                         // and the error is told once, not at every keystroke.
                                         TUnconfirmedCase{"list_field_with_a_space",
                                                          [](LookupForm &f) {
                                                              f.Combo->SetListField(u"province; name"_s);
                                                              // With no field " name", the combo shows nothing
                                                              // even though the record has a city.
                                                              EXPECT_EQ(f.Combo->Text(), QString());
                                                          },
                                                          1}),
                         [](const auto &row) { return std::string(row.param.name); });

// --- Lifetimes --------------------------------------------------------------------------------------------------

TEST(LookupLifetime, MainDataSetDestroyedUnderTheOverlay)
{
    LookupForm form(TTestEngine::SQLite, TBinding::LookupField);
    form.Show();
    form.Enter();
    // The data set goes away while the overlay still refers to it through the binding.
    form.People.reset();
    form.Type(u"f"_s); // read a field of the destroyed data set before
    EXPECT_EQ(form.OverlayText(), u"f"_s) << "no list to complete from";
    form.Leave();
    // Leaving still runs the rejection, without touching the destroyed data set.
    EXPECT_EQ(form.Invalid, QStringList{u"f"_s}) << "nothing confirmed it";
}

// Records errors like the real box, and lets the form go while the box would be open.
class TDestroyingNotice final : public IUserNotice
{
public:
    // Installs itself as the notice for the whole program at construction and removes itself at
    // destruction, so it must outlive every call that can raise an error.
    explicit TDestroyingNotice(QWidget *victim) : m_victim(victim) { setUserNotice(this); }
    ~TDestroyingNotice() override { setUserNotice(nullptr); }
    void Beep() override {}
    void Message(QWidget *, const QString &, const QString &, Icon) override {}
    void Error(QWidget *, const QString &text) override
    {
        Errors.append(text);
        // If the target is already gone, the QPointer yields null and the delete does nothing, so
        // a second error is harmless.
        delete m_victim.data(); // as a form closing in the box's event loop would
    }
    QStringList Errors;

private:
    QPointer<QWidget> m_victim;
};

struct TBoxCase
{
    // Printed in failure output and used as the instance name.
    const char *name;
    // Breaks the form so that exactly one error comes from typing the keys or from leaving.
    std::function<void(LookupForm &)> spoil;
    const char *keys;
    friend void PrintTo(const TBoxCase &c, std::ostream *os) { *os << c.name; }
};

class LookupErrorBox : public testing::TestWithParam<TBoxCase>
{
};

// The error box deletes the combo from within the combo's own handling. The test passes if the
// program survives, exactly one error was shown and the combo is gone.
TEST_P(LookupErrorBox, ComboDestroyedWhileTheBoxIsOpenIsNoCrash)
{
    const TBoxCase &c = GetParam();
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    c.spoil(form);
    // Installed only after the text is cleared, so only errors from the case's keys or from the
    // exit count.
    TDestroyingNotice notice(form.Combo);
    // Lets the test see the combo's deletion without touching freed memory.
    const QPointer<TMyDBLookupComboBox> combo(form.Combo);
    form.Type(QString::fromUtf8(c.keys));
    // Deferred deletion and focus events need a few passes, and the loop stops early once the
    // combo is gone.
    for (int k = 0; k < 3 && combo; ++k)
        QCoreApplication::processEvents();
    // If typing raised no error, leaving is what triggers it.
    if (combo)
        form.Leave();
    for (int k = 0; k < 3; ++k)
        QCoreApplication::processEvents();
    EXPECT_EQ(notice.Errors.size(), 1);
    EXPECT_TRUE(combo.isNull());
}

INSTANTIATE_TEST_SUITE_P(Boxes, LookupErrorBox,
                         testing::Values(TBoxCase{"search", [](LookupForm &f) { f.Cities->Close(); }, "f"},
                                         TBoxCase{"write_back", [](LookupForm &f) { f.People->SetReadOnly(true); },
                                                  "forl"}),
                         [](const auto &row) { return std::string(row.param.name); });

// --- Exit details -----------------------------------------------------------------------------------------------

TEST(LookupExit, InvalidValueIsReportedBeforeOnExit)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    QStringList log;
    // Hooked before Show, while OnExit is hooked after it, so that showing adds nothing to the
    // log.
    form.Combo->OnInvalidValue = [&](TMyDBLookupComboBox &, QString text) { log.append(u"invalid "_s + text); };
    form.Show();
    form.Combo->OnExit = [&](TDBLookupComboBox &) { log.append(u"exit"_s); };
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"zz"_s);
    form.Leave();
    // The invalid report comes before OnExit, so an exit handler already knows the text was
    // rejected.
    EXPECT_EQ(log, (QStringList{u"invalid zz"_s, u"exit"_s}));
}

TEST(LookupExit, CloseUpWithoutChoiceAfterUnmatchedTypingShowsTheHeldValue)
{
    LookupForm form(TTestEngine::SQLite, TBinding::DataField);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"zz"_s);
    ASSERT_FALSE(form.Combo->ValueMatched());
    form.Combo->EditBox()->showPopup();
    ASSERT_TRUE(form.Combo->ListVisible());
    // false closes the list without choosing a row.
    form.Combo->CloseUp(false); // Escape
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Combo->EditBox() && form.Combo->EditBox()->hasFocus(); }, 2000));
    EXPECT_TRUE(form.Combo->ValueMatched());
    // Closing without a choice gives up the unmatched typing and shows the held value again. That
    // is why the later exit reports nothing, keeps key 2 and leaves the data set browsing.
    EXPECT_EQ(form.OverlayText(), u"Rovigo"_s) << "no typed text stays shown beside a value judged matched";
    form.Leave();
    EXPECT_TRUE(form.Invalid.isEmpty());
    EXPECT_EQ(form.CityId(), QVariant(2));
    EXPECT_EQ(form.People->State(), TDataSetState::dsBrowse);
}

TEST(LookupCaret, CompletionReplacingASelectionKeepsTheCaret)
{
    LookupForm form(TTestEngine::SQLite, TBinding::LookupField);
    form.Show();
    form.Enter();
    form.Type(u"<clear>"_s);
    form.Type(u"ro"_s);
    ASSERT_EQ(form.OverlayText(), u"Roma"_s);
    // The caret stands at 2 after "ro", so Shift+End selects the completed tail "ma".
    QTest::keyClick(form.Combo->EditBox(), Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(form.Combo->EditBox()->lineEdit()->selectedText(), u"ma"_s);
    // "v" replaces the selection, giving "Rov", which completes to Rovigo. The caret lands after
    // the typed "v" at 3, and the new tail is not left selected.
    form.Type(u"v"_s);
    EXPECT_EQ(form.OverlayText(), u"Rovigo"_s);
    EXPECT_EQ(form.Caret(), 3);
    EXPECT_FALSE(form.Combo->EditBox()->lineEdit()->hasSelectedText());
}

} // namespace
