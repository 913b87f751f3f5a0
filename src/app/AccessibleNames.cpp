#include "app/AccessibleNames.h"

#include "ui_Main.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

namespace {

// A label whose text changes every second would otherwise be named by that text, and a screen reader would hear a
// new name each second with nothing saying what it is. Its name is fixed; the text goes in the description.
class TLiveLabelAccessible final : public QAccessibleWidget
{
public:
    explicit TLiveLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description || t == QAccessible::Value)
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

void NameAlarmRows(Ui::TMainForm &ui)
{
    struct TRow
    {
        QLabel *label;
        QTimeEdit *picker;
        QCheckBox *box;
        QLineEdit *remaining;
    };
    const TRow rows[] = {{ui.LabAlarm1, ui.AlarmPicker1, ui.CBAlarm1, ui.RemEdit1},
                         {ui.LabAlarm2, ui.AlarmPicker2, ui.CBAlarm2, ui.RemEdit2},
                         {ui.LabAlarm3, ui.AlarmPicker3, ui.CBAlarm3, ui.RemEdit3}};
    for (const TRow &row : rows) {
        const QString label = row.label->text();
        row.picker->setAccessibleName(label + QStringLiteral(" time"));
        row.box->setAccessibleName(label + QStringLiteral(" enabled"));
        row.remaining->setAccessibleName(label + QStringLiteral(" time left"));
    }
}

void NameClockPanel(QLabel &panel)
{
    if (panel.accessibleName().isEmpty())
        panel.setAccessibleName(QStringLiteral("Current time"));
    // Registered for the panel, this interface is the one every later query finds; the cache deletes it with it.
    QAccessible::registerAccessibleInterface(new TLiveLabelAccessible(&panel));
}

void AnnounceRing(QWidget &window, const QString &what)
{
    // This Qt has no announcement event; the description change is sent to screen readers as an event of its own.
    window.setAccessibleDescription(what + QStringLiteral(" rang"));
}
