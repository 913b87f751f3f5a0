/*
 * Checks the grid's corner marker and its static helpers without a real spreadsheet. Gestures on
 * the marker raise OnDataExport or OnCustomizeGrid, which the fixture replaces with counters.
 * MyDBGridFixture builds a two-row SQLite table and binds the grid to it, and each test class
 * mixes it with a gtest base. Gesture cases send synthetic mouse events through Send, while other
 * tests paint the grid or show it in a form to use real input, hints and the keyboard menu. The
 * last tests check ColumnName and CodRange, which build spreadsheet column letters and ranges, and
 * the control's registration.
 */
#include "support/TestSupport.h"

#include "support/FakeNotice.h"
#include "support/TestDatabase.h"

#include "controls/ControlRegistry.h"
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QSqlQuery>

#include <memory>
#include <stdexcept>

namespace {

// A grid over a small open table, with the export and customise events counted instead of run.
class MyDBGridFixture
{
public:
    MyDBGridFixture()
    {
        QSqlQuery(Connection.Database()).exec(u"CREATE TABLE people (Name VARCHAR(20), City VARCHAR(20))"_s);
        QSqlQuery(Connection.Database()).exec(u"INSERT INTO people VALUES ('Rossi', 'Roma'), ('Verdi', 'Forlì')"_s);
        People.SetTableName(u"people"_s);
        People.Open();
        Source.SetDataSet(&People);
        Grid.resize(300, 150);
        Grid.SetDataSource(&Source);
        // Exports counts how often the export gesture fired; no workbook is written.
        Grid.OnDataExport = [this](QObject &, TMyDBGrid &) { ++Exports; };
    }

    // Delivers one mouse event straight to the grid, bypassing the window system, with the global
    // position mapped from the local one. button is the button that changed and buttons are those
    // held after it.
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys,
              QPoint at)
    {
        QMouseEvent event(type, QPointF(at), Grid.mapToGlobal(QPointF(at)), button, buttons, keys);
        QApplication::sendEvent(&Grid, &event);
    }
    // A move with no buttons held and no modifiers.
    void MoveTo(QPoint at) { Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, at); }

    TFakeNotice Notice;
    TTestDatabase Database{TTestEngine::SQLite};
    TConnection Connection{Database.Url()};
    TSqlDataSet People{Connection};
    TDataSource Source;
    TMyDBGrid Grid;
    int Exports = 0;
    // Rises only when a test installs its own OnCustomizeGrid that counts.
    int Customizes = 0;
};

// How a gesture case prepares the grid's data: the table open, the table closed, or no data source
// at all.
enum class TSource : std::uint8_t
{
    Open,
    Closed,
    None
};

// A case sets the grid's two switches and whether a customise handler exists. It also holds the
// event to send and how many exports and customisations that event must cause.
struct TGestureCase
{
    const char *name;
    bool canExport, canCustomize, customizeHandler;
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers keys;
    QPoint at;
    int exports, customizes;
    TSource source = TSource::Open;
    friend void PrintTo(const TGestureCase &c, std::ostream *os) { *os << c.name; }
};

constexpr auto Press = QEvent::MouseButtonPress;
constexpr auto Left = Qt::LeftButton;
constexpr auto Right = Qt::RightButton;
// Both buttons held, as when the right button is pressed while the left is still down.
constexpr Qt::MouseButtons Both = Qt::LeftButton | Qt::RightButton;
constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

class MyDBGridGesture : public testing::TestWithParam<TGestureCase>, public MyDBGridFixture
{
};

TEST_P(MyDBGridGesture, RaisesTheEventsOfTheCornerGestures)
{
    const TGestureCase &c = GetParam();
    Grid.SetCanExport(c.canExport);
    Grid.SetCanCustomize(c.canCustomize);
    if (c.customizeHandler)
        Grid.OnCustomizeGrid = [this](QObject &sender, TMyDBGrid &grid) {
            EXPECT_EQ(&sender, &Grid);
            EXPECT_EQ(&grid, &Grid);
            ++Customizes;
        };
    // The data is closed or removed after the switches are set, so those cases show the gesture
    // refused even with export switched on.
    if (c.source == TSource::Closed)
        People.Close();
    if (c.source == TSource::None)
        Grid.SetDataSource(nullptr);

    Send(c.type, c.button, c.buttons, c.keys, c.at);

    EXPECT_EQ(Exports, c.exports);
    EXPECT_EQ(Customizes, c.customizes);
}

