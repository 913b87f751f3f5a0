/*
 * Builds the form compiled by uic and drives its two controls with real keystrokes. The numeric
 * filter and maximum set in the form must act on the edit, and the capitalising filter and list
 * matching must act on the combo box.
 */
#include "support/TestSupport.h"

#include "controls/MyComboBox.h"
#include "controls/MyEdit.h"
#include "support/FakeNotice.h"
#include "ui_ControlsForm.h"

namespace {

// The form, as the designer writes it (Tocsinet::chNumber), compiled by uic inside the build.
TEST(DesignerForm, CompiledFormBuildsTheControlsWithTheirProperties)
{
    TFakeNotice notice;
    QWidget form;
    Ui::TControlsForm ui;
    ui.setupUi(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(ui.DaysEdit->CharFilter(), CharFilterType::chNumber);
    EXPECT_EQ(ui.DaysEdit->MaxValue(), QVariant(u"30"_s));
    // The number filter drops the letter, leaving 31 in the edit.
    QTest::keyClicks(ui.DaysEdit, u"3a1"_s);
    EXPECT_FALSE(ui.DaysEdit->ValidData()); // 31 is above 30

    EXPECT_EQ(ui.CityCombo->CharFilter(), CharFilterType::chFirstCap);
    EXPECT_EQ(ui.CityCombo->DateAge(), DateAgeType::dt1900);
    EXPECT_TRUE(ui.CityCombo->Required());
    EXPECT_TRUE(ui.CityCombo->ExactListValue());
    EXPECT_EQ(ui.CityCombo->ErrorMessage(), u"Scegli una città dell'elenco"_s);
    EXPECT_EQ(ui.CityCombo->count(), 2);
    ui.CityCombo->setEditText(QString());
    QTest::keyClicks(ui.CityCombo, u"milano"_s);
    // The first-capital filter turns the typed lower-case name into the list's spelling, so the
    // exact-list check passes.
    EXPECT_EQ(ui.CityCombo->currentText(), u"Milano"_s);
    EXPECT_TRUE(ui.CityCombo->ValidData());
}

} // namespace
