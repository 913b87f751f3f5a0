/*
 * Tests the dialog-backed progress presenter. It must make no dialog until Show, then put a
 * window-modal QProgressDialog under the active window. Counts too large for an int must keep
 * their ratio on the bar, and Cancel must be reported through Update. The dialog must go when the
 * presenter is destroyed. Show must paint the dialog's parts before it returns, and Install must
 * leave a presenter maker the program already set in place. Each test first activates a top-level
 * window of its own, because the dialog is looked up among that window's children.
 */
#include "support/TestSupport.h"

#include "dbcontrols/ProgressDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

namespace {

// Searches all descendants of the window and returns null when there is no dialog; the first test
// relies on that null to show that nothing exists before Show.
QProgressDialog *DialogOf(const QWidget &window)
{
    return window.findChild<QProgressDialog *>();
}

TEST(ProgressDialog, AppearsWindowModalOverTheActiveWindowAndItsCancelStopsTheOperation)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    auto presenter = std::make_unique<TProgressDialogPresenter>();
    EXPECT_EQ(DialogOf(window), nullptr) << "nothing is made before the operation is shown";
    // Zero for both figures means the total is not known yet.
    presenter->Show(u"Counting people…"_s, 0, 0);
    QProgressDialog *dialog = DialogOf(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->labelText(), u"Counting people…"_s);
    EXPECT_EQ(dialog->maximum(), 0) << "a count not known shows a busy bar";

    // False means the operation has not been cancelled. With 250 of 1000 the bar must stand at a
    // quarter whatever maximum the dialog picked, so the check is a ratio rather than exact
    // values.
    EXPECT_FALSE(presenter->Update(250, 1000));
    EXPECT_EQ(dialog->value() * 4, dialog->maximum());
    // 3<<40 and 4<<40 exceed the int range of QProgressDialog's value and maximum. Only the
    // three-quarter ratio has to survive whatever scaling the presenter applies.
    EXPECT_FALSE(presenter->Update(qint64(3) << 40, qint64(4) << 40)) << "figures past an int";
    EXPECT_EQ(dialog->value() * 4, dialog->maximum() * 3);

    QAbstractButton *cancel = dialog->findChild<QAbstractButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Once Cancel has been clicked, a later Update reports the cancel even with fresh figures.
    EXPECT_TRUE(presenter->Update(300, 1000));

    // QPointer turns null when the dialog object is deleted, so it can still be checked after the
    // presenter is gone.
    const QPointer<QProgressDialog> watched = dialog;
    presenter.reset();
    EXPECT_TRUE(watched.isNull()) << "the dialog goes with the operation";
}

// The work that follows Show may keep the event loop from running for seconds (a far jump's statement): the dialog
// is drawn whole, text, bar and Cancel, before Show returns, not left as a blank frame.
TEST(ProgressDialog, IsDrawnWholeBeforeTheWorkGoesOn)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Counts the paintings of the dialog's parts as they are made.
    struct TPaintCounter : QObject
    {
        std::map<QString, int> painted;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++painted[QString::fromLatin1(watched->metaObject()->className())];
            return false;
        }
    } counter;
    struct TWatchNewChildren : QObject
    {
        QObject *counter = nullptr;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded)
                static_cast<QChildEvent *>(event)->child()->installEventFilter(counter);
            return false;
        }
    } watcher;
    watcher.counter = &counter;
    QApplication::instance()->installEventFilter(&watcher);

    TProgressDialogPresenter presenter;
    presenter.Show(u"Moving to the last record…"_s, 0, 0);
    QApplication::instance()->removeEventFilter(&watcher);
    for (const char *part : {"QLabel", "QProgressBar", "QPushButton"})
        EXPECT_GE(counter.painted[QString::fromLatin1(part)], 1) << part << " drawn before Show returned";
}

TEST(ProgressDialog, InstallKeepsAPresenterTheProgramInstalled)
{
    // Clears any maker so that Install finds none to keep; the old one is put back at the end so
    // later tests see the program's maker.
    const auto previous = TProgress::SetPresenterMaker({});
    TProgressDialogPresenter::Install();
    {
        TProgress progress(u"Searching…"_s);
        // With the maker that Install set, a new progress is expected to be watched.
        EXPECT_TRUE(progress.Watched());
    }
    bool own = false;
    // A maker that stands for one the program set itself. Install must leave it, so building a
    // TProgress has to call this lambda; returning null is enough to raise the flag.
    TProgress::SetPresenterMaker([&own]() -> std::unique_ptr<TProgressPresenter> {
        own = true;
        return nullptr;
    });
    TProgressDialogPresenter::Install();
    {
        TProgress progress(u"Searching…"_s);
        EXPECT_TRUE(own);
    }
    TProgress::SetPresenterMaker(previous);
}

} // namespace
