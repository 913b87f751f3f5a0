/*
 * Tests a data-aware lookup combo that keeps a key in people.city_id and shows a column of the
 * matching cities record. The fixture wires the two tables through two data sources and puts the
 * combo in a window beside a sibling line edit. A recording subclass logs each CloseUp with its
 * accept flag and counts enter and exit notifications. The tests can therefore check how key
 * presses, mouse presses, DropDown and focus moves turn into those calls. ShowWithFocusOnSibling
 * must run before any focus-sensitive check, because it activates the window and then zeroes the
 * counters.
 */
#include "support/TestSupport.h"

#include "support/DataFixture.h"
#include "support/FakeNotice.h"

#include "data/DataSource.h"
#include "dbcontrols/DBLookupComboBox.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Counts the notifications the subclasses of the combo build on.
class TRecordingCombo : public TDBLookupComboBox
{
public:
    using TDBLookupComboBox::TDBLookupComboBox;
    // Public so tests can call it directly; the flag is logged before the base runs, so CloseUps
    // keeps the order in which the base class received the calls.
    void CloseUp(bool Accept) override
    {
        CloseUps.push_back(Accept);
        TDBLookupComboBox::CloseUp(Accept);
    }
    std::vector<bool> CloseUps;
    int Enters = 0;
    int Exits = 0;

protected:
    // Each counter goes up before the base call, so it counts every notification even if the base
    // handler changes the focus again.
    void DoEnter() override
    {
        ++Enters;
        TDBLookupComboBox::DoEnter();
    }
    void DoExit() override
    {
        ++Exits;
        TDBLookupComboBox::DoExit();
    }
};

// people.city_id shown as the cities' names, in a window with a sibling to move the focus to.
class DBLookupCombo : public testing::Test, public DataFixture
{
public:
    DBLookupCombo() : DataFixture(TTestEngine::SQLite)
    {
        Cities = OpenTable(u"cities"_s);
        People = OpenTable(u"people"_s);
        PeopleSource.SetDataSet(People.get());
        CitySource.SetDataSet(Cities.get());
        auto *layout = new QVBoxLayout(&Window);
        Combo = new TRecordingCombo(&Window);
        Sibling = new QLineEdit(&Window);
        layout->addWidget(Combo);
        layout->addWidget(Sibling);
        Combo->SetDataSource(&PeopleSource);
        Combo->SetDataField(u"city_id"_s);
        Combo->SetListSource(&CitySource);
        // Two list fields separated by ';'; index 1 makes name the shown text, and the test below
        // shows that index 0 gives the province and an index past the last gives empty text.
        Combo->SetListField(u"province;name"_s);
        Combo->SetListFieldIndex(1);
        Combo->SetKeyField(u"id"_s);
    }

    // The counters are cleared after the focus moves to the sibling, so whatever showing the
    // window and placing the first focus produced is not counted.
    void ShowWithFocusOnSibling()
    {
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        Sibling->setFocus(Qt::OtherFocusReason);
        Combo->CloseUps.clear();
        Combo->Enters = Combo->Exits = 0;
    }

    TFakeNotice Notice;
    std::unique_ptr<TSqlDataSet> Cities;
    std::unique_ptr<TSqlDataSet> People;
    TDataSource PeopleSource;
    TDataSource CitySource;
    QWidget Window;
    TRecordingCombo *Combo;
    QLineEdit *Sibling;
};

TEST_F(DBLookupCombo, TextIsTheListTextOfTheCurrentKey)
{
    EXPECT_EQ(Combo->Field(), &People->FieldByName(u"city_id"_s));
    EXPECT_EQ(Combo->Text(), u"Rovigo"_s); // Anna, city 2
    People->Next();
    EXPECT_EQ(Combo->Text(), QString()) << "a NULL key shows nothing";
    People->Edit();
    // 99 has no cities record, so the text is empty rather than stale.
    People->FieldByName(u"city_id"_s).SetValue(99);
    EXPECT_EQ(Combo->Text(), QString()) << "a key without a list record shows nothing";
    People->FieldByName(u"city_id"_s).SetValue(4);
    EXPECT_EQ(Combo->Text(), u"Forlì"_s);
    Combo->SetListFieldIndex(0);
    EXPECT_EQ(Combo->Text(), u"FC"_s);
    Combo->SetListFieldIndex(2);
    EXPECT_EQ(Combo->Text(), QString());
    // An unknown field name leaves Field null and the text empty instead of failing.
    Combo->SetDataField(u"nope"_s);
    EXPECT_EQ(Combo->Field(), nullptr);
    EXPECT_EQ(Combo->Text(), QString());
}

TEST_F(DBLookupCombo, BindsThroughALookupFieldToo)
{
    TSqlDataSet people(*Connection);
    people.SetTableName(u"people"_s);
    // city is derived from city_id by matching cities.id and showing name; the combo gets its
    // list, key and shown text from that definition, with no list source set.
    people.AddLookupField(u"city"_s, *Cities, u"city_id"_s, u"id"_s, u"name"_s);
    people.Open();
    TDataSource source(&people);
    TDBLookupComboBox combo;
    combo.SetDataSource(&source);
    combo.SetDataField(u"city"_s);
    people.Last(); // Carla, city 4
    EXPECT_EQ(combo.Text(), u"Forlì"_s);
    // CloseUp(true) takes the key of the current list record, so Locate on Roma gives city_id 1
    // and puts people into edit.
    Cities->Locate(u"name"_s, u"Roma"_s);
    combo.CloseUp(true);
    EXPECT_EQ(people.State(), TDataSetState::dsEdit);
    EXPECT_EQ(people.FieldByName(u"city_id"_s).Value().toInt(), 1);
    EXPECT_EQ(combo.Text(), u"Roma"_s);
}

