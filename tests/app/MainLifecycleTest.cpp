/*
 * Follows a main window from its first show to its end. It covers the settings read from the
 * test's own file and what the window shows. It also covers what reaches the file at an exit, an
 * end of session, a session save request, or the exit handler's late write. TExitSave's
 * process-wide copy is finished in both the constructor and the destructor, so each test starts
 * and ends with nothing pending. The fake clock starts at 06:59:50, ten seconds before the
 * 07:00:00 rows used here, and Key reads back one Alarm key after a write.
 */
#include "support/TestSupport.h"

#include "app/ExitSave.h"
#include "app/Main.h"
#include "app/StoredSettings.h"
#include "ui_Main.h"

#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "platform/Platform.h"
#include "support/FakePlatform.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const TDateTime Today = EncodeDate(2026, 12, 11);

// A settings file of the test's own and the services a main window needs; the windows are made by the tests.
class MainLifecycle : public testing::Test, protected TFakePlatform
{
protected:
    MainLifecycle() : TFakePlatform(Today + EncodeTime(6, 59, 50))
    {
        formatSettings().TimeSeparator = u':';
        formatSettings().LongTimeFormat = u"HH:mm:ss"_s;
        TExitSave::Instance().Finish(); // a window of an earlier test may have left its copy
    }
    ~MainLifecycle() override { TExitSave::Instance().Finish(); }

    void WriteFile(const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The default of <missing> tells an absent key apart from one written empty.
    QString Key(const QString &key) const { return TIniFile(path).ReadString(u"Alarm"_s, key, u"<missing>"_s); }

    // Shows the window without waiting for it to be exposed; tests that need it on screen wait for
    // that themselves.
    std::unique_ptr<TMainForm> Shown()
    {
        auto form = std::make_unique<TMainForm>(platform, path);
        form->show();
        return form;
    }

    QTemporaryDir folder;
    QString path = folder.filePath(u"tocsinet.ini"_s);
};

TEST_F(MainLifecycle, FirstShowInTimeModeAppliesTheFileAndTheCloseWritesItBack)
{
    WriteFile("[Alarm]\nMainTop=240\nMainLeft=130\nMainWidth=500\nMainHeight=40\nUserMode=0\nTime1=07:00:00\n"
              "Time3=06:00:00\nCheck1=1\nCheck3=1\nPreAlarm=2\n");
    auto form = Shown();
    Ui::TMainForm &ui = form->Form();
    // The position can be applied after show returns, so the test polls for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->pos() == QPoint(130, 240); })) << form->x() << ',' << form->y();
    EXPECT_EQ(form->size(), form->minimumSize()) << "the stored size gives way to the fixed one";
    EXPECT_EQ(ui.AlarmPicker1->time(), QTime(7, 0, 0));
    // The file has no Time2, and row 2's picker shows 00:00:01.
    EXPECT_EQ(ui.AlarmPicker2->time(), QTime(0, 0, 1));
    EXPECT_EQ(ui.AlarmPicker3->time(), QTime(6, 0, 0));
    EXPECT_TRUE(ui.CBAlarm1->isChecked());
    EXPECT_FALSE(ui.CBAlarm2->isChecked());
    EXPECT_TRUE(ui.CBAlarm3->isChecked());
    // From 06:59:50 to 07:00:00 is 10 s. Row 3's 06:00:00 has already passed today, so it counts
    // to the next day: 23:00:10.
    EXPECT_EQ(ui.RemEdit1->text(), u"00:00:10"_s) << "the ticked rows count down from the first tick";
    EXPECT_EQ(ui.RemEdit2->text(), QString());
    EXPECT_EQ(ui.RemEdit3->text(), u"23:00:10"_s);
    // 06:59:50 plus row 1's 07:00:00 taken as a duration gives 13:59:50.
    EXPECT_EQ(TimeText(form->TimerTarget1), u"13:59:50"_s) << "ticked as a user's tick, at the show";
    EXPECT_TRUE(form->PreAlarm);

    // The frame size, not the client size, is what the exit writes as the width and height.
    const QSize fixed = form->frameGeometry().size();
    form->ExitCommandClick();
    EXPECT_EQ(Key(u"MainTop"_s), u"240"_s);
    EXPECT_EQ(Key(u"MainLeft"_s), u"130"_s);
    EXPECT_EQ(Key(u"MainWidth"_s), QString::number(fixed.width()));
    EXPECT_EQ(Key(u"MainHeight"_s), QString::number(fixed.height()));
    EXPECT_EQ(Key(u"Check1"_s) + Key(u"Check2"_s) + Key(u"Check3"_s), u"101"_s);
    // PreAlarm=2 was read as true and is written back as 1.
    EXPECT_EQ(Key(u"PreAlarm"_s), u"1"_s);
}

TEST_F(MainLifecycle, FirstShowInTimerModeTicksNoBox)
{
    WriteFile("[Alarm]\nUserMode=1\nTime1=00:10:00\nCheck1=1\n");
    auto form = Shown();
    Ui::TMainForm &ui = form->Form();
    EXPECT_FALSE(ui.CBAlarm1->isChecked()) << "a tick would start a count-down nobody asked for";
    EXPECT_EQ(ui.RemEdit1->text(), QString());
    EXPECT_EQ(ui.LabAlarm1->text(), u"Timer #1"_s);
    EXPECT_EQ(ui.AlarmPicker1->time(), QTime(0, 10, 0));
    form->ExitCommandClick();
    EXPECT_EQ(Key(u"Check1"_s), u"0"_s);
    EXPECT_EQ(Key(u"UserMode"_s), u"1"_s);
}

TEST_F(MainLifecycle, FailedSaveAtExitKeepsTheWindowAndALaterExitWrites)
{
    // A file where the settings' folder should be: no save can make the folder, not even root's.
    const QString blocker = folder.filePath(u"blocked"_s);
    // path is reassigned before Shown, which builds the window from it.
    path = blocker + u"/tocsinet.ini"_s;
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto form = Shown();
    form->Form().CBAlarm2->setChecked(true);
    form->ExitCommandClick();
    // Exactly one error is raised, and it names the absolute path.
    EXPECT_EQ(notice.Errors, QStringList{u"Unable to write to "_s + QFileInfo(path).absoluteFilePath()});
    EXPECT_TRUE(form->isVisible()) << "the window stays as it was";
    ASSERT_NE(form->TrayIcon(), nullptr);
    EXPECT_TRUE(form->TrayIcon()->isVisible());
    EXPECT_EQ(form->ModalResult(), TMainForm::ModalResultCancel) << "the exit mark stays";
    EXPECT_TRUE(TExitSave::Instance().Pending()) << "an exit without the close sequence would still try";

    // With the blocking file gone, the second exit can make the folder and write.
    ASSERT_TRUE(QFile::remove(blocker));
    form->ExitCommandClick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->TrayIcon(), nullptr);
    EXPECT_EQ(Key(u"Check2"_s), u"1"_s);
    // The successful exit adds no error.
    EXPECT_EQ(notice.Errors.size(), 1);
}

