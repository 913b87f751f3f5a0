/*
 * Tests TMyComboBox, an editable combo box that rewrites typed text by its character filter and
 * judges the text against its list, bounds and required flag. On losing focus it either raises
 * OnExit or reports an invalid value with a message box or a beep and takes the focus back. The
 * fixture holds a TFakeNotice, whose Beeps and Boxes the tests read, together with Italian formats
 * and a fixed clock, so that dates and decimals read the same on any machine. The tests drive the
 * combo with QTest keys, mouse clicks and focus changes in shown windows. The last two tests cover
 * a combo destroyed while its box is open, and the real QMessageBox.
 */
#include "support/TestSupport.h"

#include "ScopedFormats.h"
#include "controls/MyComboBox.h"
#include "support/FakeClock.h"
#include "support/FakeNotice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

using enum CharFilterType;
using testing::Ref;

// m_clock is declared before m_scopedClock, which is given it, so the clock is built first and
// destroyed last.
class MyComboBoxTest : public testing::Test
{
protected:
    TFakeNotice m_notice;
    TScopedFormats m_formats{TScopedFormats::Italian()};
    TFakeClock m_clock{EncodeDate(2007, 6, 15)};
    TScopedClock m_scopedClock{m_clock};
};

// A default QVariant: a bound left unset, which the rows show leaves that side open.
const QVariant Unset;

struct TValidCase
{
    const char *name;
    CharFilterType kind;
    bool required, exactListValue;
    QVariant min, max;
    QStringList items;
    QString text;
    bool valid;
    friend void PrintTo(const TValidCase &c, std::ostream *os) { *os << c.name; }
};

class MyComboBoxValid : public MyComboBoxTest, public testing::WithParamInterface<TValidCase>
{
};

TEST_P(MyComboBoxValid, JudgesText)
{
    const TValidCase &c = GetParam();
    TMyComboBox combo;
    combo.addItems(c.items);
    combo.SetCharFilter(c.kind);
    combo.SetRequired(c.required);
    combo.SetExactListValue(c.exactListValue);
    combo.SetMinValue(c.min);
    combo.SetMaxValue(c.max);
    combo.setEditText(c.text);
    EXPECT_EQ(combo.ValidData(), c.valid);
}

const QStringList Cities = {u"Roma"_s, u"Milano"_s};

// Number, decimal and date filters judge by value between min and max and ignore the list. The
// plain filter demands an exact item, with case counted, and an empty list accepts no text at all.
// Empty text is valid unless required.
INSTANTIATE_TEST_SUITE_P(
    Cases, MyComboBoxValid,
    testing::Values(
        TValidCase{"item", chDefault, false, true, Unset, Unset, Cities, u"Milano"_s, true},
        TValidCase{"case_counts", chDefault, false, true, Unset, Unset, Cities, u"roma"_s, false},
        TValidCase{"not_an_item", chDefault, false, true, Unset, Unset, Cities, u"Torino"_s, false},
        TValidCase{"part_of_an_item", chDefault, false, true, Unset, Unset, Cities, u"Rom"_s, false},
        TValidCase{"empty", chDefault, false, true, Unset, Unset, Cities, QString(), true},
        TValidCase{"empty_required", chDefault, true, true, Unset, Unset, Cities, QString(), false},
        TValidCase{"required_item", chDefault, true, true, Unset, Unset, Cities, u"Roma"_s, true},
        TValidCase{"empty_list", chDefault, false, true, Unset, Unset, {}, u"Roma"_s, false},
        TValidCase{"free_text", chFirstCap, false, false, Unset, Unset, Cities, u"Torino"_s, true},
        TValidCase{"number_within_not_listed", chNumber, false, true, 1, 30, Cities, u"15"_s, true},
        TValidCase{"number_above_max", chNumber, false, true, 1, 30, Cities, u"40"_s, false},
        TValidCase{"number_only_max_leaves_bottom_open", chNumber, false, true, Unset, 30, Cities, u"-5"_s, true},
        TValidCase{"number_without_bounds", chNumber, false, true, Unset, Unset, Cities, u"99"_s, true},
        TValidCase{"number_empty_required", chNumber, true, true, 1, 30, Cities, QString(), false},
        TValidCase{"decimal_compares_as_decimal", chDecimal, false, true, 0.5, 2.5, {}, u"1,5"_s, true},
        TValidCase{"decimal_above_max", chDecimal, false, true, 0.5, 2.5, {}, u"2,6"_s, false},
        TValidCase{"date_not_a_date", chDate, false, true, QDate(2007, 1, 1), Unset, {}, u"31/02/2007"_s, false},
        TValidCase{"date_within", chDate, false, true, QDate(2007, 1, 1), Unset, {}, u"28/02/2007"_s, true}),
    [](const auto &row) { return std::string(row.param.name); });