// Presses inside 1 to 5 on both axes hit the marker, including (5, 1) and (1, 5); x or y of 0 or 6
// is outside. Shift, Alt, a double click or the right button alone do nothing. Ctrl with customise
// on customises instead of exporting, and Ctrl+Shift with both buttons customises even with both
// switches off.
INSTANTIATE_TEST_SUITE_P(
    Presses, MyDBGridGesture,
    testing::Values(
        TGestureCase{"plain_click_exports", true, false, true, Press, Left, Left, None, {3, 3}, 1, 0},
        TGestureCase{"corners_of_the_square_export", true, false, false, Press, Left, Left, None, {5, 1}, 1, 0},
        TGestureCase{"bottom_corner_exports", true, false, false, Press, Left, Left, None, {1, 5}, 1, 0},
        TGestureCase{"shift_click", true, false, false, Press, Left, Left, Qt::ShiftModifier, {3, 3}, 0, 0},
        TGestureCase{"alt_click", true, false, false, Press, Left, Left, Qt::AltModifier, {3, 3}, 0, 0},
        TGestureCase{"ctrl_click_without_customize", true, false, true, Press, Left, Left, Ctrl, {3, 3}, 0, 0},
        TGestureCase{"second_press_of_double_click",
                     true,
                     false,
                     false,
                     QEvent::MouseButtonDblClick,
                     Left,
                     Left,
                     None,
                     {3, 3},
                     0,
                     0},
        TGestureCase{"right_click", true, true, true, Press, Right, Right, None, {3, 3}, 0, 0},
        TGestureCase{"ctrl_click_customizes_not_exports", true, true, true, Press, Left, Left, Ctrl, {3, 3}, 0, 1},
        TGestureCase{"ctrl_click_customize_without_handler", true, true, false, Press, Left, Left, Ctrl, {3, 3}, 0, 0},
        TGestureCase{"customize_only_plain_click", false, true, true, Press, Left, Left, None, {3, 3}, 0, 0},
        TGestureCase{
            "ctrl_shift_both_buttons_needs_no_switch", false, false, true, Press, Right, Both, CtrlShift, {3, 3}, 0, 1},
        TGestureCase{
            "ctrl_shift_both_buttons_with_marker", true, true, true, Press, Right, Both, CtrlShift, {2, 4}, 0, 1},
        TGestureCase{"ctrl_both_buttons_without_shift", false, false, true, Press, Right, Both, Ctrl, {3, 3}, 0, 0},
        TGestureCase{"x_0_outside", true, true, true, Press, Left, Left, None, {0, 3}, 0, 0},
        TGestureCase{"y_0_outside", true, true, true, Press, Left, Left, None, {3, 0}, 0, 0},
        TGestureCase{"x_6_outside", true, true, true, Press, Left, Left, None, {6, 3}, 0, 0},
        TGestureCase{"y_6_outside_for_customize", true, true, true, Press, Left, Left, Ctrl, {3, 6}, 0, 0},
        TGestureCase{"closed_data_set", true, false, false, Press, Left, Left, None, {3, 3}, 0, 0, TSource::Closed},
        TGestureCase{"no_data_source", true, false, false, Press, Left, Left, None, {3, 3}, 0, 0, TSource::None}),
    [](const auto &row) { return std::string(row.param.name); });

class MyDBGridCorner : public testing::Test, public MyDBGridFixture
{
};

// The handler's exception is caught and its message goes to the notice, instead of propagating out
// of sendEvent.
TEST_F(MyDBGridCorner, HandlerExceptionsEndInTheErrorBox)
{
    Grid.SetCanExport(true);
    Grid.OnDataExport = [](QObject &, TMyDBGrid &) { throw std::runtime_error("disk full"); };
    Send(Press, Left, Left, None, {3, 3});
    EXPECT_EQ(Notice.Errors, QStringList{u"disk full"_s});
}

