#pragma once
// Runs a function on a thread of its own with a small stack, as a host calls
// its plug-ins: work that recurses once per element of a long input overflows
// such a stack (a crash) where the main thread's 8 MB would still hold.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace smallstack
{

// Far below the 8 MB of a main thread, and about what a host gives a thread.
constexpr std::size_t kHostThreadStack = 256 * 1024;

// Runs work to its end on a new thread with a stack of `bytes`; false when no
// such thread can be made.
inline bool run(const std::function<void()> &work, std::size_t bytes = kHostThreadStack)
{
    struct Attr {
        pthread_attr_t attr;
        bool ok = pthread_attr_init(&attr) == 0;
        ~Attr()
        {
            if (ok)
                pthread_attr_destroy(&attr);
        }
    } a;
    if (!a.ok || pthread_attr_setstacksize(&a.attr, bytes) != 0)
        return false;
    pthread_t thread;
    void *(*body)(void *) = [](void *w) -> void * {
        (*static_cast<const std::function<void()> *>(w))();
        return nullptr;
    };
    if (pthread_create(&thread, &a.attr, body, const_cast<std::function<void()> *>(&work)) != 0)
        return false;
    return pthread_join(thread, nullptr) == 0;
}

} // namespace smallstack