// The number minimum of 20 is gone after switching to dates, and DateAge is back to dtNone after
// leaving dates, while the text survives both switches.
TEST_F(MyComboBoxTest, FilterChangeKeepsTextAndDropsBounds)
{
    TMyComboBox combo;
    combo.setEditText(u"12"_s);
    combo.SetCharFilter(chNumber);
    combo.SetMinValue(20);
    combo.SetCharFilter(chDate);
    EXPECT_EQ(combo.currentText(), u"12"_s);
    EXPECT_FALSE(combo.MinValue().isValid());
    combo.SetCharFilter(chAllCaps);
    EXPECT_EQ(combo.currentText(), u"12"_s);
    EXPECT_EQ(combo.DateAge(), DateAgeType::dtNone);
}

TEST_F(MyComboBoxTest, TypingIsRewrittenAtEachChange)
{
    TMyComboBox combo;
    combo.addItem(u"Roma"_s);
    combo.setEditText(QString());
    combo.SetCharFilter(chFirstCap);
    QStringList seen;
    combo.OnChange = [&](TMyComboBox &sender) { seen.append(sender.currentText()); };
    // OnChange sees the text before the rewrite: the first call gets "r", and the capital added
    // afterwards shows only in the next change, "Ro".
    QTest::keyClicks(&combo, u"roma"_s);
    EXPECT_EQ(seen, (QStringList{u"r"_s, u"Ro"_s, u"Rom"_s, u"Roma"_s})); // once per key: the rewrite is no change
    EXPECT_EQ(combo.currentText(), u"Roma"_s);
    EXPECT_TRUE(combo.ValidData());
}

TEST_F(MyComboBoxTest, KeyFilterAndEnterAddNothingToTheList)
{
    TMyComboBox combo;
    combo.addItems(Cities);
    combo.SetCharFilter(chNumber);
    combo.setEditText(QString());
    // The filter drops 'a' as it is typed, leaving "12".
    QTest::keyClicks(&combo, u"1a2"_s);
    EXPECT_EQ(combo.currentText(), u"12"_s);
    combo.SetCharFilter(chDefault);
    // Return in an editable QComboBox can insert the text as an item; here the count stays 2, and
    // "12", not being an item, is invalid.
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_FALSE(combo.ValidData());
}

TEST_F(MyComboBoxTest, OnKeyPressSeesPassedAndDroppedKeysAndCanDrop)
{
    TMyComboBox combo;
    combo.SetCharFilter(chNumber);
    combo.setEditText(QString());
    QString seen;
    // A null key on entry means the filter has already dropped it; clearing key drops a key that
    // passed.
    combo.OnKeyPress = [&](TMyComboBox &, QChar &key) {
        seen.append(key.isNull() ? u'_' : key);
        if (key == u'2')
            key = QChar();
    };
    // '1' passes, 'a' arrives null, the handler drops '2', and '3' passes: the text is "13".
    QTest::keyClicks(&combo, u"1a23"_s);
    EXPECT_EQ(seen, u"1_23"_s) << "the filter's verdict first: 'a' arrives dropped";
    EXPECT_EQ(combo.currentText(), u"13"_s);
}

TEST_F(MyComboBoxTest, DateIsGuidedKeyByKey)
{
    TMyComboBox combo;
    combo.SetCharFilter(chDate);
    combo.setEditText(QString());
    QStringList changes;
    combo.OnChange = [&](TMyComboBox &sender) { changes.append(sender.currentText()); };
    QStringList fields;
    // Completing the day adds a slash. Completing the month adds a slash and the century "20", so
    // the keys 0 and 7 finish the year. The final 1 finds the date complete and only beeps.
    for (const QChar key : u"1205071"_s) {
        QTest::keyClicks(&combo, QString(key));
        fields.append(combo.currentText());
    }
    EXPECT_EQ(fields, (QStringList{u"1"_s, u"12/"_s, u"12/0"_s, u"12/05/20"_s, u"12/05/200"_s, u"12/05/2007"_s,
                                   u"12/05/2007"_s}));
    EXPECT_EQ(m_notice.Beeps, 1) << "the key after a complete date";
    EXPECT_TRUE(changes.contains(u"12/05/20"_s)) << "a completed date is a change by the user";
    EXPECT_TRUE(combo.ValidData());
}

