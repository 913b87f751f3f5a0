/*
 * Opens the lookup page on its sample database and checks that both city combos show the
 * customer's city, that the filter chooser sets a combo's character filter, and that text the
 * lookup rejects is reported on the page once focus leaves.
 */
#include "support/TestSupport.h"

#include "dbcontrols/EditLookupComboBox.h"
#include "dbcontrols/MyDBLookupComboBox.h"
#include "gallery/LookupPage.h"
#include "support/FakeNotice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// The customer form works on the sample database: the chooser sets the filter, and a rejected text reaches its line.
TEST(GalleryLookupPage, FiltersAndReportsRejectedText)
{
    TFakeNotice notice;
    TLookupPage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto *byId = page.findChild<TMyDBLookupComboBox *>(u"CityIdCombo"_s);
    auto *byLookup = page.findChild<TMyDBLookupComboBox *>(u"CityLookupCombo"_s);
    ASSERT_TRUE(byId && byLookup) << "the sample database was not built";
    EXPECT_EQ(byId->Text(), byLookup->Text()) << "both show the customer's city";
    EXPECT_TRUE(page.findChild<QLabel *>(u"Record"_s)->text().startsWith(u"1 of 300: "_s));

    page.findChild<QComboBox *>(u"CityIdFilter"_s)->setCurrentText(u"chAllCaps"_s);
    EXPECT_EQ(byId->CharFilter(), CharFilterType::chAllCaps);

    byId->setFocus(Qt::TabFocusReason);
    // Waits up to two seconds for an edit box to exist and to hold the focus before typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return byId->EditBox() && byId->EditBox()->hasFocus(); }, 2000));
    QTest::keyClick(byId->EditBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(byId->EditBox(), u"qq"_s);
    // Under chAllCaps, the typed "qq" shows as "QQ".
    EXPECT_EQ(byId->EditBox()->currentText(), u"QQ"_s);
    // Leaving the combo reports the unmatched "QQ" on the CityIdInvalid label rather than in a
    // notice box.
    byLookup->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(page.findChild<QLabel *>(u"CityIdInvalid"_s)->text(), u"OnInvalidValue (data field): \"QQ\""_s);
    EXPECT_TRUE(notice.Errors.isEmpty());
}

} // namespace
