#include "dbcontrols/ProgressDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>
#include <QWindow>

#include <algorithm>

namespace {

// The bar's range: done/total may not fit an int, so it shows thousandths.
constexpr int Scale = 1000;

int ScaledValue(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    return int(std::clamp<qint64>(done, 0, total) * Scale / total);
}

// How long a dialog just shown waits for the display server to put it on the screen before it is drawn.
constexpr int ExposeWaitMs = 300;

// A window just shown is drawn only once the display server says it is on the screen, an answer that comes back
// after a round trip; the work that follows may keep the event loop from running for seconds, and the dialog
// would stay a blank frame with only its title. It is waited for (briefly) and the dialog is drawn whole at once.
void DrawNow(const QPointer<QProgressDialog> &dialog)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QWindow *window = dialog ? dialog->windowHandle() : nullptr;
        if (!window || window->isExposed() || waited.elapsed() >= ExposeWaitMs)
            break;
        QThread::msleep(2);
    }
    if (dialog)
        dialog->repaint();
}

} // namespace

TProgressDialogPresenter::TProgressDialogPresenter() : m_window(QApplication::activeWindow()) {}

TProgressDialogPresenter::~TProgressDialogPresenter()
{
    delete m_dialog.data();
}

void TProgressDialogPresenter::Show(const QString &text, qint64 done, qint64 total)
{
    if (m_dialog)
        return;
    auto *dialog = new QProgressDialog(text, QCoreApplication::translate("TProgressDialog", "Cancel"), 0,
                                       total > 0 ? Scale : 0, m_window);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setMinimumDuration(0); // the operation already waited its delay
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(ScaledValue(done, total));
    dialog->show();
    m_dialog = dialog;
    DrawNow(m_dialog);
}

bool TProgressDialogPresenter::Update(qint64 done, qint64 total)
{
    if (!m_dialog)
        return false;
    const int maximum = total > 0 ? Scale : 0; // 0..0: a busy bar for work that cannot count
    if (m_dialog->maximum() != maximum)
        m_dialog->setRange(0, maximum);
    if (maximum > 0)
        m_dialog->setValue(ScaledValue(done, total));
    // Paints the dialog, takes the Cancel click; the window under it stays blocked by its modality.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_dialog && m_dialog->wasCanceled();
}

void TProgressDialogPresenter::Install()
{
    if (TProgress::HasPresenterMaker() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    TProgress::SetPresenterMaker([]() -> std::unique_ptr<TProgressPresenter> {
        // A data set worked on another thread shows nothing: widgets live on the interface thread only.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return nullptr;
        return std::make_unique<TProgressDialogPresenter>();
    });
}
