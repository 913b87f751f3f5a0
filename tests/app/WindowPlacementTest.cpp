#include "support/TestSupport.h"

#include "app/WindowPlacement.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Places in failure messages as x,y.
static void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << point.x() << ',' << point.y();
}

namespace {

// A window manager as the tracker sees it, through Qt: the client's place and the frame extents reported (none
// until the window is framed, and none again after each hide until it is framed anew).
struct TFakeManager
{
    QMargins Extents;
    bool Framed = false;
    bool Obeys = true; // false: keeps the window where it likes, whatever is asked
    QPoint Client;
    int Requests = 0;

    QMargins Reported() const { return Framed ? Extents : QMargins(); }
    QPoint Frame() const { return Client - QPoint(Extents.left(), Extents.top()); }
    void Ask(QPoint client)
    {
        ++Requests;
        if (Obeys)
            Client = client;
    }
};

enum class TEvent : std::uint8_t
{
    Show,   // shown (again): the client goes where the tracker asks, before any frame
    Frame,  // the window manager frames the window: the extents become known, the client stays put
    Expose, // the window is drawn: a look at it
    Hide,   // hidden: the frame is gone
    Drag,   // the user moves the window 30 right and 40 down
};

struct TRun
{
    QPoint Position;           // the tracker's place at the end
    std::vector<QPoint> Shown; // the frame's place before each hide, and at the end
    int Raised = 0;            // OnMoved
    int Requests = 0;          // the places asked of the manager
};

void Look(TFrameTracker &tracker, TFakeManager &wm, TRun &run)
{
    // A move asked for is answered by a Move event, which is another look; a stubborn manager gets a few.
    for (int guard = 0; guard < 20; ++guard) {
        switch (tracker.Observe(wm.Client, wm.Reported())) {
        case TFrameTracker::TStep::Move:
            wm.Ask(tracker.ClientTarget(wm.Reported()));
            continue;
        case TFrameTracker::TStep::Settled:
        case TFrameTracker::TStep::Moved:
            ++run.Raised;
            return;
        case TFrameTracker::TStep::None:
            return;
        }
    }
    ADD_FAILURE() << "the tracker kept asking for moves";
}

TFakeManager Manager(QMargins extents, bool obeys = true)
{
    TFakeManager wm;
    wm.Extents = extents;
    wm.Obeys = obeys;
    return wm;
}

TRun Play(TFakeManager wm, QPoint place, const std::vector<TEvent> &events)
{
    TFrameTracker tracker;
    TRun run;
    tracker.Place(place);
    for (const TEvent event : events) {
        switch (event) {
        case TEvent::Show:
            tracker.Shown();
            wm.Ask(tracker.ClientTarget(wm.Reported()));
            break;
        case TEvent::Frame:
            wm.Framed = true;
            break;
        case TEvent::Expose:
            Look(tracker, wm, run);
            break;
        case TEvent::Hide:
            run.Shown.push_back(wm.Frame());
            wm.Framed = false;
            break;
        case TEvent::Drag:
            wm.Client += QPoint(30, 40);
            Look(tracker, wm, run);
            break;
        }
    }
    if (events.back() != TEvent::Hide)
        run.Shown.push_back(wm.Frame());
    run.Position = tracker.Position();
    run.Requests = wm.Requests;
    return run;
}

std::vector<TEvent> Repeat(const std::vector<TEvent> &round, int times)
{
    std::vector<TEvent> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), round.begin(), round.end());
    return all;
}

using enum TEvent;
const QMargins TitleBar(0, 37, 0, 0);
const QMargins Border(4, 24, 4, 4);
const QPoint Place(150, 200);

struct TPlacementCase
{
    std::string Name;
    QMargins Extents;
    std::vector<TEvent> Events;
};

void PrintTo(const TPlacementCase &c, std::ostream *os)
{
    *os << c.Name;
}

class WindowPlacementTest : public testing::TestWithParam<TPlacementCase>
{
};

// Every show puts the frame back exactly where it was, whenever the window manager makes its extents known.
TEST_P(WindowPlacementTest, FrameKeepsItsPlaceAcrossShows)
{
    const TPlacementCase &c = GetParam();
    const TRun run = Play(Manager(c.Extents), Place, c.Events);
    for (std::size_t i = 0; i < run.Shown.size(); ++i)
        EXPECT_EQ(run.Shown[i], Place) << "show " << i + 1;
    EXPECT_EQ(run.Position, Place);
}

INSTANTIATE_TEST_SUITE_P(
    Managers, WindowPlacementTest,
    testing::Values(
        // Framed before it is drawn, as openbox does.
        TPlacementCase{"FramedFirst", Border, Repeat({Show, Frame, Expose, Hide}, 5)},
        // Drawn before the extents are known, on the first show and on every show after a hide, as KWin does
        // through XWayland: taking the late extents for a move climbed the window a title bar a time.
        TPlacementCase{"FramedAfterDrawn", TitleBar, Repeat({Show, Expose, Frame, Expose, Hide}, 5)},
        TPlacementCase{"FramedAfterDrawnNoLaterLook", TitleBar,
                       [] {
                           std::vector<TEvent> events{Show, Expose, Frame, Expose, Hide};
                           const std::vector<TEvent> rest = Repeat({Show, Expose, Frame, Hide}, 4);
                           events.insert(events.end(), rest.begin(), rest.end());
                           return events;
                       }()},
        // No window manager, or one that draws no frame.
        TPlacementCase{"NoFrame", QMargins(), Repeat({Show, Expose, Hide}, 3)}),
    [](const testing::TestParamInfo<TPlacementCase> &info) { return info.param.Name; });

TEST(WindowPlacement, DragAfterSettlingBecomesThePlaceAndIsKept)
{
    const TRun run =
        Play(Manager(TitleBar), Place,
             {Show, Expose, Frame, Expose, Drag, Hide, Show, Expose, Frame, Expose, Hide, Show, Frame, Expose});
    const QPoint dragged = Place + QPoint(30, 40);
    EXPECT_EQ(run.Position, dragged);
    EXPECT_EQ(run.Shown, (std::vector<QPoint>{dragged, dragged, dragged}));
}

TEST(WindowPlacement, ManagerThatKeepsItsOwnPlaceIsNotFoughtForEver)
{
    TFakeManager wm = Manager(TitleBar, false);
    wm.Client = QPoint(0, 37); // under a panel along the top, say
    const TRun run = Play(wm, Place, {Show, Frame, Expose, Expose});
    EXPECT_EQ(run.Position, QPoint(0, 0)); // where the manager put the frame, and so what is stored
    EXPECT_EQ(run.Raised, 1);
    EXPECT_LE(run.Requests, 6);
}

} // namespace
