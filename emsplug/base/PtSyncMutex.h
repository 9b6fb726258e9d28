#pragma once
// POSIX implementation of ISyncMutex: one recursive pthread mutex.

#include "ISyncMutex.h"

#include <pthread.h>

class PtSyncMutex : public ISyncMutex
{
public:
    PtSyncMutex();
    ~PtSyncMutex() override;

    void lock() override;
    int trylock() override;
    void unlock() override;

private:
    pthread_mutex_t mutex;
};
