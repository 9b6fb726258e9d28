#pragma once
// Runs one deferred call on a POSIX thread of its own. The waiting thread learns
// of the end through a manual-reset event; an Exception the call threw is kept
// and thrown again in the waiting thread (non_block_base::wait).

#include <pthread.h>

#include "Exception.h"

class ILog;
class SyncEvent;

class non_block_thread
{
public:
    EMS_DECLARE_EXCEPTION(exception);

    non_block_thread();
    // Waits up to 2 s for the call, cancels it then, and frees nothing the thread
    // still uses.
    virtual ~non_block_thread();
    non_block_thread(const non_block_thread &) = delete;
    non_block_thread &operator=(const non_block_thread &) = delete;

    virtual void start();
    virtual void set_logger(ILog *log) { logger = log; }
    virtual int get_threw() const { return threw; }
    virtual Exception get_exception() const { return e; }
    // 0 when the call ended within ms; else cancels the thread and answers -1.
    virtual int wait_then_kill(int ms);
    virtual void start_thread();
    virtual void call_mptr() = 0;

    static void *thread_entry_point(void *self);

protected:
    // The destructors' end of the thread: wait_then_kill, then join, so that the
    // object outlives every use the thread makes of it. Idempotent; the most
    // derived destructor calls it while call_mptr is still its own.
    void stop();

    Exception e;     // what the call threw
    SyncEvent *done; // owned; set when the call has ended
    int threw = 0;   // the call threw
    ILog *logger = nullptr;
    pthread_t threadid = 0; // 0: no thread to join
};
