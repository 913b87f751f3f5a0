/*
 * Checks that text arriving in one piece, either as an input method commit or as the text of a
 * single key event, is filtered one character at a time like typed keys. Both TMyEdit and
 * TMyComboBox are covered. TField hides which control is in use: the test builds one, sets its
 * filter, sends the event, then compares the shown text and the fake notice's beeps. Cases run
 * over every combination of control, delivery and filter row.
 */
#include "support/TestSupport.h"

#include "ScopedFormats.h"
#include "controls/MyComboBox.h"
#include "controls/MyEdit.h"
#include "support/FakeClock.h"
#include "support/FakeNotice.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include <memory>
#include <tuple>

namespace {

using enum CharFilterType;

// Both filtered controls, behind the little that this test needs of them.
class TField
{
public:
    // Lets one test body drive either control; Text reads the edit's text or the combo's current
    // text.
    virtual ~TField() = default;
    virtual QWidget &Widget() = 0;
    virtual void SetCharFilter(CharFilterType kind) = 0;
    virtual QString Text() const = 0;
};

class TEditField final : public TField
{
public:
    QWidget &Widget() override { return m_edit; }
    void SetCharFilter(CharFilterType kind) override { m_edit.SetCharFilter(kind); }
    QString Text() const override { return m_edit.text(); }

private:
    TMyEdit m_edit;
};

class TComboField final : public TField
{
public:
    // Items are added and the edit text is then cleared, so typing starts from empty while the
    // list still holds entries.
    TComboField()
    {
        m_combo.addItems({u"Roma"_s, u"Milano"_s});
        m_combo.setEditText(QString());
    }
    QWidget &Widget() override { return m_combo; }
    void SetCharFilter(CharFilterType kind) override { m_combo.SetCharFilter(kind); }
    QString Text() const override { return m_combo.currentText(); }

private:
    TMyComboBox m_combo;
};

enum class TControl
{
    Edit,
    Combo
};
enum class TDelivery
{
    InputMethodCommit,
    KeyEventText
};

struct TTypedCase
{
    const char *name;
    CharFilterType kind;
    QString typed, shown;
    int beeps;
};

// Prints only the case name; control and delivery appear in the generated test name.
void PrintTo(const std::tuple<TControl, TDelivery, TTypedCase> &row, std::ostream *os)
{
    *os << std::get<2>(row).name;
}

class TypedText : public testing::TestWithParam<std::tuple<TControl, TDelivery, TTypedCase>>
{
protected:
    TFakeNotice m_notice;
    TScopedFormats m_formats{TScopedFormats::Italian()};
    // Year 2007, so the date row completes '1205' to '12/05/20'; declared before m_scopedClock,
    // which takes it.
    TFakeClock m_clock{EncodeDate(2007, 6, 15)};
    TScopedClock m_scopedClock{m_clock};
};

// Each character of the text arrives as a dead key, a compose sequence or an input method delivers it: in one
// commit, or as the text of one key event, with nothing typed one key at a time.
TEST_P(TypedText, GoesThroughKeyFilterLikeTypedCharacters)
{
    const auto &[control, delivery, c] = GetParam();
    std::unique_ptr<TField> field;
    if (control == TControl::Edit)
        field = std::make_unique<TEditField>();
    else
        field = std::make_unique<TComboField>();
    field->SetCharFilter(c.kind);
    // sendEvent delivers at once, so the text can be checked straight after.
    if (delivery == TDelivery::InputMethodCommit) {
        QInputMethodEvent commit;
        commit.setCommitString(c.typed);
        QCoreApplication::sendEvent(&field->Widget(), &commit);
    } else {
        // Key_unknown carrying text: the widget has only the text to go by, as when a compose
        // sequence delivers a character.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.typed);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c.typed);
        QCoreApplication::sendEvent(&field->Widget(), &press);
        QCoreApplication::sendEvent(&field->Widget(), &release);
    }
    EXPECT_EQ(field->Text(), c.shown);
    EXPECT_EQ(m_notice.Beeps, c.beeps);
}

// chNumber keeps only digits, and chDecimal also keeps the locale's comma; both drop other
// characters, a lone surrogate included, without a beep. chDate completes as typed and beeps once
// for a letter and once for an emoji. chDefault keeps a surrogate pair whole. The caps filters
// rewrite committed text as they would typed text, leaving accented letters alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TypedText,
    testing::Combine(testing::Values(TControl::Edit, TControl::Combo),
                     testing::Values(TDelivery::InputMethodCommit, TDelivery::KeyEventText),
                     testing::Values(TTypedCase{"number_drops_dead_key_accent", chNumber, u"é"_s, QString(), 0},
                                     TTypedCase{"number_keeps_only_digits", chNumber, u"1é2a3"_s, u"123"_s, 0},
                                     TTypedCase{"number_drops_emoji", chNumber, u"1\U0001F600 2"_s, u"12"_s, 0},
                                     TTypedCase{"number_drops_lone_surrogate", chNumber,
                                                u"1"_s + QChar(0xD800) + u"2"_s, u"12"_s, 0},
                                     TTypedCase{"decimal_takes_locale_separator", chDecimal, u"1,5.x"_s, u"1,5"_s, 0},
                                     TTypedCase{"date_completes_as_typed", chDate, u"1205"_s, u"12/05/20"_s, 0},
                                     TTypedCase{"date_refuses_letter_and_emoji", chDate, u"1a\U0001F600"_s, u"1"_s, 2},
                                     TTypedCase{"default_keeps_emoji_whole", chDefault, u"a\U0001F600b"_s,
                                                u"a\U0001F600b"_s, 0},
                                     TTypedCase{"caps_rewrite_committed_text", chFirstCap, u"è roma"_s, u"è Roma"_s, 0},
                                     TTypedCase{"all_caps_leave_accents", chAllCaps, u"perché"_s, u"PERCHé"_s, 0})),
    [](const auto &row) {
        // For example edit_commit_number_keeps_only_digits.
        return std::string(std::get<0>(row.param) == TControl::Edit ? "edit_" : "combo_") +
               (std::get<1>(row.param) == TDelivery::InputMethodCommit ? "commit_" : "key_") +
               std::get<2>(row.param).name;
    });

// OnKeyPress sees each character of a commit. A character outside the basic plane arrives as a
// single ReplacementCharacter, not as its two halves, and a handler can swap it for another key.
TEST(TypedTextHandler, SeesEmojiAsReplacementCharacterAndCanSwapIt)
{
    TMyEdit edit;
    QList<QChar> seen;
    // The key is passed by reference, so assigning to it changes what is inserted.
    edit.OnKeyPress = [&](TMyEdit &, QChar &key) {
        seen.append(key);
        if (key == QChar(QChar::ReplacementCharacter))
            key = u'?';
    };
    QInputMethodEvent commit;
    commit.setCommitString(u"a\U0001F600"_s);
    QCoreApplication::sendEvent(&edit, &commit);
    EXPECT_EQ(seen, (QList<QChar>{u'a', QChar(QChar::ReplacementCharacter)}));
    EXPECT_EQ(edit.text(), u"a?"_s);
}

} // namespace
