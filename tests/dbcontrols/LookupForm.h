#pragma once

#include "support/DataFixture.h"
#include "support/FakeNotice.h"

#include "data/DataSource.h"
#include "dbcontrols/EditLookupComboBox.h"
#include "dbcontrols/MyDBLookupComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

enum class TBinding
{
    DataField,   // people.city_id (an integer: Size 0) with the cities as ListSource
    LookupField, // people.city, a lookup field over the cities' names (Size 40)
};

// Customers and their cities in a window where the focus can leave the combo for a sibling line edit. The list
// (cities, in key order) holds Roma, Rovigo, rovereto, Forlì, L'Aquila; Anna lives in Rovigo, Bruno nowhere.
class LookupForm : public DataFixture
{
public:
    // With before, a line edit created ahead of the combo comes first in the window (and its tab chain).
    LookupForm(TTestEngine engine, TBinding binding, bool before = false) : DataFixture(engine)
    {
        Cities = std::make_unique<TSqlDataSet>(*Connection);
        Cities->SetTableName(u"cities"_s);
        Cities->Open();
        People = std::make_unique<TSqlDataSet>(*Connection);
        People->SetTableName(u"people"_s);
        People->AddLookupField(u"city"_s, *Cities, u"city_id"_s, u"id"_s, u"name"_s);
        People->Open();
        PeopleSource.SetDataSet(People.get());
        CitySource.SetDataSet(Cities.get());
        auto *layout = new QVBoxLayout(&Window);
        if (before) {
            Before = new QLineEdit(&Window);
            layout->addWidget(Before);
        }
        Combo = new TMyDBLookupComboBox(&Window);
        Sibling = new QLineEdit(&Window);
        layout->addWidget(Combo);
        layout->addWidget(Sibling);
        Combo->SetDataSource(&PeopleSource);
        if (binding == TBinding::DataField) {
            Combo->SetDataField(u"city_id"_s);
            Combo->SetListSource(&CitySource);
            Combo->SetListField(u"province;name"_s);
            Combo->SetListFieldIndex(1);
            Combo->SetKeyField(u"id"_s);
        } else {
            Combo->SetDataField(u"city"_s);
        }
        Combo->OnInvalidValue = [this](TMyDBLookupComboBox &sender, QString text) {
            EXPECT_EQ(&sender, Combo);
            Invalid.append(text);
        };
    }

    void Show()
    {
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        Sibling->setFocus(Qt::TabFocusReason);
    }

    // Tabs into the combo and waits for its overlay to take the focus.
    void Enter()
    {
        Combo->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Combo->EditBox() && Combo->EditBox()->hasFocus(); }, 2000));
    }

    void Leave()
    {
        Sibling->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents(); // the deferred focus requests
        QCoreApplication::processEvents();
    }

    // Types into the overlay as the user does; "<clear>" selects everything and deletes it.
    void Type(const QString &keys)
    {
        if (keys == u"<clear>"_s) {
            QTest::keyClick(Combo->EditBox(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Combo->EditBox(), Qt::Key_Delete);
        } else {
            for (const QChar c : keys) {
                if (c.unicode() < 128) {
                    QTest::keyClick(Combo->EditBox(), c.toLatin1());
                    continue;
                }
                // QTest knows no key for a small accented letter: the key of its capital, typing the letter itself.
                const auto key = Qt::Key(c.toUpper().unicode());
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent event(type, key, Qt::NoModifier, QString(c));
                    QCoreApplication::sendEvent(Combo->EditBox(), &event);
                }
            }
        }
    }

    QString OverlayText() const { return Combo->EditBox()->lineEdit()->text(); }
    int Caret() const { return Combo->EditBox()->lineEdit()->cursorPosition(); }
    QVariant CityId() const { return People->FieldByName(u"city_id"_s).Value(); }

    TFakeNotice Notice;
    std::unique_ptr<TSqlDataSet> Cities;
    std::unique_ptr<TSqlDataSet> People;
    TDataSource PeopleSource;
    TDataSource CitySource;
    QWidget Window;
    QLineEdit *Before = nullptr;
    TMyDBLookupComboBox *Combo;
    QLineEdit *Sibling;
    QStringList Invalid;
};
