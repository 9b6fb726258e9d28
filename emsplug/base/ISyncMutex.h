#pragma once
// Recursive mutex behind an interface, with a scoped holder. The one
// implementation is PtSyncMutex; make one with ISyncMutex::create().

#include "Exception.h"

#include <atomic>

class ISyncMutex
{
public:
    EMS_DECLARE_EXCEPTION(SyncException);

    // Scoped holder: takes the mutex once; releases it as often as it holds it.
    class Lock
    {
    public:
        explicit Lock(ISyncMutex *mutex);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

        void lock();
        void unlock();

    private:
        ISyncMutex *m; // not owned
        int cnt;
    };

    static ISyncMutex *create();

    // Destroying a mutex that is still held is a caller error; a failure there
    // is written to standard error, never thrown (it would end the host).
    virtual ~ISyncMutex() = default;
    virtual void lock() = 0;
    // 0 when taken (also by the thread already holding it), -1 when another thread holds it.
    virtual int trylock() = 0;
    virtual void unlock() = 0;

    // Free text naming the holder; the mutex never reads it. Holders store
    // static strings only, so a thread that does not hold the mutex may read
    // it while the holder changes it.
    std::atomic<const char *> who{""};

protected:
    ISyncMutex() = default;

private:
    ISyncMutex(const ISyncMutex &) = delete;
    ISyncMutex &operator=(const ISyncMutex &) = delete;
};
