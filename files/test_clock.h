#pragma once
// The test seam of time, beside the file layer's: the delays the product
// takes and the time-outs it sets go through it. Unheld (the product, and
// every run of ems-host) it is the real clock. A test holds it: a delay then
// passes at once and moves the held time on, and the test reads which delays
// were asked for and how long. A time-out set once the test has let
// time-outs pass passes at once; one set before lasts a generous bound (or
// its own length, when longer), so that what must happen (a reply, an exit)
// still has its time on a loaded machine. Nothing outside tests holds it.

#include <chrono>
#include <string>

namespace test_clock
{

using std::chrono::milliseconds;

// A delay the product takes before it goes on.
void sleep(milliseconds delay);
// The milliseconds a time-out of `ms` lasts (negative: none, 0: a look).
int timeout_ms(int ms);

// For tests: holding starts again with nothing asked and no time held.
void hold(bool held);
bool held();
// While held, every later time-out passes at once, or with `only` > 0 those
// of `only` ms alone (safe in a signal handler).
void let_timeouts_pass(bool pass, int only = 0);
// What the held clock was asked for, a line each: "delay MS" for a delay,
// "timeout MS" for a time-out set while time-outs pass.
std::string asked();
milliseconds held_time();

// Holds the clock for a scope and lets it go when the scope ends.
class Hold
{
public:
    Hold() { hold(true); }
    ~Hold() { hold(false); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

} // namespace test_clock
