/*
 * Tests that screen-reader users can tell the main window's and the dialogs' controls apart. The
 * parameterised case opens each window, walks its accessibility tree, and requires that every
 * visible operable or value-showing control has a non-blank name, that no name is shared, and that
 * listed names match exactly. The other tests check that row names follow the mode, that the clock
 * panel's description tracks its text, and that the window's description reports a ring. All of
 * them run on TFakePlatform with a fixed date.
 */
#include "support/TestSupport.h"

#include "app/Main.h"
#include "ui_Main.h"

#include "dialogs/About.h"
#include "dialogs/Options.h"
#include "dialogs/SyncClock.h"
#include "platform/Platform.h"
#include "support/FakePlatform.h"

#include <QAccessible>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

namespace {

// A fixed date keeps the fake clock, and so every name that depends on time, the same on every
// run.
const TDateTime Today = EncodeDate(2026, 12, 11);

// Roles whose whole point is to show a value, whether or not they take the focus.
bool ShowsValue(QAccessibleInterface &iface)
{
    switch (iface.role()) {
    case QAccessible::StaticText:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Clock:
    case QAccessible::ProgressBar:
        return true;
    default:
        // Any other role counts when it offers a value or text interface.
        return iface.valueInterface() != nullptr || iface.textInterface() != nullptr;
    }
}

// Buttons, check boxes and radio buttons count even when they do not take the focus.
bool Operable(const QAccessibleInterface &iface)
{
    const QAccessible::Role role = iface.role();
    return iface.state().focusable || role == QAccessible::PushButton || role == QAccessible::CheckBox ||
           role == QAccessible::RadioButton;
}

// Every visible control that a screen reader user reaches or reads, by object name, with the name it reads out.
void Collect(QAccessibleInterface *iface, std::map<QString, QString> &names, QStringList &unnamed)
{
    // An invisible node is skipped together with its whole subtree.
    if (!iface || iface->state().invisible)
        return;
    if (Operable(*iface) || ShowsValue(*iface)) {
        const QString object = iface->object() ? iface->object()->objectName() : QString();
        const QString name = iface->text(QAccessible::Name);
        // A label that names another control reads the same as it: that is the label doing its work.
        const bool labelsAnother = !iface->relations(QAccessible::Labelled).isEmpty();
        // A blank name is reported even for a label. labelsAnother only keeps a label out of the
        // shared-name check.
        if (name.trimmed().isEmpty())
            unnamed << object;
        else if (!labelsAnother)
            names[object] = name;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        Collect(iface->child(i), names, unnamed);
}

struct TWindowCase
{
    const char *name;
    // Builds the window under test, owned by the main window; returns null to test the main window itself.
    std::function<QWidget *(TMainForm &, TPlatform &)> open;
    std::map<QString, QString> expected; // object name -> accessible name, for the names that must be exactly so
    friend void PrintTo(const TWindowCase &c, std::ostream *os) { *os << c.name; }
};

class AccessibleNames : public testing::TestWithParam<TWindowCase>, protected TFakePlatform
{
protected:
    // The fake clock starts at 06:00 on Today.
    AccessibleNames() : TFakePlatform(Today + EncodeTime(6, 0, 0)) {}

    QTemporaryDir folder;
    // Members are initialised in declaration order, so folder exists before its path is used, and
    // platform comes from the base class constructed before both.
    TMainForm form{platform, folder.filePath(u"tocsinet.ini"_s)};
};

TEST_P(AccessibleNames, EveryControlHasItsOwnNameThatSaysWhatItIs)
{
    const TWindowCase &c = GetParam();
    // The main window is shown first even when a dialog is under test.
    form.show();
    QWidget *window = c.open(form, platform);
    if (!window)
        window = &form;
    window->show();

    std::map<QString, QString> names;
    QStringList unnamed;
    Collect(QAccessible::queryAccessibleInterface(window), names, unnamed);
    EXPECT_TRUE(unnamed.isEmpty()) << "without a name: " << unnamed.join(u", "_s).toStdString();

    std::map<QString, QString> owners;
    for (const auto &[object, name] : names) {
        // owners maps each name to the first object found with it. A second object with the same
        // name fails emplace, and the message names both objects.
        const auto [at, fresh] = owners.emplace(name, object);
        EXPECT_TRUE(fresh) << "\"" << name.toStdString() << "\" names both " << at->second.toStdString() << " and "
                           << object.toStdString();
    }
    for (const auto &[object, name] : c.expected)
        EXPECT_EQ(names[object], name) << object.toStdString();
}

// The dialogs live as long as the test's main window, their owner.
template <typename TDialog> QWidget *Open(TMainForm &form, TPlatform &platform)
{
    // The dialog is parented to form, so it is deleted with it.
    return new TDialog(&form, form, platform);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AccessibleNames,
    testing::Values(
        TWindowCase{"main_window_time_mode",
                    [](TMainForm &, TPlatform &) { return nullptr; },
                    {{u"AlarmPicker1"_s, u"Alarm #1 time"_s},
                     {u"CBAlarm1"_s, u"Alarm #1 enabled"_s},
                     {u"RemEdit1"_s, u"Alarm #1 time left"_s},
                     {u"AlarmPicker2"_s, u"Alarm #2 time"_s},
                     {u"CBAlarm3"_s, u"Alarm #3 enabled"_s},
                     {u"RemEdit3"_s, u"Alarm #3 time left"_s},
                     {u"TimePanel"_s, u"Current time"_s}}},
        TWindowCase{"main_window_timer_mode",
                    [](TMainForm &form, TPlatform &) -> QWidget * {
                        // The expected names below show that UserMode 1 is timer mode.
                        // SetLabelMode applies the mode to the row names.
                        form.UserMode = 1;
                        form.SetLabelMode();
                        return nullptr;
                    },
                    {{u"AlarmPicker1"_s, u"Timer #1 time"_s},
                     {u"CBAlarm2"_s, u"Timer #2 enabled"_s},
                     {u"RemEdit3"_s, u"Timer #3 time left"_s}}},
        TWindowCase{"options",
                    Open<TOptionsForm>,
                    {{u"AlarmSoundEdit"_s, u"Alarm sound file"_s},
                     {u"PreAlarmSoundEdit"_s, u"Pre-alarm sound file"_s},
                     {u"SecPreAlarmEdit"_s, u"Pre-alarm step seconds"_s},
                     {u"SfogliaAlarmButton"_s, u"Select alarm sound file"_s},
                     {u"TestPreAlarmButton"_s, u"Test pre-alarm sound"_s}}},
        TWindowCase{"clock_synchronisation", Open<TSyncClockForm>, {{u"HostEdit"_s, u"Internet time server"_s}}},
        TWindowCase{"about", [](TMainForm &form, TPlatform &) -> QWidget * { return new TAboutForm(&form); }, {}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(AccessibleNamesRows, FollowTheModeBackAndForthAndLabelsNameTheirPickers)
{
    TFakePlatform fakes{Today};
    QTemporaryDir folder;
    TMainForm form{fakes.platform, folder.filePath(u"tocsinet.ini"_s)};
    Ui::TMainForm &ui = form.Form();

    EXPECT_EQ(ui.LabAlarm2->buddy(), ui.AlarmPicker2);
    // The modes run from timer back to alarm to check that names switch both ways, and mode 7 also
    // reads "Alarm #".
    for (const auto &[mode, prefix] : {std::pair{1, u"Timer #"_s}, {0, u"Alarm #"_s}, {7, u"Alarm #"_s}}) {
        form.UserMode = mode;
        form.SetLabelMode();
        EXPECT_EQ(ui.AlarmPicker3->accessibleName(), prefix + u"3 time"_s) << mode;
        EXPECT_EQ(ui.CBAlarm1->accessibleName(), prefix + u"1 enabled"_s) << mode;
        EXPECT_EQ(ui.RemEdit2->accessibleName(), prefix + u"2 time left"_s) << mode;
    }
}

TEST(AccessibleNamesClock, PanelKeepsItsNameAndDescribesTheTimeShown)
{
    TFakePlatform fakes{Today + EncodeTime(7, 5, 9)};
    QTemporaryDir folder;
    TMainForm form{fakes.platform, folder.filePath(u"tocsinet.ini"_s)};
    form.FirstShow = false;
    form.MyTimerTimer();

    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(form.Form().TimePanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(QAccessible::Name), u"Current time"_s);
    EXPECT_EQ(panel->text(QAccessible::Description), form.Form().TimePanel->text());
    EXPECT_FALSE(panel->text(QAccessible::Description).isEmpty());
}

TEST(AccessibleNamesRing, WindowDescriptionSaysWhichRowRang)
{
    // The clock starts 50 ms before the 07:30:00 alarm, so the first tick finds nothing to ring.
    // After 100 more milliseconds it is 07:30:00.050, and the second tick rings row 2.
    TFakePlatform fakes{Today + EncodeTime(7, 29, 59, 950)};
    QTemporaryDir folder;
    TMainForm form{fakes.platform, folder.filePath(u"tocsinet.ini"_s)};
    form.FirstShow = false;
    form.Form().AlarmPicker2->setTime(QTime(7, 30, 0));
    form.Form().CBAlarm2->setChecked(true);

    form.MyTimerTimer();
    EXPECT_TRUE(form.accessibleDescription().isEmpty());
    fakes.clock.AdvanceMs(100);
    form.MyTimerTimer();
    EXPECT_EQ(form.accessibleDescription(), u"Alarm #2 07:30:00 rang"_s);
}

} // namespace
