#include "support/TestSupport.h"

#include "controls/MyComboBox.h"
#include "controls/MyEdit.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryPage.h"
#include "support/FakeNotice.h"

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
        if (!page) { // a page of the data-aware controls, with a test of its own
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

} // namespace
