#pragma once

#include "data/Progress.h"

#include <QString>
#include <QStringList>

#include <memory>

// Stands in for the interface's progress dialog while it is installed. Time is driven by the test: Now() reads
// Clock, which advances by Tick at each reading, so "shown after the delay" needs no sleeping. CancelAt cancels at
// that Update (from 1; 0 never).
class TFakeProgress
{
public:
    struct TLog
    {
        qint64 Clock = 0;
        qint64 Tick = 0;
        int CancelAt = 0;
        int Made = 0;      // presenters made: one per outermost operation
        int Updates = 0;   // Update calls over every presenter
        QStringList Shown; // the text of each shown operation, with the figures it was shown with
        qint64 LastDone = -1, LastTotal = -1;
    };

    TFakeProgress() : m_previous(TProgress::SetPresenterMaker([log = m_log] { return Make(log); })) {}
    ~TFakeProgress() { TProgress::SetPresenterMaker(m_previous); }
    TFakeProgress(const TFakeProgress &) = delete;
    TFakeProgress &operator=(const TFakeProgress &) = delete;

    TLog &Log() { return *m_log; }

private:
    class TPresenter final : public TProgressPresenter
    {
    public:
        explicit TPresenter(std::shared_ptr<TLog> log) : m_log(std::move(log)) {}
        qint64 Now() const override
        {
            const qint64 now = m_log->Clock;
            m_log->Clock += m_log->Tick;
            return now;
        }
        void Show(const QString &text, qint64 done, qint64 total) override
        {
            m_log->Shown.append(QStringLiteral("%1 %2/%3").arg(text).arg(done).arg(total));
        }
        bool Update(qint64 done, qint64 total) override
        {
            m_log->LastDone = done;
            m_log->LastTotal = total;
            return ++m_log->Updates == m_log->CancelAt;
        }

    private:
        std::shared_ptr<TLog> m_log;
    };

    static std::unique_ptr<TProgressPresenter> Make(const std::shared_ptr<TLog> &log)
    {
        ++log->Made;
        return std::make_unique<TPresenter>(log);
    }

    std::shared_ptr<TLog> m_log = std::make_shared<TLog>(); // before m_previous: the maker installed there uses it
    TProgress::TPresenterMaker m_previous;
};
