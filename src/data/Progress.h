#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

// Raised when the user cancels a long operation. It is not an error: it derives from std::exception but not from
// EDatabaseError, so the handlers that report database errors let it pass, and the place that started the work on
// the user's behalf (a control, a menu command) catches it and shows nothing. The data set the operation ran on is
// left exactly as it was before the operation.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation cancelled"; }
};

// Shows the progress of one long operation and lets the user cancel it. The data library never shows anything
// itself: the interface installs a maker of presenters (TProgress::SetPresenterMaker), and without one every
// operation runs to its end unseen, as in tests and command-line tools.
class TProgressPresenter
{
public:
    virtual ~TProgressPresenter() = default;

    // Milliseconds on a steady clock: the operation shows itself only once it has run for ShowDelay of them.
    virtual qint64 Now() const;
    // The operation has run past the delay: show text with done of total steps (total 0 when not known).
    virtual void Show(const QString &text, qint64 done, qint64 total) = 0;
    // Called while shown, also while waiting for the database: show the new figures and let the interface answer
    // (repaint, take the Cancel click). Returns true when the user asked to cancel.
    virtual bool Update(qint64 done, qint64 total) = 0;
};

// One long operation in progress, from construction to destruction. It reports how far it is (Step) and raises
// EAbort from Step once the user cancelled. Operations started while another runs on the same thread take part in
// the outer one: they are shown and cancelled through it, so the user sees one progress at a time. While the
// presenter lets the interface answer, records read for painting step nothing: they neither recurse into the
// presenter nor raise EAbort where no one expects it.
class TProgress
{
public:
    using TPresenterMaker = std::function<std::unique_ptr<TProgressPresenter>()>;

    // Delay before an operation is shown: a short one ends unseen and costs nothing but a clock reading now and then.
    static constexpr qint64 ShowDelay = 400;

    explicit TProgress(const QString &text);
    ~TProgress();
    TProgress(const TProgress &) = delete;
    TProgress &operator=(const TProgress &) = delete;

    // Reports done of total steps (total 0: not known) and gives the user the chance to cancel: raises EAbort when
    // they did. Cheap enough to call per block of records.
    void Step(qint64 done, qint64 total = 0);
    // As Step, without new figures: for a wait that cannot count.
    void Poll();
    // True when someone may see and cancel this operation; otherwise work that exists only to be cancellable (a
    // statement moved to another thread) can run in place.
    bool Watched() const;

    // The operation running on this thread now (the outermost one), or nullptr.
    static TProgress *Current();
    // Installs the maker of presenters for the operations started from now on; an empty one shows nothing, and so
    // does a maker that returns nullptr (for a thread that cannot show anything).
    // Returns the one it replaces.
    static TPresenterMaker SetPresenterMaker(TPresenterMaker maker);
    static bool HasPresenterMaker();

private:
    TProgress *m_outer = nullptr;
    std::unique_ptr<TProgressPresenter> m_presenter;
    QString m_text;
    qint64 m_start = 0;
    qint64 m_done = 0, m_total = 0;
    bool m_shown = false;
    bool m_cancelled = false;
    bool m_updating = false; // inside the presenter, which may paint controls that read records
};
