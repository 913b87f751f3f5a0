/*
 * Builds the Designer plugin's widget list: the constructor registers the control classes, then
 * wraps each registry entry in a TCustomWidget owned by this collection.
 */
#include "designer/CustomWidgets.h"

#include "controls/ControlRegistry.h"
#include "controls/MyComboBox.h"
#include "controls/MyEdit.h"
#include "dbcontrols/MyDBGrid.h"
#include "dbcontrols/MyDBLookupComboBox.h"
#include "designer/CustomWidget.h"

TCustomWidgets::TCustomWidgets(QObject *parent) : QObject(parent)
{
    // Every control library's classes register here; the palette lists them in this order.
    TMyEdit::Register();
    TMyComboBox::Register();
    TMyDBLookupComboBox::Register();
    TMyDBGrid::Register();

    // Must come after the Register calls, because the registry is read only at this point.
    for (const TControlClass &control : RegisteredControls())
        m_widgets.append(new TCustomWidget(control, this));
}

QList<QDesignerCustomWidgetInterface *> TCustomWidgets::customWidgets() const
{
    return m_widgets;
}