// Clicks the first item in the open popup: the pick goes through the chAllCaps rewrite to ROMA,
// which then fails the exact match against Roma.
TEST_F(MyComboBoxTest, PickedItemIsRewrittenThenJudged)
{
    QWidget window;
    auto *combo = new TMyComboBox(&window);
    combo->addItems(Cities);
    combo->setEditText(QString());
    combo->SetCharFilter(chAllCaps);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect item = list->visualRect(combo->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(combo->currentText(), u"ROMA"_s);
    EXPECT_FALSE(combo->ValidData());
}

// Counts the rewrites and, when told to, replaces them with its own.
class TCountingCombo final : public TMyComboBox
{
public:
    void UpdEdit() override
    {
        ++Runs;
        // When set, wraps the text in angle brackets instead of calling the base rewrite, showing
        // that an override takes over completely.
        if (Replace)
            lineEdit()->setText(u"<"_s + currentText() + u">"_s);
        else
            TMyComboBox::UpdEdit();
    }
    int Runs = 0;
    bool Replace = false;
};

// Text set from code through addItems, setEditText or setCurrentIndex runs no rewrite. Each typed
// key, the paste and the keyboard pick run it once each, for 4 runs in all.
TEST_F(MyComboBoxTest, UpdEditRunsOncePerUserChangeOnly)
{
    TCountingCombo combo;
    combo.SetCharFilter(chAllCaps);
    combo.addItems(Cities); // the first item fills the empty field from code
    combo.setEditText(u"torino"_s);
    combo.setCurrentIndex(1);
    EXPECT_EQ(combo.Runs, 0);
    EXPECT_EQ(combo.currentText(), u"Milano"_s); // not rewritten: set from code

    // Selecting all makes the typed keys replace "Milano" instead of appending to it.
    combo.lineEdit()->selectAll();
    QTest::keyClicks(&combo, u"ab"_s);
    EXPECT_EQ(combo.Runs, 2);
    QGuiApplication::clipboard()->setText(u"cd"_s);
    QTest::keyClick(&combo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(combo.Runs, 3);
    QTest::keyClick(&combo, Qt::Key_Up); // picks Roma with the keyboard
    EXPECT_EQ(combo.Runs, 4);
    EXPECT_EQ(combo.currentText(), u"ROMA"_s);
}

TEST_F(MyComboBoxTest, OverriddenUpdEditReplacesTheRewriting)
{
    TCountingCombo combo;
    combo.Replace = true;
    combo.SetCharFilter(chAllCaps);
    QTest::keyClick(&combo, Qt::Key_X);
    // Only the override ran; the base's capitals never appear.
    EXPECT_EQ(combo.currentText(), u"<x>"_s);
}

TEST_F(MyComboBoxTest, OpeningTheListIsNoExit)
{
    QWidget window;
    auto *combo = new TMyComboBox(&window);
    combo->addItems(Cities);
    combo->setEditText(u"Torino"_s);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    combo->setFocus(Qt::OtherFocusReason);
    testing::MockFunction<void(TMyComboBox &)> onExit;
    combo->OnExit = onExit.AsStdFunction();
    EXPECT_CALL(onExit, Call).Times(0);
    // Losing focus to a popup, to another window or to a menu bar is not leaving the field, so the
    // invalid "Torino" raises no OnExit, beep or box.
    for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason, Qt::MenuBarFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(combo, &out);
    }
    // Runs queued events, so a deferred reaction would still be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_notice.Beeps, 0);
    EXPECT_TRUE(m_notice.Boxes.empty());
}

// A small window with two combo boxes and a plain sibling.
class MyComboBoxFocus : public MyComboBoxTest
{
protected:
    // The window must be active before setFocus can give focus, so the test waits for that first;
    // the moves keep the three widgets apart.
    void SetUp() override
    {
        m_window.resize(300, 120);
        m_other->move(0, 40);
        m_sibling->move(0, 80);
        for (TMyComboBox *combo : {m_combo, m_other}) {
            combo->addItems(Cities);
            combo->setEditText(QString());
        }
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_combo->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(m_combo->hasFocus());
    }

    QWidget m_window;
    // Children of m_window, which deletes them when it is destroyed.
    TMyComboBox *m_combo = new TMyComboBox(&m_window);
    TMyComboBox *m_other = new TMyComboBox(&m_window);
    QLineEdit *m_sibling = new QLineEdit(&m_window);
};

struct TExitCase
{
    const char *name;
    QString errorMessage, typed;
    bool valid;
    CharFilterType kind = chDefault;
    QVariant min = {}, max = {};
    bool required = false;
    QString shown = {}; // the text after typing, when the filter rewrote it
    friend void PrintTo(const TExitCase &c, std::ostream *os) { *os << c.name; }
};

class MyComboBoxExit : public MyComboBoxFocus, public testing::WithParamInterface<TExitCase>
{
};

// Tabbing to the sibling is the exit. OnExit records the boxes and beeps seen so far, so the
// report is shown to come before it. Invalid text ends with the focus back in the combo, while
// valid text lets the focus go.
TEST_P(MyComboBoxExit, ReportsInvalidValueThenRaisesOnExit)
{
    const TExitCase &c = GetParam();
    m_combo->SetErrorMessage(c.errorMessage);
    m_combo->SetCharFilter(c.kind);
    m_combo->SetMinValue(c.min);
    m_combo->SetMaxValue(c.max);
    m_combo->SetRequired(c.required);
    QTest::keyClicks(m_combo, c.typed);
    testing::MockFunction<void(TMyComboBox &)> onExit;
    // Values that no real count can match, so the checks fail if OnExit never runs.
    std::size_t boxesAtExit = 99;
    int beepsAtExit = -1;
    m_combo->OnExit = [&](TMyComboBox &sender) {
        boxesAtExit = m_notice.Boxes.size();
        beepsAtExit = m_notice.Beeps;
        onExit.Call(sender);
    };
    EXPECT_CALL(onExit, Call(Ref(*m_combo))).Times(1);

    m_sibling->setFocus(Qt::TabFocusReason);
    // A box appears only for invalid text that has a message; invalid text without a message beeps
    // instead.
    const bool box = !c.valid && !c.errorMessage.isEmpty();
    ASSERT_EQ(m_notice.Boxes.size(), box ? 1u : 0u);
    if (box) {
        EXPECT_EQ(m_notice.Boxes[0], (TFakeNotice::TBox{u"Errore"_s, c.errorMessage, IUserNotice::Icon::None}));
    }
    EXPECT_EQ(boxesAtExit, m_notice.Boxes.size());
    EXPECT_EQ(beepsAtExit, !c.valid && !box ? 1 : 0);

    if (c.valid) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_sibling->hasFocus());
    } else {
        // The focus comes back some time after the exit, so the test waits for it instead of
        // checking at once.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_combo->hasFocus(); }, 1000));
    }
    EXPECT_EQ(m_combo->currentText(), c.shown.isEmpty() ? c.typed : c.shown);
}

