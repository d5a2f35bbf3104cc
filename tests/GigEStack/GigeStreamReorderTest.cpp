// The reorder window of the stream's gap checks: what it learns from late packets, its floors, bound
// and decay, and which late packets it finds among the requests it remembers.
#include "GigEStack/Src/GigeStreamReorder.h"

#include <gtest/gtest.h>

namespace {

using Vorna::QXGenTL::CReorderWindow;

TEST(CReorderWindowTest, WindowsFollowTheLatenessShownWithinFloorsAndBound)
{
    struct SCase
    {
        const char* what;
        uint64_t lateUs;  // one late packet at time 1000, 0: none
        uint64_t latePackets;
        uint64_t boundUs;
        uint64_t askedAtUs;
        uint64_t windowUs;
        uint64_t windowPackets;
        uint64_t longWindowUs;
    };
    const uint64_t half = CReorderWindow::kHalfLifeUs;
    const SCase cases[] = {
        {"nothing shown: the floors", 0, 0, 50000, 1000, 2000, 64, 8000},
        {"less than the floors", 500, 10, 50000, 1000, 2000, 64, 8000},
        {"half as much again as was shown", 3000, 100, 50000, 1000, 4500, 150, 9000},
        {"the long window no further than the bound", 3000, 100, 8500, 1000, 4500, 150, 8500},
        {"never beyond the bound", 40000, 900, 12500, 1000, 12500, 1350, 12500},
        {"a bound below the floor is the floor", 0, 0, 500, 1000, 2000, 64, 2000},
        {"halved after a half-life", 8000, 400, 50000, 1000 + half, 6000, 300, 12000},
        {"a clock gone back decays nothing", 3000, 100, 50000, 0, 4500, 150, 9000},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CReorderWindow window;
        window.setBoundUs(c.boundUs);
        if (c.lateUs != 0)
            window.observe(c.lateUs, c.latePackets, 1000);
        EXPECT_EQ(window.windowUs(c.askedAtUs), c.windowUs);
        EXPECT_EQ(window.windowPackets(c.askedAtUs), c.windowPackets);
        EXPECT_EQ(window.longWindowUs(c.askedAtUs), c.longWindowUs);
    }
}

TEST(CReorderWindowTest, AGapIsOverdueOnceTimeAndPacketsOrTheLongWindowHavePassed)
{
    CReorderWindow window;
    const uint64_t since = 10000;
    EXPECT_FALSE(window.overdue(since, 100, since + 1999, 1000)) << "packets enough, time short";
    EXPECT_FALSE(window.overdue(since, 100, since + 7999, 163)) << "time enough, packets short";
    EXPECT_TRUE(window.overdue(since, 100, since + 2000, 164));
    EXPECT_TRUE(window.overdue(since, 100, since + 8000, 100)) << "the long window alone";
    EXPECT_FALSE(window.tailOverdue(since, since + 1999));
    EXPECT_TRUE(window.tailOverdue(since, since + 2000)) << "an overtaken frame's tail: time alone";
}

// A late first transmission of a packet asked for tells how much longer the window should have been.
TEST(CReorderWindowTest, APacketThatComesAfterItWasAskedForIsFoundAndLearnt)
{
    CReorderWindow window;
    window.asked(5, 10, 12, 1000, 100);
    window.asked(6, 20, 0xFFFFFF, 2000, CReorderWindow::kNoPacketClock);  // to the end of the block
    EXPECT_FALSE(window.cameAfterAsked(5, 13, 3000, 150)) << "not asked";
    EXPECT_FALSE(window.cameAfterAsked(7, 11, 3000, 150)) << "another block";
    EXPECT_EQ(window.windowUs(3000), 2000u) << "nothing learnt from what was not asked";
    EXPECT_TRUE(window.cameAfterAsked(5, 11, 4000, 200));
    EXPECT_EQ(window.windowUs(4000), 4500u);
    EXPECT_EQ(window.windowPackets(4000), 150u);
    EXPECT_TRUE(window.cameAfterAsked(6, 500, 6000, 100000)) << "the tail of a frame, to its end";
    EXPECT_EQ(window.windowUs(6000), 6000u);
    EXPECT_NEAR(double(window.windowPackets(6000)), 150.0, 1.0) << "a tail's packets are the next frame's: not counted";
    window.forgetAsks();
    EXPECT_FALSE(window.cameAfterAsked(5, 11, 7000, 300)) << "forgotten at a start";

    // a block id met again long after its request (a 16-bit wrap, a duplicate) teaches nothing
    CReorderWindow wrapped;
    wrapped.asked(9, 0, 0xFFFFFF, 1000, CReorderWindow::kNoPacketClock);
    wrapped.asked(3, 4, 4, 1000 + CReorderWindow::kAskReachUs, 10);
    const uint64_t later = 1000 + 2 * CReorderWindow::kAskReachUs;
    EXPECT_FALSE(wrapped.cameAfterAsked(9, 7, later, 20)) << "beyond its reach, though a newer request is not";
    EXPECT_EQ(wrapped.windowUs(later), CReorderWindow::kFloorUs);
    EXPECT_FALSE(wrapped.cameAfterAsked(3, 4, later + CReorderWindow::kAskReachUs, 30)) << "every request too old";
    EXPECT_TRUE(wrapped.cameAfterAsked(3, 4, later, 30)) << "still within reach";
}

}  // namespace
