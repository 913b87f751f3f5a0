/*
 * Presents one registered control to Qt Designer as a widget plugin. Every descriptive answer
 * (class name, palette group, tooltip, include file, icon) is read from the stored TControlClass,
 * and createWidget calls that control's Create function with the parent the designer passes.
 */
#include "designer/CustomWidget.h"

#include <QWidget>

using namespace Qt::StringLiterals;

TCustomWidget::TCustomWidget(TControlClass control, QObject *parent) : QObject(parent), m_control(std::move(control)) {}

QString TCustomWidget::name() const
{
    return m_control.ClassName;
}

QString TCustomWidget::group() const
{
    return m_control.Page;
}

QString TCustomWidget::toolTip() const
{
    return m_control.Description;
}

// The help text repeats the tooltip: both come from the control's Description.
QString TCustomWidget::whatsThis() const
{
    return m_control.Description;
}

QString TCustomWidget::includeFile() const
{
    return m_control.IncludeFile;
}

QIcon TCustomWidget::icon() const
{
    return ControlIcon(m_control);
}

bool TCustomWidget::isContainer() const
{
    // Returning false keeps the designer from dropping other widgets into an instance.
    return false;
}

QWidget *TCustomWidget::createWidget(QWidget *parent)
{
    return m_control.Create(parent);
}

bool TCustomWidget::isInitialized() const
{
    return m_initialized;
}

void TCustomWidget::initialize(QDesignerFormEditorInterface *)
{
    // The form editor is not used; only the flag that isInitialized reports is set.
    m_initialized = true;
}

QString TCustomWidget::domXml() const
{
    // A new instance is named after its class without the T: TMyEdit gives MyEdit, MyEdit_2 and so on.
    const QString objectName = m_control.ClassName.startsWith(u'T') ? m_control.ClassName.mid(1) : m_control.ClassName;
    return u"<ui language=\"c++\"><widget class=\"%1\" name=\"%2\"/></ui>"_s.arg(m_control.ClassName, objectName);
}