TEST_F(MainLifecycle, SessionSaveRequestWritesAndTheProgramRunsOn)
{
    auto form = Shown();
    form->Form().CBAlarm1->setChecked(true);
    // A session save request writes the file now, but neither ends the program nor clears the
    // pending exit copy.
    form->CommitSessionData();
    EXPECT_EQ(Key(u"Check1"_s), u"1"_s);
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->TrayIcon(), nullptr);
    EXPECT_NE(form->ModalResult(), TMainForm::ModalResultCancel);
    EXPECT_FALSE(form->close()) << "the close button still reduces to the tray";
    EXPECT_FALSE(form->isVisible());
    EXPECT_NE(form->TrayIcon(), nullptr);
    EXPECT_TRUE(TExitSave::Instance().Pending()) << "later changes must still reach the file at the end";
}

// Runs `act` on the dialog that the command opens, once its modal loop runs.
void OnNextModal(std::function<void(QWidget &)> act)
{
    // The zero-delay timer is queued before the command opens its dialog, and it fires inside the
    // dialog's modal loop while the command is still blocked there. A failed ASSERT_NE ends only
    // this lambda.
    QTimer::singleShot(0, [act] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST_F(MainLifecycle, ExitHandlerWritesEveryChangeAfterTheWindowIsGone)
{
    auto form = Shown();
    form->Form().CBAlarm2->setChecked(true);
    form->Form().AlarmPicker1->setTime(QTime(7, 30, 0));
    OnNextModal([](QWidget &dialog) {
        // Choosing timer mode and accepting is what later stores UserMode as 1.
        dialog.findChild<QRadioButton *>(u"RBTimerAlarm"_s)->click();
        dialog.findChild<QPushButton *>(u"OkButton"_s)->click();
    });
    form->OptButtonClick();
    // Set just before the time-sync dialog opens, which is then closed without accepting; the late
    // write still stores this value.
    form->HostTimeServer = u"time.example.org"_s;
    OnNextModal([](QWidget &dialog) { dialog.close(); });
    form->InternetSyncCommandClick();
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written while the program runs";

    form.reset(); // whatever the handler reads, no widget is left to give it
    // The first late write reports true and creates the file.
    EXPECT_TRUE(TExitSave::Instance().WriteIfPending());
    EXPECT_EQ(Key(u"Check2"_s), u"1"_s);
    EXPECT_EQ(Key(u"Time1"_s), u"07:30:00"_s);
    EXPECT_EQ(Key(u"UserMode"_s), u"1"_s);
    EXPECT_EQ(Key(u"HostTimeServer"_s), u"time.example.org"_s);
    EXPECT_EQ(Key(u"MainLeft"_s), u"100"_s);
    const TStoredSettings written = LoadStoredSettings(TIniFile(path));
    EXPECT_EQ(TIniFile(path).Content().count('='), 21) << "every key";
    // PreAlarmTimeSec is never set in this test and reads back as 10.
    EXPECT_EQ(written.Alarm.PreAlarmTimeSec, 10);

    ASSERT_TRUE(QFile::remove(path));
    // A second call finds nothing pending; the removed file staying absent shows nothing was
    // written.
    EXPECT_FALSE(TExitSave::Instance().WriteIfPending()) << "written once";
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(MainLifecycle, WindowMovedByTheUserKeepsItsPlaceAcrossReduceAndIsWrittenThere)
{
    auto form = Shown();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->move(321, 123);
    // The exit copy follows the move, and it is polled because the move can land later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TExitSave::Instance().Current()->MainLeft == 321; }))
        << "the exit copy follows the window";
    EXPECT_EQ(TExitSave::Instance().Current()->MainTop, 123);
    form->hide();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // A short wait lets any late placement after the show settle before the position is checked.
    QTest::qWait(50);
    EXPECT_EQ(form->pos(), QPoint(321, 123));
    form->ExitCommandClick();
    EXPECT_EQ(Key(u"MainLeft"_s) + u","_s + Key(u"MainTop"_s), u"321,123"_s);
}

struct TCloseCase
{
    const char *name;
    std::function<void(TMainForm &)> close;
    friend void PrintTo(const TCloseCase &c, std::ostream *os) { *os << c.name; }
};

class MainLifecycleClose : public MainLifecycle, public testing::WithParamInterface<TCloseCase>
{
};

TEST_P(MainLifecycleClose, WritesOnceAndLeavesNothingForTheExitHandler)
{
    auto form = Shown();
    form->Form().CBAlarm3->setChecked(true);
    GetParam().close(*form);
    // After either close the file holds the change; removing it then proves that no copy remains
    // for the exit handler to write.
    EXPECT_EQ(Key(u"Check3"_s), u"1"_s);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(TExitSave::Instance().Pending());
    EXPECT_FALSE(TExitSave::Instance().WriteIfPending());
    EXPECT_FALSE(QFile::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Closes, MainLifecycleClose,
                         testing::Values(TCloseCase{"exit", [](TMainForm &f) { f.ExitCommandClick(); }},
                                         TCloseCase{"end_of_session", [](TMainForm &f) { f.EndSession(); }}),
                         [](const auto &row) { return std::string(row.param.name); });

struct TPickerCase
{
    const char *name;
    QString longTimeFormat;
    QChar separator;
    QString shown; // 19:05:09
    friend void PrintTo(const TPickerCase &c, std::ostream *os) { *os << c.name; }
};

class MainPickerFormat : public MainLifecycle, public testing::WithParamInterface<TPickerCase>
{
};

TEST_P(MainPickerFormat, PickersReadLikeTheUsersClock)
{
    // The format settings are set before the window is made, so the pickers take them at
    // construction.
    formatSettings().LongTimeFormat = GetParam().longTimeFormat;
    formatSettings().TimeSeparator = GetParam().separator;
    TMainForm form(platform, path);
    for (QTimeEdit *picker : {form.Form().AlarmPicker1, form.Form().AlarmPicker2, form.Form().AlarmPicker3}) {
        picker->setTime(QTime(19, 5, 9));
        EXPECT_EQ(picker->text(), GetParam().shown) << picker->objectName().toStdString();
        // The picker's minimum size hint must fit within its width for every format.
        EXPECT_LE(picker->minimumSizeHint().width(), picker->width()) << "the longer text still fits";
    }
}

// A 12-hour format with seconds shows AM/PM, and the dot format uses its own separator. A format
// without seconds is not taken as it stands: the picker shows 24 hours with seconds.
INSTANTIATE_TEST_SUITE_P(Formats, MainPickerFormat,
                         testing::Values(TPickerCase{"twelve_hour", u"h:mm:ss AP"_s, u':', u"7:05:09 PM"_s},
                                         TPickerCase{"dot_separator", u"HH.mm.ss"_s, u'.', u"19.05.09"_s},
                                         TPickerCase{"no_seconds_gives_24_hours", u"h:mm AP"_s, u':', u"19:05:09"_s}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