TEST_F(MyDBGridCorner, MarkerIsDrawnFromThePaintingAfterEitherSwitch)
{
    const QColor green(0, 128, 0);
    // Each call grabs a fresh rendering, so a switch change shows in the next pixel read.
    const auto pixel = [this](int x, int y) { return Grid.grab().toImage().pixelColor(x, y); };
    EXPECT_NE(pixel(2, 2), green);

    Grid.SetCanCustomize(true);
    // These points lie inside the triangle, near its corners and its middle.
    EXPECT_EQ(pixel(1, 1), green);
    EXPECT_EQ(pixel(2, 2), green);
    EXPECT_EQ(pixel(4, 1), green);
    EXPECT_EQ(pixel(1, 4), green);
    EXPECT_NE(pixel(5, 5), green) << "the triangle's hypotenuse runs from (5, 1) to (1, 5)";

    Grid.SetCanCustomize(false);
    Grid.SetCanExport(true);
    EXPECT_EQ(pixel(2, 2), green);
    Grid.SetCanExport(false);
    EXPECT_NE(pixel(2, 2), green);
}

TEST_F(MyDBGridCorner, MovesShowTheExportHintOnTheMarkerAndRestoreTheFirstPaintsHint)
{
    Grid.SetHint(u"Clienti"_s);
    Grid.SetShowHint(false);
    Grid.grab(); // the first paint saves the hint
    Grid.SetCanExport(true);

    MoveTo({3, 3});
    EXPECT_EQ(Grid.Cursor(), Qt::PointingHandCursor);
    // On the marker the hint becomes the export text, and showing it is switched on even though
    // the test switched it off.
    EXPECT_EQ(Grid.Hint(), u"Crea documento Excel"_s);
    EXPECT_TRUE(Grid.ShowHint());
    EXPECT_EQ(Grid.toolTip(), u"Crea documento Excel"_s);

    // At x 6 the pointer is off the marker, so the arrow cursor, the saved hint and its
    // switched-off state return.
    MoveTo({6, 3});
    EXPECT_EQ(Grid.Cursor(), Qt::ArrowCursor);
    EXPECT_EQ(Grid.Hint(), u"Clienti"_s);
    EXPECT_FALSE(Grid.ShowHint());

    // A hint set after the first paint gives way to the saved one at the next move.
    Grid.SetHint(u"Later"_s);
    MoveTo({40, 40});
    EXPECT_EQ(Grid.Hint(), u"Clienti"_s);
}

TEST_F(MyDBGridCorner, MarkerOfCustomizeAloneShowsNoHandNorHint)
{
    Grid.grab();
    Grid.SetCanCustomize(true);
    // The wait cursor set here must give way to the arrow, showing that a move over a
    // customise-only marker resets the cursor.
    Grid.SetCursor(Qt::WaitCursor);
    MoveTo({3, 3});
    EXPECT_EQ(Grid.Cursor(), Qt::ArrowCursor);
    EXPECT_EQ(Grid.Hint(), QString());
    EXPECT_FALSE(Grid.ShowHint());
}

