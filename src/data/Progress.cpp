/*
 * Tracks one visible operation per thread: the first TProgress on a thread becomes t_current and
 * takes a presenter from the shared maker. Any constructed while it lives keep it as m_outer and
 * forward Step, Poll and Watched to it. Step records the figures, raises EAbort once cancelled,
 * shows the operation after ShowDelay and asks the presenter whether to cancel. The maker is
 * shared across threads, so every access holds s_makerLock.
 */
#include "data/Progress.h"

#include <QMutex>

#include <chrono>
#include <utility>

namespace {

thread_local TProgress *t_current = nullptr;

QMutex s_makerLock;
TProgress::TPresenterMaker &Maker()
{
    static TProgress::TPresenterMaker maker;
    return maker;
}

} // namespace

qint64 TProgressPresenter::Now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TProgress::TProgress(const QString &text) : m_outer(t_current), m_text(text)
{
    // A nested operation gets no presenter and leaves t_current pointing at the outer one.
    if (m_outer)
        return;
    {
        const QMutexLocker lock(&s_makerLock);
        if (Maker())
            m_presenter = Maker()();
    }
    if (m_presenter)
        m_start = m_presenter->Now();
    t_current = this;
}

TProgress::~TProgress()
{
    // Only the outermost object clears t_current.
    if (!m_outer && t_current == this)
        t_current = nullptr;
}

TProgress *TProgress::Current()
{
    return t_current;
}

TProgress::TPresenterMaker TProgress::SetPresenterMaker(TPresenterMaker maker)
{
    const QMutexLocker lock(&s_makerLock);
    return std::exchange(Maker(), std::move(maker));
}

bool TProgress::HasPresenterMaker()
{
    const QMutexLocker lock(&s_makerLock);
    return bool(Maker());
}

bool TProgress::Watched() const
{
    return m_outer ? m_outer->Watched() : m_presenter != nullptr && !m_updating;
}

void TProgress::Poll()
{
    if (m_outer)
        m_outer->Poll();
    else
        Step(m_done, m_total);
}

void TProgress::Step(qint64 done, qint64 total)
{
    if (m_outer) {
        m_outer->Step(done, total);
        return;
    }
    // Calls made while the presenter paints neither record figures nor throw.
    if (m_updating)
        return;
    m_done = done;
    m_total = total;
    // Once cancelled, every later Step raises again.
    if (m_cancelled)
        throw EAbort();
    if (!m_presenter)
        return;
    if (!m_shown) {
        // Started at 1000 ms, a Step at 1300 shows nothing (300 < 400); one at 1450 shows the
        // operation.
        if (m_presenter->Now() - m_start < ShowDelay)
            return;
        m_shown = true;
        m_updating = true;
        m_presenter->Show(m_text, done, total);
        m_updating = false;
    }
    m_updating = true;
    const bool cancel = m_presenter->Update(done, total);
    m_updating = false;
    if (cancel) {
        m_cancelled = true;
        throw EAbort();
    }
}
