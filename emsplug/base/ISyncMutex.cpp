#include "ISyncMutex.h"

#include "PtSyncMutex.h"

ISyncMutex *ISyncMutex::create()
{
    // PtSyncMutex's constructor cleans up after itself when it throws.
    return new PtSyncMutex();
}

ISyncMutex::Lock::Lock(ISyncMutex *mutex) : m(mutex), cnt(0)
{
    lock();
}

ISyncMutex::Lock::~Lock()
{
    try {
        while (cnt > 0)
            unlock();
    } catch (const Exception &) {
        // Unlocking a mutex we hold does not fail; never throw out of a destructor.
    }
}

void ISyncMutex::Lock::lock()
{
    m->lock();
    ++cnt;
}

void ISyncMutex::Lock::unlock()
{
    --cnt;
    m->unlock();
}
