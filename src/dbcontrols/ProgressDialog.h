#pragma once

#include "data/Progress.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

// Shows a long data operation in a window-modal progress dialog with a Cancel button, over the window that is
// active when the operation starts. The dialog exists only once the operation has run past TProgress::ShowDelay,
// and goes with the operation.
class TProgressDialogPresenter final : public TProgressPresenter
{
public:
    TProgressDialogPresenter();
    ~TProgressDialogPresenter() override;

    void Show(const QString &text, qint64 done, qint64 total) override;
    bool Update(qint64 done, qint64 total) override;

    // Makes every data operation of this program show its progress in such a dialog, unless the program installed
    // a presenter maker of its own; the data-aware controls call it when they are made.
    static void Install();

private:
    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_dialog;
};
