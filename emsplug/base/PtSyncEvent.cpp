#include "PtSyncEvent.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace
{
void check(int rc)
{
    if (rc != 0)
        throw SyncEvent::exception("PtSyncEvent: %d", rc);
}

// Scoped hold of the event's internal mutex, so no exception leaves it held.
class Held
{
public:
    explicit Held(pthread_mutex_t *m) : m_(m) { check(pthread_mutex_lock(m_)); }
    ~Held() { pthread_mutex_unlock(m_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    pthread_mutex_t *m_;
};

// Deadline ms milliseconds from now on the monotonic clock, in 64-bit
// arithmetic so that every non-negative int is a valid time-out and a change
// of the wall clock cannot stretch or cut the wait.
timespec deadline_after(int ms)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = int64_t(now.tv_nsec) + int64_t(ms % 1000) * 1000000;
    timespec t;
    t.tv_sec = now.tv_sec + ms / 1000 + ns / 1000000000;
    t.tv_nsec = long(ns % 1000000000);
    return t;
}
} // namespace

SyncEvent *SyncEvent::create(int initial, ResetType type)
{
    return new PtSyncEvent(initial, type);
}

PtSyncEvent::PtSyncEvent(int initial, ResetType reset) : blocked(initial ? 0 : 1), type(reset)
{
    check(pthread_mutex_init(&mutex, nullptr));
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc == 0) {
        rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        if (rc == 0)
            rc = pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    if (rc != 0) {
        pthread_mutex_destroy(&mutex);
        throw SyncEvent::exception("PtSyncEvent: %d", 1);
    }
}

PtSyncEvent::~PtSyncEvent()
{
    // A throw from a destructor would end the host: report and go on.
    int rc = pthread_cond_destroy(&cond);
    int rc2 = pthread_mutex_destroy(&mutex);
    if (rc != 0 || rc2 != 0)
        std::fprintf(stderr, "PtSyncEvent: %d\n", rc != 0 ? rc : rc2);
}

void PtSyncEvent::set()
{
    Held hold(&mutex);
    blocked = 0;
    check(pthread_cond_signal(&cond));
}

void PtSyncEvent::reset()
{
    Held hold(&mutex);
    blocked = 1;
}

int PtSyncEvent::wait(int ms)
{
    Held hold(&mutex);
    const timespec until = ms >= 0 ? deadline_after(ms) : timespec{};
    while (blocked) {
        int rc = ms >= 0 ? pthread_cond_timedwait(&cond, &mutex, &until)
                         : pthread_cond_wait(&cond, &mutex);
        if (rc == ETIMEDOUT) {
            if (blocked)
                return -1;
            break;
        }
        if (rc != 0)
            throw SyncEvent::exception("unexpected return from pthread_cond_wait");
    }
    if (type == automatic)
        blocked = 1;
    return 0;
}
