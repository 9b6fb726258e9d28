/*
 * Runs one call_mptr on a POSIX thread of its own and tells waiters when it has ended.
 * start_thread clears the previous run's state, resets the done event and starts
 * thread_entry_point. The thread keeps whatever the call throws in e and threw, then sets done.
 * wait_then_kill and stop end the thread: stop waits for a grace period, cancels the thread if it
 * is still running, then joins it, and every destructor path goes through stop before done is
 * freed.
 */
#include "non_block_thread.h"

#include <cerrno>
#include <cxxabi.h>
#include <memory>

#include "ILog.h"
#include "SyncEvent.h"
#include "test_clock.h"

namespace
{

const int kDestroyWaitMs = 2000; // a destroyed runner's grace before cancelling

} // namespace

non_block_thread::non_block_thread()
{
    // Both zero-time waits must succeed, so the event must start out set and stay set. An
    // auto-reset event would fail the second wait, and an unset one would fail the first. Because
    // it starts set, a wait made before any start answers at once.
    std::unique_ptr<SyncEvent> event(SyncEvent::create(1, SyncEvent::manual));
    // wait() relies on the event staying set once the call has ended.
    if (event->wait(0) != 0 || event->wait(0) != 0)
        throw exception("done is not manual reset!");
    // Released only after the check, so the unique_ptr frees the event if the constructor throws.
    done = event.release();
}

non_block_thread::~non_block_thread()
{
    // The thread sets done, so it has to be joined before done is deleted.
    stop();
    delete done;
}

void non_block_thread::start()
{
    start_thread();
}

void non_block_thread::start_thread()
{
    // A previous thread that is still running makes start fail with EBUSY. One that has ended is
    // joined first so that its resources are freed.
    if (threadid) {
        // One thread at a time: the state below belongs to a running call.
        if (done->wait(0) != 0)
            throw exception("cannot start non-block thread: %d", EBUSY);
        pthread_join(threadid, nullptr);
        threadid = 0;
    }
    threw = 0;
    // Reset before the thread exists, so a fast call's set cannot be undone by a reset that comes
    // too late; that would leave waiters blocked.
    done->reset();
    pthread_t id;
    const int rc = pthread_create(&id, nullptr, &non_block_thread::thread_entry_point, this);
    if (rc != 0) {
        // Nothing will ever set done, so it is set here and later waits do not hang.
        done->set(); // nothing runs: waits answer at once
        throw exception("cannot start non-block thread: %d", rc);
    }
    threadid = id;
}

void *non_block_thread::thread_entry_point(void *arg)
{
    auto *self = static_cast<non_block_thread *>(arg);
    ILog *logger = nullptr;
    try {
        SEHException::InitTranslator();
        logger = self->logger;
        try {
            self->call_mptr();
        } catch (abi::__forced_unwind &) {
            throw; // pthread_cancel unwinds with this; swallowing it aborts
        } catch (Exception &caught) {
            self->e = caught;
            ++self->threw;
        } catch (...) {
            self->e = Exception("non-block thread threw an unknown exception");
            ++self->threw;
        }
        // Set only after e and threw are written, so a waiter that sees done also sees the result.
        self->done->set();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (Exception &outer) {
        if (logger)
            logger->log("non_block::thread_entry_point: exception outside inner try: %s\n",
                        outer.c_str());
    }
    return nullptr;
}

int non_block_thread::wait_then_kill(int ms)
{
    if (done->wait(ms) == 0)
        return 0;
    if (logger)
        logger->log("non_block::wait_then_kill: terminating thread\n");
    if (threadid) {
        // Only a request: the thread stops at a cancellation point, and stop's join waits for
        // that.
        const int rc = pthread_cancel(threadid);
        if (rc != 0 && logger)
            logger->log("\tpthread_cancel(%x) returned %d\n", unsigned(threadid), rc);
    }
    if (logger)
        logger->log("\tthread terminated\n");
    return -1;
}

void non_block_thread::stop()
{
    if (!threadid)
        return;
    wait_then_kill(test_clock::timeout_ms(kDestroyWaitMs));
    // Blocks until the thread has really gone, whether it ended or was cancelled.
    pthread_join(threadid, nullptr);
    threadid = 0;
}
