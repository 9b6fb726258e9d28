// Exceptions, the recursive mutex with its scoped holder, and events.

#include "CaseName.h"
#include "ISyncMutex.h"
#include "SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

// The declared type is caught as Exception and reports the type name "Exception".
struct Component {
    EMS_DECLARE_EXCEPTION(exception);
};

// Answers trylock from a thread that does not hold the mutex (unlocking at once on success).
int trylock_elsewhere(ISyncMutex *m)
{
    int rc = 1;
    // The try runs on a new thread, which does not hold the mutex. join() makes rc final before it
    // is read. The same thread unlocks because it took the hold.
    std::thread([&] {
        rc = m->trylock();
        if (rc == 0)
            m->unlock();
    }).join();
    return rc;
}

TEST(Exception, DefaultAndFormattedMessages)
{
    Exception none;
    EXPECT_EQ(none.str(), "no message text specified");
    EXPECT_EQ(none.type(), "Exception");

    std::string big(12000, 'x');
    Exception cut("%s", big.c_str());
    // The formatting constructor cuts 12000 characters to 10239.
    EXPECT_EQ(cut.str(), big.substr(0, 10239));

    std::string raw = big + "%s%d%%";
    // The single-string constructor keeps the text as given: no cut, and % signs are left alone.
    Exception kept(raw);
    EXPECT_EQ(kept.str(), raw);
    EXPECT_STREQ(kept.c_str(), raw.c_str());
}

TEST(Exception, SubclassCaughtAsException)
{
    try {
        throw Component::exception("step %d of %s", 3, "start");
    } catch (const Exception &e) {
        EXPECT_EQ(e.str(), "step 3 of start");
        EXPECT_EQ(e.type(), "Exception");
    }
    std::string big(12000, 'y');
    Component::exception cut("%s", big.c_str());
    EXPECT_EQ(cut.str().size(), 10239u);
    Component::exception copy(cut);
    EXPECT_EQ(copy.str(), cut.str());
}

TEST(SyncMutex, TrylockIsRecursiveOnTheHoldingThread)
{
    std::unique_ptr<ISyncMutex> m(ISyncMutex::create());
    // who is empty before any thread has locked.
    EXPECT_STREQ(m->who.load(), "");
    ASSERT_EQ(m->trylock(), 0);
    // A second trylock on the holding thread also succeeds and adds a hold, so two unlocks are
    // needed.
    ASSERT_EQ(m->trylock(), 0);
    EXPECT_EQ(trylock_elsewhere(m.get()), -1);
    m->unlock();
    EXPECT_EQ(trylock_elsewhere(m.get()), -1) << "one hold is left";
    m->unlock();
    EXPECT_EQ(trylock_elsewhere(m.get()), 0);
}

TEST(SyncMutex, LockReleasesWhatItHolds)
{
    std::unique_ptr<ISyncMutex> m(ISyncMutex::create());
    {
        ISyncMutex::Lock hold(m.get());
        // The holder's lock is a second hold on top of the constructor's; leaving the scope
        // releases both.
        hold.lock();
        EXPECT_EQ(trylock_elsewhere(m.get()), -1);
    }
    EXPECT_EQ(trylock_elsewhere(m.get()), 0) << "both holds released";

    m->lock(); // held outside the holder, must survive it
    {
        ISyncMutex::Lock hold(m.get());
        // With no hold of its own, the holder's unlock must leave the outside hold in place.
        hold.unlock();
    }
    EXPECT_EQ(trylock_elsewhere(m.get()), -1) << "the holder released only its own hold";
    m->unlock();
    EXPECT_EQ(trylock_elsewhere(m.get()), 0);
}

struct EventCase {
    const char *name;
    int initial;
    SyncEvent::ResetType type;
    int first;  // answer of the first wait(0)
    int second; // answer of the second wait(0)
};

using table_case::operator<<;

class EventWait : public ::testing::TestWithParam<EventCase>
{
};

TEST_P(EventWait, ZeroTimeout)
{
    const EventCase &c = GetParam();
    std::unique_ptr<SyncEvent> e(SyncEvent::create(c.initial, c.type));
    // A manual event stays signalled across waits; an automatic one is consumed by the first
    // successful wait.
    EXPECT_EQ(e->wait(0), c.first);
    EXPECT_EQ(e->wait(0), c.second);
    e->set();
    EXPECT_EQ(e->wait(0), 0);
    e->reset();
    EXPECT_EQ(e->wait(0), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventWait,
    ::testing::Values(EventCase{"unsignalled", 0, SyncEvent::manual, -1, -1},
                      EventCase{"signalled_manual_stays", 1, SyncEvent::manual, 0, 0},
                      EventCase{"signalled_automatic_consumed", 1, SyncEvent::automatic, 0, -1}),
    CaseName());

// A waiter without limit, or with the longest time-out, returns only after set.
struct SetWaitCase {
    const char *name;
    // -1 means no limit; the two large values must neither time out at once nor return before set.
    int timeout_ms;
};

class EventWaitForSet : public ::testing::TestWithParam<SetWaitCase>
{
};

TEST_P(EventWaitForSet, ReturnsZeroAfterSet)
{
    std::unique_ptr<SyncEvent> e(SyncEvent::create(0, SyncEvent::automatic));
    // Proves that the wait returned only after set, not by time-out.
    std::atomic<bool> set_called{false};
    std::thread setter([&] {
        // Give the waiter time to block; the result does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        set_called = true;
        e->set();
    });
    EXPECT_EQ(e->wait(GetParam().timeout_ms), 0);
    EXPECT_TRUE(set_called);
    setter.join();
    EXPECT_EQ(e->wait(0), -1) << "automatic reset consumed the signal";
}

INSTANTIATE_TEST_SUITE_P(Events, EventWaitForSet,
                         ::testing::Values(SetWaitCase{"WithoutLimit", -1},
                                           SetWaitCase{"LongestTimeOut", 2147483},
                                           SetWaitCase{"IntMax", INT_MAX}),
                         CaseName());

} // namespace