// Real mouse events through the window, which go to whichever child lies under the pointer.
// Keyboard users: Ctrl+Tab and Ctrl+Shift+Tab leave the cells, and the context-menu key and Shift+F10 offer the
// export that the marker offers to the mouse, under the marker's hint.
TEST_F(MyDBGridCorner, TheKeyboardLeavesTheGridAndReachesTheExport)
{
    // Line edits before and after the grid give focus a place to go on each side.
    QWidget form;
    auto *before = new QLineEdit(&form);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(before);
    layout->addWidget(&Grid);
    auto *after = new QLineEdit(&form);
    layout->addWidget(after);
    // Declared after form, so it is destroyed first and takes the grid back before the form, as
    // its parent, would delete the fixture's grid.
    struct TGiveBack
    {
        TMyDBGrid &grid;
        ~TGiveBack() { grid.setParent(nullptr); } // the fixture owns the grid
    } giveBack{Grid};
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    Grid.setFocus();
    QTest::keyClick(&Grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(after->hasFocus()) << "Ctrl+Tab leaves the grid forwards";
    Grid.setFocus();
    QTest::keyClick(&Grid, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus()) << "Ctrl+Shift+Tab leaves it backwards";
    EXPECT_EQ(People.RecNo(), 1) << "no cell was walked";

    // The menu offered, what it said, and its export chosen.
    QStringList offered;
    // The zero-time timer runs once the event loop turns after the key press, when the popup can
    // be found. It records the actions offered, triggers the first and closes the menu. With no
    // popup it records nothing.
    const auto chooseExport = [&] {
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                offered << action->text();
            if (!menu->actions().isEmpty())
                menu->actions().first()->trigger();
            menu->close();
        });
    };
    const std::pair<Qt::Key, Qt::KeyboardModifiers> ways[] = {{Qt::Key_Menu, Qt::NoModifier},
                                                              {Qt::Key_F10, Qt::ShiftModifier}};
    Grid.SetCanExport(true);
    // Each way is tried once, so two offers of the same text and two exports are expected.
    for (const auto &[key, modifiers] : ways) {
        Grid.setFocus();
        chooseExport();
        QTest::keyClick(&Grid, key, modifiers);
        QApplication::processEvents();
    }
    EXPECT_EQ(offered, (QStringList{u"Crea documento Excel"_s, u"Crea documento Excel"_s}));
    EXPECT_EQ(Exports, 2);

    // Without the export, the keys offer nothing.
    Grid.SetCanExport(false);
    offered.clear();
    chooseExport();
    // With no modifiers given, this is the plain context-menu key.
    QTest::keyClick(&Grid, Qt::Key_Menu);
    QApplication::processEvents();
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(Exports, 2);
}

class MyDBGridPointer : public testing::Test, public MyDBGridFixture
{
protected:
    // The grid in a form, as applications hold it.
    void ShowGrid()
    {
        Form.resize(400, 250);
        Grid.setParent(&Form);
        Grid.move(10, 10);
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
    // Both buttons are released in case a test left one down. The grid is then detached, because
    // Form is destroyed before the fixture's members and would otherwise delete it.
    void TearDown() override
    {
        QTest::mouseRelease(&Grid, Qt::RightButton, Qt::NoModifier, {200, 100});
        QTest::mouseRelease(&Grid, Qt::LeftButton, Qt::NoModifier, {200, 100});
        Grid.setParent(nullptr);
    }

    QWidget Form;
};

TEST_F(MyDBGridPointer, EveryMoveOffTheMarkerRestoresCursorAndHintOverTitlesAndIndicator)
{
    Grid.SetHint(u"Clienti"_s);
    ShowGrid(); // the first paint saves the hint
    Grid.SetCanExport(true);
    // The column titles' centre and the row indicator's centre are places off the marker, and so
    // is (7, 7), just past the marker's corner.
    const QPoint title = Grid.horizontalHeader()->geometry().center();
    const QPoint indicator = Grid.verticalHeader()->geometry().center();
    for (const QPoint at : {title, indicator, QPoint(7, 7)}) {
        // Each round moves onto the marker first, so the hand cursor is set before moving off it.
        QTest::mouseMove(&Grid, {3, 3});
        ASSERT_EQ(Grid.Cursor(), Qt::PointingHandCursor);
        QTest::mouseMove(&Grid, at);
        EXPECT_EQ(Grid.Cursor(), Qt::ArrowCursor) << at.x() << ',' << at.y();
        EXPECT_EQ(Grid.Hint(), u"Clienti"_s) << at.x() << ',' << at.y();
    }
}

TEST_F(MyDBGridPointer, OneRightPressRaisesTheCustomizeGestureOnce)
{
    ShowGrid();
    Grid.OnCustomizeGrid = [this](QObject &, TMyDBGrid &) { ++Customizes; };
    // A Ctrl+Shift press of the left button alone must not customise.
    QTest::mousePress(&Grid, Qt::LeftButton, CtrlShift, {3, 3});
    EXPECT_EQ(Customizes, 0);
    QTest::mousePress(&Grid, Qt::RightButton, CtrlShift, {3, 3}); // with the left button still down
    EXPECT_EQ(Customizes, 1);
    // The same press handed to the widget under the pointer, which ignores a right press and lets it go on to
    // the grid and the form.
    QWidget *corner = Grid.childAt(3, 3);
    // The press is sent to the child in the child's own coordinates. The count reaching exactly 2
    // shows the grid handles the press passed on to it once, not twice.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(corner->mapFrom(&Grid, QPoint(3, 3))),
                      Grid.mapToGlobal(QPointF(3, 3)), Qt::RightButton, Both, CtrlShift);
    QApplication::sendEvent(corner, &press);
    EXPECT_EQ(Customizes, 2);
}

