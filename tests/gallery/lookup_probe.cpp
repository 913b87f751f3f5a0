// The gallery's lookup page in a window of its own, for the end-to-end check driven by real input: a line edit
// before the page to Tab from, and for every line read on stdin one line on stdout telling where the focus is,
// what the typing overlay shows, the city the record holds and where the city combo lies on the screen.
// Usage: lookup_probe <commands   (a line "state" asks for the state; end of input ends the program)
#include "dbcontrols/EditLookupComboBox.h"
#include "dbcontrols/MyDBLookupComboBox.h"
#include "gallery/LookupPage.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Lookup"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *start = new QLineEdit(&window);
    start->setObjectName(u"Start"_s);
    layout->addWidget(start);
    layout->addWidget(new TLookupPage(&window));
    auto *combo = window.findChild<TMyDBLookupComboBox *>(u"CityIdCombo"_s);
    if (!combo) {
        std::fputs("lookup_probe: the sample database was not built\n", stderr);
        return 2;
    }
    window.show();
    start->setFocus(Qt::OtherFocusReason);

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    QSocketNotifier notifier(in.handle(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
        const QByteArray line = in.readLine();
        if (line.isEmpty()) {
            QCoreApplication::quit(); // the script closed its end
            return;
        }
        const QWidget *focus = QApplication::focusWidget();
        const QPoint at = combo->mapToGlobal(QPoint(0, 0));
        const QString state = u"focus=%1 overlay=%2 city=%3 at=%4,%5,%6,%7\n"_s.arg(
            focus ? focus->objectName() : u"-"_s, combo->EditBox() ? combo->EditBox()->currentText() : u"-"_s,
            combo->Text(), QString::number(at.x()), QString::number(at.y()), QString::number(combo->width()),
            QString::number(combo->height()));
        std::fputs(state.toUtf8().constData(), stdout);
        std::fflush(stdout);
    });
    return app.exec();
}
