#pragma once
// Runs a function on a thread of its own with a small stack, as a host calls
// its plug-ins: work that recurses once per element of a long input overflows
// such a stack (a crash) where the main thread's 8 MB would still hold.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace smallstack
{

// Far below the 8 MB of a main thread, and about what a host gives a thread.
constexpr std::size_t kHostThreadStack = 256 * 1024;

// One thread with a small stack that runs one piece of work after another,
// for a caller with many small pieces (a fuzz harness): making and ending a
// thread costs far more than such a piece.
class Thread
{
public:
    explicit Thread(std::size_t bytes = kHostThreadStack)
    {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return;
        started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                  pthread_create(&thread, &attr, &Thread::loop, this) == 0;
        pthread_attr_destroy(&attr);
    }
    ~Thread()
    {
        if (!started)
            return;
        {
            std::lock_guard<std::mutex> lock(m);
            stopping = true;
        }
        changed.notify_all();
        pthread_join(thread, nullptr);
    }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Runs work to its end on the thread; false when the thread could not be made.
    bool run(const std::function<void()> &work)
    {
        if (!started)
            return false;
        std::unique_lock<std::mutex> lock(m);
        pending = &work;
        changed.notify_all();
        changed.wait(lock, [this] { return !pending; });
        return true;
    }

private:
    static void *loop(void *self)
    {
        Thread &t = *static_cast<Thread *>(self);
        std::unique_lock<std::mutex> lock(t.m);
        for (;;) {
            t.changed.wait(lock, [&t] { return t.pending || t.stopping; });
            const std::function<void()> *work = t.pending;
            if (!work)
                return nullptr;
            lock.unlock();
            (*work)();
            lock.lock();
            t.pending = nullptr;
            t.changed.notify_all();
        }
    }

    std::mutex m;
    std::condition_variable changed; // new work, work done, or stopping
    const std::function<void()> *pending = nullptr;
    bool stopping = false;
    bool started = false;
    pthread_t thread{};
};

// Runs work to its end on a new thread with a stack of `bytes`; false when no
// such thread can be made.
inline bool run(const std::function<void()> &work, std::size_t bytes = kHostThreadStack)
{
    return Thread(bytes).run(work);
}

} // namespace smallstack
