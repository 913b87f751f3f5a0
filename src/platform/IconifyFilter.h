#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

// Tells when the window manager iconifies a window (its title bar's minimise button, a taskbar, an iconify request
// from any tool) before Qt takes the window as minimised. Qt's X11 support maps a window again as soon as its
// state leaves "minimised", so a window that hides itself instead of staying minimised would come straight back;
// a report that the handler takes is therefore kept from Qt, and the window keeps its normal state. Reports nothing
// off X11.
class TIconifyFilter final : public QAbstractNativeEventFilter
{
public:
    // onIconified runs as the report arrives; true when it took the iconify (hid the window, say), false to let Qt
    // see the window minimised.
    TIconifyFilter(QWidget &window, std::function<bool()> onIconified);
    ~TIconifyFilter() override;
    TIconifyFilter(const TIconifyFilter &) = delete;
    TIconifyFilter &operator=(const TIconifyFilter &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget &m_window;
    std::function<bool()> m_onIconified;
    unsigned m_wmState = 0; // the WM_STATE atom, once known
};
