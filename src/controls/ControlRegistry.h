#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// One control class as form designers and the gallery offer it. Each control's static Register() fills one in.
struct TControlClass
{
    QString ClassName;   // the C++ class, as forms name it ("TMyEdit")
    QString IncludeFile; // the header that code generated from a form includes ("controls/MyEdit.h")
    QString Description; // one line for tool tips
    QString IconLabel;   // up to three characters drawn on the palette icon
    std::function<QWidget *(QWidget *parent)> Create; // a new instance with its default properties
    QString Page = QStringLiteral("Custom");          // the palette page (widget box group)
};

// Adds a control class to the library's registry; a class registered again replaces its entry in place.
void RegisterControl(TControlClass control);

// Every registered class, in the order of first registration.
const std::vector<TControlClass> &RegisteredControls();

// The palette icon of a registered class: a small framed field with its IconLabel. Needs a QGuiApplication.
QIcon ControlIcon(const TControlClass &control);
