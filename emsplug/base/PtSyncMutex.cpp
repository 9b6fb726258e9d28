/*
 * Wraps one pthread mutex of recursive type, so the thread that holds it may lock it again and
 * must unlock it as often. Failures in init, lock and unlock throw SyncException. trylock returns
 * 0 on success, -1 when the mutex is busy, and throws on any other code. The destructor only
 * reports to standard error.
 */
#include "PtSyncMutex.h"

#include <cerrno>
#include <cstdio>

namespace
{
const char kMiscFailure[] = "PtSyncMutex: misc failure (fix this)";

void check(int rc)
{
    if (rc != 0)
        throw ISyncMutex::SyncException("%s", kMiscFailure);
}
} // namespace

PtSyncMutex::PtSyncMutex()
{
    pthread_mutexattr_t attr;
    check(pthread_mutexattr_init(&attr));
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0)
        rc = pthread_mutex_init(&mutex, &attr);
    // The attribute object is destroyed whether settype or init failed, and before check throws,
    // so a failed construction leaves no attribute object behind.
    pthread_mutexattr_destroy(&attr);
    check(rc);
}

PtSyncMutex::~PtSyncMutex()
{
    // Destroying a held mutex is a caller error; a throw here would end the host.
    if (pthread_mutex_destroy(&mutex) != 0)
        std::fprintf(stderr, "%s\n", kMiscFailure);
}

void PtSyncMutex::lock()
{
    check(pthread_mutex_lock(&mutex));
}

int PtSyncMutex::trylock()
{
    int rc = pthread_mutex_trylock(&mutex);
    if (rc == 0)
        return 0;
    if (rc == EBUSY)
        return -1;
    throw SyncException("PtSyncMutex: trylock failed");
}

void PtSyncMutex::unlock()
{
    check(pthread_mutex_unlock(&mutex));
}
