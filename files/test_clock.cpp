/*
 * A process-wide clock switch: unheld, sleep and timeout_ms pass through to real time; held,
 * hold() resets the record, sleep only logs and adds to held_for, and timeout_ms either returns 0
 * once let_timeouts_pass allows or stretches the time-out to kHeldBoundMs.
 */
#include "test_clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace test_clock
{
namespace
{
// A held time-out still ends by this, for a wait on something that must happen.
constexpr int kHeldBoundMs = 600000;

// Guards holding, held_for and asked_for.
std::mutex lock;
bool holding = false;
// Lock-free: a signal handler of a test program may set them.
std::atomic<bool> passing{false};
std::atomic<int> passing_only{0};
milliseconds held_for{0};
std::string asked_for;

void record(const char *kind, milliseconds length)
{
    asked_for += std::string(kind) + " " + std::to_string(length.count()) + "\n";
    held_for += length;
}
} // namespace

void sleep(milliseconds delay)
{
    {
        std::lock_guard<std::mutex> hold_lock(lock);
        if (holding) {
            record("delay", delay);
            return;
        }
    }
    std::this_thread::sleep_for(delay);
}

int timeout_ms(int ms)
{
    std::lock_guard<std::mutex> hold_lock(lock);
    if (!holding || ms <= 0)
        return ms;
    // Not yet passing, or passing only another length: a held 500 ms time-out lasts 600000 ms,
    // while one of 700000 ms keeps its own length.
    if (!passing || (passing_only > 0 && ms != passing_only))
        return std::max(ms, kHeldBoundMs);
    record("timeout", milliseconds(ms));
    return 0;
}

void hold(bool held_now)
{
    std::lock_guard<std::mutex> hold_lock(lock);
    holding = held_now;
    passing = false;
    passing_only = 0;
    held_for = milliseconds(0);
    asked_for.clear();
}

bool held()
{
    std::lock_guard<std::mutex> hold_lock(lock);
    return holding;
}

void let_timeouts_pass(bool pass, int only)
{
    // No lock here, for signal handlers; only is stored before pass, so a time-out that sees pass
    // set also sees its only.
    passing_only = only;
    passing = pass;
}

std::string asked()
{
    std::lock_guard<std::mutex> hold_lock(lock);
    return asked_for;
}

milliseconds held_time()
{
    std::lock_guard<std::mutex> hold_lock(lock);
    return held_for;
}

} // namespace test_clock