// In date_below_min_beeps, "311206" is shown as 31/12/2006, with the century filled in, which is
// below the minimum date, and with no message it beeps.
INSTANTIATE_TEST_SUITE_P(
    Values, MyComboBoxExit,
    testing::Values(TExitCase{"message_box", u"Scegli una città"_s, u"Torino"_s, false},
                    TExitCase{"beep_without_message", QString(), u"Torino"_s, false},
                    TExitCase{"item_is_valid", u"Scegli una città"_s, u"Roma"_s, true},
                    TExitCase{"number_above_max", u"Da 1 a 30"_s, u"40"_s, false, chNumber, 1, 30},
                    TExitCase{"number_within_not_listed", u"Da 1 a 30"_s, u"15"_s, true, chNumber, 1, 30},
                    TExitCase{"date_below_min_beeps", QString(), u"311206"_s, false, chDate, QDate(2007, 1, 1), Unset,
                              false, u"31/12/2006"_s},
                    TExitCase{"required_empty_box", u"Obbligatorio"_s, QString(), false, chDefault, Unset, Unset, true},
                    TExitCase{"required_empty_beeps", QString(), QString(), false, chDefault, Unset, Unset, true}),
    [](const auto &row) { return std::string(row.param.name); });

// Both combos hold invalid text. Moving the focus to m_other makes m_combo take it back, and
// m_other must not then do the same in turn. A single beep and the focus settled on m_combo show
// that the exchange stops.
TEST_F(MyComboBoxFocus, TwoInvalidCombosDoNotTakeFocusFromEachOther)
{
    m_combo->setEditText(u"Torino"_s);
    m_other->setEditText(u"Torino"_s);
    m_other->setFocus(Qt::MouseFocusReason);
    // Several rounds let any deferred focus moves play out.
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    EXPECT_TRUE(m_combo->hasFocus());
    EXPECT_EQ(m_notice.Beeps, 1);
}

