// The clock seam: unheld it is the real clock and hands every time-out on as it
// was asked; held, a delay passes at once and is recorded, and a time-out lasts
// until the test lets time-outs pass (a long bound meanwhile).

#include <gtest/gtest.h>

#include <chrono>

#include "test_clock.h"

namespace
{

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(TestClock, UnheldHandsTimeOutsOnAsAsked)
{
    for (int ms : {-1, 0, 1, 2000, 60000})
        EXPECT_EQ(test_clock::timeout_ms(ms), ms) << ms;
    EXPECT_FALSE(test_clock::held());
    EXPECT_EQ(test_clock::asked(), "");
}

TEST(TestClock, HeldDelayPassesAtOnceAndIsRecorded)
{
    test_clock::Hold clock;
    const auto begin = std::chrono::steady_clock::now();
    test_clock::sleep(hours(1));
    test_clock::sleep(milliseconds(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::minutes(10));
    EXPECT_EQ(test_clock::asked(), "delay 3600000\ndelay 5000\n");
    EXPECT_EQ(test_clock::held_time(), milliseconds(3605000));
}

TEST(TestClock, HeldTimeOutLastsUntilTheTestLetsItPass)
{
    test_clock::Hold clock;
    // Meanwhile a long bound, for what must happen on a loaded machine.
    EXPECT_GE(test_clock::timeout_ms(2000), 600000);
    EXPECT_EQ(test_clock::timeout_ms(-1), -1);
    EXPECT_EQ(test_clock::timeout_ms(0), 0);
    EXPECT_EQ(test_clock::asked(), "");
    test_clock::let_timeouts_pass(true);
    EXPECT_EQ(test_clock::timeout_ms(2000), 0);
    EXPECT_EQ(test_clock::timeout_ms(-1), -1); // no time-out: nothing to pass
    EXPECT_EQ(test_clock::asked(), "timeout 2000\n");
    EXPECT_EQ(test_clock::held_time(), milliseconds(2000));
}

TEST(TestClock, HeldTimeOutsOfOneLengthAlonePass)
{
    test_clock::Hold clock;
    test_clock::let_timeouts_pass(true, 300);
    EXPECT_GE(test_clock::timeout_ms(2000), 600000);
    EXPECT_EQ(test_clock::timeout_ms(300), 0);
    EXPECT_EQ(test_clock::asked(), "timeout 300\n");
}

TEST(TestClock, LettingGoStartsAgainUnheld)
{
    {
        test_clock::Hold clock;
        test_clock::let_timeouts_pass(true, 2000);
        test_clock::sleep(milliseconds(1));
    }
    EXPECT_FALSE(test_clock::held());
    EXPECT_EQ(test_clock::timeout_ms(2000), 2000);
    test_clock::Hold again;
    EXPECT_EQ(test_clock::asked(), "");
    EXPECT_GE(test_clock::timeout_ms(2000), 600000); // not passing any more
}

} // namespace
