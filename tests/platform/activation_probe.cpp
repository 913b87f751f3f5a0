// Drives the Wayland activation request against a real compositor, for the end-to-end activation test.
// Usage: activation_probe <go-file>
// Prints "unmapped=<0|1>" for a request made before the window is shown, then "shown" once the window has been
// mapped; when <go-file> exists, makes one request (mapped or not by then: a compositor may stop drawing it) and
// prints "activated=<0|1> ms=<how long it took>", and quits.
#include "platform/WaylandActivation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: activation_probe <go-file>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString goFile = QString::fromLocal8Bit(argv[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Probe"));
    window.resize(200, 100);
    window.winId(); // a platform window, not yet shown
    std::printf("unmapped=%d\n", int(ActivateOnWayland(window.windowHandle(), {})));
    window.show();
    QTimer poll;
    bool announced = false;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!announced && !window.windowHandle()->isExposed())
            return;
        if (!announced) {
            std::printf("shown\n");
            std::fflush(stdout);
            announced = true;
        }
        if (!QFileInfo::exists(goFile))
            return;
        QElapsedTimer took;
        took.start();
        const bool activated = ActivateOnWayland(window.windowHandle(), {});
        std::printf("activated=%d ms=%lld\n", int(activated), took.elapsed());
        std::fflush(stdout);
        QApplication::quit();
    });
    poll.start(50);
    return QApplication::exec();
}
