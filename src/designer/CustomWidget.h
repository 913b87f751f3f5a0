/*
 * Adapts one registered control class, held by value in m_control, to Qt Designer's custom widget
 * interface. Designer calls the overrides to list the class in its widget box and to create
 * instances on a form.
 */
#pragma once

#include "controls/ControlRegistry.h"

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// One registered control class as Qt Designer's widget box shows it.
class TCustomWidget : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    // TCustomWidgets makes one of these for each registered control, with the collection as
    // parent, so the collection owns it.
    TCustomWidget(TControlClass control, QObject *parent);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    TControlClass m_control;
    // What isInitialized reports; it is false until initialize runs.
    bool m_initialized = false;
};