TEST_F(DBLookupCombo, CloseUpWithAcceptStoresTheListKeyWithoutPosting)
{
    Cities->Locate(u"name"_s, u"L'Aquila"_s);
    // Without accept, nothing is stored even though the list now stands on L'Aquila: the state
    // stays browse and the key stays 2.
    Combo->CloseUp(false);
    EXPECT_EQ(People->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(People->FieldByName(u"city_id"_s).Value().toInt(), 2);

    Combo->CloseUp(true);
    EXPECT_EQ(People->State(), TDataSetState::dsEdit);
    const QVariant key = People->FieldByName(u"city_id"_s).Value();
    EXPECT_EQ(key.toInt(), 5);
    EXPECT_EQ(Combo->Text(), u"L'Aquila"_s);
    // The new key 5 exists only in the edit buffer, since no Post happened, so the database still
    // holds 2.
    EXPECT_EQ(Scalar(u"SELECT city_id FROM people WHERE name = 'Anna'"_s).toInt(), 2);
}

TEST_F(DBLookupCombo, ChoosingAnEntryInTheOpenListStoresItsKey)
{
    ShowWithFocusOnSibling();
    Combo->setFocus(Qt::TabFocusReason);
    Combo->DropDown();
    ASSERT_TRUE(Combo->ListVisible());
    // Anna's key 2 is the second cities record; Down moves to 3, and Return stores key 3, so here
    // record numbers and keys coincide.
    EXPECT_EQ(Cities->RecNo(), 2) << "the list opens on the current key";
    QTest::keyClick(Combo->view(), Qt::Key_Down);
    EXPECT_EQ(Cities->RecNo(), 3);
    QTest::keyClick(Combo->view(), Qt::Key_Return);
    EXPECT_FALSE(Combo->ListVisible());
    ASSERT_FALSE(Combo->CloseUps.empty());
    EXPECT_TRUE(Combo->CloseUps.back());
    EXPECT_EQ(People->FieldByName(u"city_id"_s).Value().toInt(), 3);

    // Escape closes without a choice.
    Combo->DropDown();
    QTest::keyClick(Combo->view(), Qt::Key_Down);
    // Escape gives CloseUp(false), so the key chosen before, 3, is kept.
    QTest::keyClick(Combo->view(), Qt::Key_Escape);
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_FALSE(Combo->CloseUps.back());
    EXPECT_EQ(People->FieldByName(u"city_id"_s).Value().toInt(), 3);
}

TEST_F(DBLookupCombo, EveryLossOfFocusClosesUpWithoutAccept)
{
    ShowWithFocusOnSibling();
    Combo->setFocus(Qt::TabFocusReason);
    // Leaving calls CloseUp(false) even though no list was open.
    Sibling->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Combo->CloseUps, std::vector<bool>{false}) << "closed list";

    Combo->setFocus(Qt::TabFocusReason);
    Combo->DropDown();
    ASSERT_TRUE(Combo->ListVisible());
    // Exits is still 1 from the earlier leave, although the popup now holds the focus.
    EXPECT_EQ(Combo->Exits, 1) << "opening the list is no exit";
    Combo->CloseUps.clear();
    Sibling->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(Combo->ListVisible());
    ASSERT_FALSE(Combo->CloseUps.empty());
    EXPECT_FALSE(Combo->CloseUps.front());
    EXPECT_EQ(People->State(), TDataSetState::dsBrowse);
}

TEST_F(DBLookupCombo, MovesToItsOwnChildWindowAreNeitherEntryNorExit)
{
    // A child of the combo itself, to check focus moves inside the combo.
    auto *child = new QLineEdit(Combo);
    ShowWithFocusOnSibling();
    Combo->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Combo->Enters, 1);

    // The combo widget loses the focus, so CloseUp(false) fires, but the focus stays within the
    // combo, so no exit is counted; coming back is not a new entry.
    child->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(Combo->Exits, 0);
    EXPECT_EQ(Combo->CloseUps, std::vector<bool>{false}) << "the combo itself lost the focus";
    Combo->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(Combo->Enters, 1);

    child->setFocus(Qt::OtherFocusReason);
    Sibling->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Combo->Exits, 1);
    child->setFocus(Qt::OtherFocusReason);
    // Coming from the sibling, reaching the child counts as an entry into the combo.
    EXPECT_EQ(Combo->Enters, 2) << "entering through the child is an entry";
}

TEST_F(DBLookupCombo, LeftPressFocusesThenOpensOtherButtonsDoNothing)
{
    ShowWithFocusOnSibling();
    // A right click neither takes the focus nor opens the list.
    QTest::mouseClick(Combo, Qt::RightButton);
    EXPECT_TRUE(Sibling->hasFocus());
    EXPECT_FALSE(Combo->ListVisible());

    bool focusedWhenOpening = false;
    // OnEnter runs when the focus arrives; a list still closed at that moment proves the focus
    // comes before the drop-down.
    Combo->OnEnter = [&](TDBLookupComboBox &) { focusedWhenOpening = !Combo->ListVisible(); };
    QTest::mousePress(Combo, Qt::LeftButton);
    EXPECT_TRUE(focusedWhenOpening) << "the focus comes first";
    EXPECT_TRUE(Combo->ListVisible());
    // A second left press closes the open list and stores nothing, so people stays in browse.
    QTest::mousePress(Combo, Qt::LeftButton);
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_EQ(People->State(), TDataSetState::dsBrowse);
}

} // namespace
