/*
 * Checks the Designer plugin against the program's control registry. The fixture loads the plugin
 * library named by the build and fails the test with the loader's error when it cannot. One test
 * compares what the plugin's collection offers and creates with the classes registered in this
 * process. The other loads a .ui form through QFormBuilder, pointed at the plugin's folder, and
 * reads each custom property back from its control.
 */
#include "support/TestSupport.h"

#include "controls/ControlRegistry.h"
#include "controls/MyComboBox.h"
#include "controls/MyEdit.h"
#include "dbcontrols/MyDBGrid.h"
#include "dbcontrols/MyDBLookupComboBox.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QtDesigner/QFormBuilder>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>

#include <memory>

namespace {

using enum CharFilterType;

// Registers the four control classes, then returns the registry's class names in registry order;
// the plugin's list is compared with it, order included.
QStringList RegisteredNames()
{
    TMyEdit::Register();
    TMyComboBox::Register();
    TMyDBLookupComboBox::Register();
    TMyDBGrid::Register();
    QStringList names;
    for (const TControlClass &control : RegisteredControls())
        names.append(control.ClassName);
    return names;
}

class DesignerPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_loader.load()) << m_loader.errorString().toStdString();
        // instance() creates the plugin's root object, and qobject_cast yields null if that object
        // lacks the collection interface, which the next assertion catches.
        m_collection = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(m_loader.instance());
        ASSERT_NE(m_collection, nullptr);
    }

    // The library path comes from a definition made by the build.
    QPluginLoader m_loader{QStringLiteral(TOCSINET_DESIGNER_PLUGIN)};
    QDesignerCustomWidgetCollectionInterface *m_collection = nullptr;
};

// The plugin has its own copy of the controls, so its widgets are told apart by class name and properties.
TEST_F(DesignerPlugin, OffersEveryRegisteredClassUnderCustom)
{
    QStringList offered;
    QWidget parent;
    for (QDesignerCustomWidgetInterface *widget : m_collection->customWidgets()) {
        offered.append(widget->name());
        EXPECT_EQ(widget->group(), u"Custom"_s);
        EXPECT_FALSE(widget->icon().isNull());
        // The XML that Designer puts into a form for a new instance must name the widget's own
        // class.
        EXPECT_TRUE(widget->domXml().contains(u"class=\""_s + widget->name() + u'"'));
        // The header a generated form would include must exist under the source tree's src folder.
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(TOCSINET_SOURCE_DIR "/src/") + widget->includeFile()));

        QWidget *created = widget->createWidget(&parent);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->metaObject()->className(), widget->name());
        EXPECT_EQ(created->parentWidget(), &parent);
        if (widget->name() == u"TMyDBGrid"_s)
            continue; // the grid has no filter
        // The property editor offers the filter as a list of its names.
        const QMetaObject *meta = created->metaObject();
        // indexOfProperty gives -1 for a missing name, which makes an invalid QMetaProperty and
        // fails the enum check below.
        const QMetaProperty filter = meta->property(meta->indexOfProperty("CharFilter"));
        ASSERT_TRUE(filter.isEnumType()) << widget->name().toStdString();
        // The enum's key names must be in the metaobject for the property editor to list them.
        EXPECT_STREQ(filter.enumerator().valueToKey(int(chNumber)), "chNumber");
    }
    EXPECT_EQ(offered, RegisteredNames());
}

// A form as the designer writes it, loaded at run time through the plugin: every property reaches its control.
TEST_F(DesignerPlugin, LoadsFormWithControlProperties)
{
    QFile file(QStringLiteral(TOCSINET_SOURCE_DIR "/tests/consumer/app/ControlsForm.ui"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QFormBuilder builder;
    // The builder looks for custom widget plugins only in the given folders, so it gets the
    // plugin's own folder.
    builder.setPluginPath({QFileInfo(QStringLiteral(TOCSINET_DESIGNER_PLUGIN)).absolutePath()});
    QWidget parent;
    QWidget *form = builder.load(&file, &parent);
    ASSERT_NE(form, nullptr) << builder.errorString().toStdString();

    QWidget *edit = form->findChild<QWidget *>(u"DaysEdit"_s);
    QWidget *combo = form->findChild<QWidget *>(u"CityCombo"_s);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_STREQ(edit->metaObject()->className(), "TMyEdit");
    EXPECT_STREQ(combo->metaObject()->className(), "TMyComboBox");
    // Properties come back as QVariant; value<> converts them to the enum types registered with
    // the meta-type system.
    EXPECT_EQ(edit->property("CharFilter").value<CharFilterType>(), chNumber);
    EXPECT_EQ(edit->property("MinValue"), QVariant(u"1"_s));
    EXPECT_EQ(edit->property("MaxValue"), QVariant(u"30"_s));
    EXPECT_EQ(combo->property("CharFilter").value<CharFilterType>(), chFirstCap);
    EXPECT_EQ(combo->property("DateAge").value<DateAgeType>(), DateAgeType::dt1900);
    EXPECT_EQ(combo->property("Required"), QVariant(true));
    EXPECT_EQ(combo->property("ExactListValue"), QVariant(true));
    EXPECT_EQ(combo->property("ErrorMessage"), QVariant(u"Scegli una città dell'elenco"_s));
    // count is QComboBox's item count, so the two items written in the form were added.
    EXPECT_EQ(combo->property("count"), QVariant(2));
}

} // namespace