// index is the column from 0 and name its letters; PrintTo shows the index.
struct TColumnNameCase
{
    int index;
    const char *name;
    friend void PrintTo(const TColumnNameCase &c, std::ostream *os) { *os << c.index; }
};

class MyDBGridColumnName : public testing::TestWithParam<TColumnNameCase>
{
};

TEST_P(MyDBGridColumnName, UsesTheSheetsLetters)
{
    EXPECT_EQ(TMyDBGrid::ColumnName(GetParam().index), QLatin1String(GetParam().name));
}

// The cases cover each step in letter count: 25 to 26 gives Z then AA, 701 to 702 gives ZZ then
// AAA, and 16383 is XFD. For 27: 27 mod 26 is 1, giving B, and 27 / 26 is 1, giving the leading A,
// so AB.
INSTANTIATE_TEST_SUITE_P(Indexes, MyDBGridColumnName,
                         testing::Values(TColumnNameCase{0, "A"}, TColumnNameCase{25, "Z"}, TColumnNameCase{26, "AA"},
                                         TColumnNameCase{27, "AB"}, TColumnNameCase{51, "AZ"},
                                         TColumnNameCase{52, "BA"}, TColumnNameCase{701, "ZZ"},
                                         TColumnNameCase{702, "AAA"}, TColumnNameCase{703, "AAB"},
                                         TColumnNameCase{16383, "XFD"}),
                         [](const auto &row) { return std::to_string(row.param.index); });

// Columns outside 0 to 16383 and negative rows throw out_of_range, from ColumnName and from
// CodRange alike.
TEST(MyDBGridRange, RefusesColumnsPastTheSheet)
{
    EXPECT_THROW(TMyDBGrid::ColumnName(16384), std::out_of_range);
    EXPECT_THROW(TMyDBGrid::ColumnName(-1), std::out_of_range);
    EXPECT_THROW(TMyDBGrid::CodRange(0, 16384, 1), std::out_of_range);
    EXPECT_THROW(TMyDBGrid::CodRange(0, 0, -1), std::out_of_range);
}

// Row 0 gives whole columns, so CodRange(1, 1, 0) is B:B. A positive row gives a one-row range
// from the first column to the last.
TEST(MyDBGridRange, GivesCellRangesAndWholeColumns)
{
    EXPECT_EQ(TMyDBGrid::CodRange(0, 0, 1), u"A1:A1"_s);
    EXPECT_EQ(TMyDBGrid::CodRange(0, 2, 5), u"A5:C5"_s);
    EXPECT_EQ(TMyDBGrid::CodRange(0, 0, 0), u"A:A"_s);
    EXPECT_EQ(TMyDBGrid::CodRange(1, 1, 0), u"B:B"_s);
    EXPECT_EQ(TMyDBGrid::CodRange(27, 27, 1000), u"AB1000:AB1000"_s);
    EXPECT_EQ(TMyDBGrid::CodRange(702, 16383, 1048576), u"AAA1048576:XFD1048576"_s);
}

TEST(MyDBGridRegister, OffersTheGridOnTheCustomPage)
{
    // Register adds the class to RegisteredControls. The entry's Create factory must build a
    // TMyDBGrid with no parent, which the unique_ptr then owns.
    TMyDBGrid::Register();
    const auto &controls = RegisteredControls();
    const auto entry = std::find_if(controls.begin(), controls.end(),
                                    [](const TControlClass &c) { return c.ClassName == u"TMyDBGrid"_s; });
    ASSERT_NE(entry, controls.end());
    EXPECT_EQ(entry->Page, u"Custom"_s);
    EXPECT_EQ(entry->IncludeFile, u"dbcontrols/MyDBGrid.h"_s);
    const std::unique_ptr<QWidget> made(entry->Create(nullptr));
    EXPECT_NE(qobject_cast<TMyDBGrid *>(made.get()), nullptr);
}

} // namespace
