#pragma once
// POSIX implementation of SyncEvent: a flag under a mutex and a condition
// variable on the monotonic clock.

#include "SyncEvent.h"

#include <pthread.h>

class PtSyncEvent : public SyncEvent
{
public:
    PtSyncEvent(int initial, ResetType reset);
    ~PtSyncEvent() override;

    void set() override;
    void reset() override;
    int wait(int ms) override;

private:
    int blocked; // non-zero: not signalled
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    ResetType type;
};
