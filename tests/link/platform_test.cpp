/*
 * Tests the platform primitives: AutoResetEvent keeps one Set until a single Wait takes it or
 * Reset drops it, WaitAny takes the first set event in array order and returns -1 on timeout, and
 * TickCount counts milliseconds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "link/platform.h"

TEST(AutoResetEvent, SetIsConsumedByExactlyOneWait)
{
    AutoResetEvent e;
    // A new event is unset; a wait of 0 polls without blocking.
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set();  // setting twice still counts once
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    // Reset drops a Set that no Wait has taken.
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(AutoResetEvent, WaitWakesWhenAnotherThreadSets)
{
    AutoResetEvent e;
    // The setter may run before or after Wait starts; either way Wait must return true.
    std::thread setter([&] { e.Set(); });
    EXPECT_TRUE(e.Wait(10000));
    setter.join();
}

TEST(AutoResetEvent, WaitAnyTakesTheFirstSetInArrayOrderAndLeavesTheRest)
{
    AutoResetEvent ok, error, next;
    AutoResetEvent* set[] = {&ok, &error, &next};
    // With nothing set WaitAny returns -1.
    EXPECT_EQ(AutoResetEvent::WaitAny(set, 3, 0), -1);
    next.Set();
    error.Set();
    // With two events set, the first call takes only error at index 1 and leaves next for the
    // second call.
    EXPECT_EQ(AutoResetEvent::WaitAny(set, 3, 0), 1);
    EXPECT_EQ(AutoResetEvent::WaitAny(set, 3, 0), 2);
    EXPECT_EQ(AutoResetEvent::WaitAny(set, 3, 0), -1);

    std::thread setter([&] { ok.Set(); });
    EXPECT_EQ(AutoResetEvent::WaitAny(set, 3, 10000), 0);
    setter.join();
}

TEST(TickCount, AdvancesInMilliseconds)
{
    const uint32_t start = TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t elapsed = TickCount() - start;  // unsigned difference survives a wrap
    // The bounds are loose because the sleep may overrun.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
}