// Answers the error box by destroying the combo box, as a form that removes its controls while the box is open.
class TDestroyingNotice final : public IUserNotice
{
public:
    // Installs itself as the notice for its lifetime and removes itself on destruction.
    explicit TDestroyingNotice(std::unique_ptr<TMyComboBox> &combo) : m_combo(combo) { setUserNotice(this); }
    ~TDestroyingNotice() override { setUserNotice(nullptr); }
    TDestroyingNotice(const TDestroyingNotice &) = delete;
    TDestroyingNotice &operator=(const TDestroyingNotice &) = delete;
    void Beep() override {}
    // Destroys the combo through the test's unique_ptr while the combo is still reporting its
    // invalid value.
    void Message(QWidget *, const QString &, const QString &, Icon) override { m_combo.reset(); }
    void Error(QWidget *, const QString &) override {}

private:
    std::unique_ptr<TMyComboBox> &m_combo;
};

TEST(MyComboBoxErrorBox, ComboDestroyedWhileTheBoxIsOpenIsNoCrash)
{
    QWidget window;
    auto combo = std::make_unique<TMyComboBox>(&window);
    combo->setEditText(u"Torino"_s);
    combo->SetErrorMessage(u"Scegli una città"_s);
    bool exited = false;
    combo->OnExit = [&](TMyComboBox &) { exited = true; };
    auto *sibling = new QLineEdit(&window);
    sibling->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    combo->setFocus(Qt::OtherFocusReason);
    TDestroyingNotice notice(combo);
    sibling->setFocus(Qt::TabFocusReason);
    // The notice has already reset the pointer, so the combo is gone before setFocus returns, and
    // no OnExit ran for it.
    EXPECT_EQ(combo, nullptr);
    EXPECT_FALSE(exited);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sibling->hasFocus());
}

// The real message box, answered by the test: caption, text and a single button, owned by the combo's window.
TEST(MyComboBoxErrorBox, IsModalWithOneOkButton)
{
    TScopedFormats formats{TScopedFormats::Italian()};
    QWidget window;
    auto *combo = new TMyComboBox(&window);
    combo->addItems(Cities);
    combo->setEditText(u"Torino"_s);
    combo->SetErrorMessage(u"Scegli una città"_s);
    auto *sibling = new QLineEdit(&window);
    sibling->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    combo->setFocus(Qt::OtherFocusReason);

    QString caption, text;
    qsizetype buttons = -1;
    QWidget *owner = nullptr;
    QTimer answer;
    // The box blocks in its own event loop, so a timer polls for it, reads its caption, text,
    // buttons and owner, and then clicks its first button.
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.stop();
        caption = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        owner = box->parentWidget();
        box->buttons().value(0)->click();
    });
    answer.start(10);
    bool exited = false;
    combo->OnExit = [&](TMyComboBox &) { exited = true; };
    // Returns only after the timer has answered the box.
    sibling->setFocus(Qt::TabFocusReason);

    EXPECT_EQ(caption, u"Errore"_s);
    EXPECT_EQ(text, u"Scegli una città"_s);
    EXPECT_EQ(buttons, 1);
    // The box is owned by the combo's top-level window.
    EXPECT_EQ(owner, &window);
    EXPECT_TRUE(exited);
    // The offscreen platform does not give the owner back its activation, so look at the window's focus widget.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == combo; }, 2000));
}

} // namespace
