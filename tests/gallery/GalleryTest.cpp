#include "support/TestSupport.h"

#include "controls/MyComboBox.h"
#include "controls/MyEdit.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryPage.h"
#include "gallery/GridPage.h"
#include "support/FakeNotice.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// Every page shows, offers one control per filter kind, and reports the events of its controls.
TEST(Gallery, EveryPageShowsAndReportsEvents)
{
    TFakeNotice notice;
    TGalleryForm gallery;
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery));
    QTabWidget &pages = gallery.Pages();
    ASSERT_GE(pages.count(), 2);
    for (int k = 0; k < pages.count(); ++k) {
        pages.setCurrentIndex(k);
        auto *page = qobject_cast<TGalleryPage *>(pages.currentWidget());
        if (!page) { // a page of the data-aware controls, tried below or in a test of its own
            EXPECT_TRUE(QTest::qWaitForWindowExposed(pages.window()));
            EXPECT_TRUE(pages.currentWidget()->isVisible()) << k;
            continue;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page->window()));
        EXPECT_TRUE(page->isVisible());

        const QList<QWidget *> tried = page->findChildren<QWidget *>(TGalleryPage::KindName(CharFilterType::chNumber));
        ASSERT_EQ(tried.size(), 1) << k;
        QWidget *number = tried[0];
        EXPECT_EQ(number->property("CharFilter").value<CharFilterType>(), CharFilterType::chNumber);
        number->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(number, Qt::Key_X);
        EXPECT_EQ(page->LastEvent(), u"chNumber: OnKeyPress, key dropped"_s);
        page->findChild<QWidget *>(TGalleryPage::KindName(CharFilterType::chDecimal))->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(page->LastEvent().startsWith(u"chNumber: OnExit"_s)) << page->LastEvent().toStdString();
    }
}

// The generated table opens at once however large, and the grid scrolled to its end shows the last records.
TEST(GalleryGrid, GeneratedTableOpensAndScrollsToItsEnd)
{
    TFakeNotice notice;
    TGridPage page;
    page.GeneratedRows = 5000; // several blocks; the page's own million only takes longer to generate
    auto *onDemand = dynamic_cast<TSqlDataSet *>(page.Grid().DataSource()->DataSet());
    ASSERT_NE(onDemand, nullptr);
    onDemand->SetWholeReadLimit(1000); // far below a million, so these 5000 are read as the page's would be
    page.OpenGenerated();
    TMyDBGrid &grid = page.Grid();
    TDataSet &generated = *grid.DataSource()->DataSet();
    ASSERT_EQ(generated.RecordCount(), 5000) << page.LastEvent().toStdString();
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    grid.scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.model()->rowCount(), 5000);
    EXPECT_EQ(grid.model()->data(grid.model()->index(4999, 1)).toString(), u"Cliente 5000"_s);
    EXPECT_EQ(grid.model()->data(grid.model()->index(2000, 4)).toString(), u"nota numero 2001"_s);
    generated.SetRecNo(2501);
    EXPECT_EQ(generated.FieldByName(u"id"_s).Value().toInt(), 2501);
    EXPECT_EQ(generated.FieldByName(u"note"_s).AsString(), u"nota numero 2501"_s);
    generated.Last();
    EXPECT_EQ(generated.FieldByName(u"name"_s).AsString(), u"Cliente 5000"_s);
}

// The grid page shows the sample customers, its switches drive the grid, and its customise handler reorders and
// hides columns, keeping the current customer.
TEST(GalleryGrid, SwitchesAndCustomizeDriveTheGrid)
{
    TFakeNotice notice;
    TGridPage page;
    TMyDBGrid &grid = page.Grid();
    ASSERT_EQ(grid.FieldCount(), 6) << page.LastEvent().toStdString();
    TDataSet &customers = *grid.DataSource()->DataSet();
    EXPECT_GT(customers.RecordCount(), 100);
    EXPECT_TRUE(grid.CanExport());
    EXPECT_TRUE(grid.CanCustomize());
    for (QCheckBox *box : page.findChildren<QCheckBox *>())
        box->setChecked(false);
    EXPECT_FALSE(grid.CanExport());
    EXPECT_FALSE(grid.CanCustomize());

    customers.SetRecNo(5);
    const QVariant current = customers.FieldByName(u"id"_s).Value();
    page.ChooseColumns = [](QList<TGridPage::TColumnChoice> &columns) {
        std::swap(columns[0], columns[2]); // city first, id third
        columns[1].Shown = false;          // name hidden
        return true;
    };
    grid.OnCustomizeGrid(grid, grid);

    QStringList names;
    for (int i = 0; i < grid.FieldCount(); ++i)
        names << grid.Columns()[i].FieldName();
    EXPECT_EQ(names, (QStringList{u"city"_s, u"name"_s, u"id"_s, u"street"_s, u"phone"_s, u"balance"_s}));
    EXPECT_EQ(grid.Columns()[1].Width(), -1);
    EXPECT_GT(grid.Columns()[0].Width(), 0);
    EXPECT_EQ(customers.FieldByName(u"id"_s).Value(), current);

    // The dialog offers the hidden column unticked, so it can be shown again.
    page.ChooseColumns = [](QList<TGridPage::TColumnChoice> &columns) {
        EXPECT_FALSE(columns[1].Shown);
        columns[1].Shown = true;
        return true;
    };
    grid.OnCustomizeGrid(grid, grid);
    EXPECT_GT(grid.Columns()[1].Width(), 0);
    EXPECT_TRUE(notice.Errors.isEmpty());
}

} // namespace
