#pragma once
// The background runner over a thunk: non_block<void>(&job).start(), later
// wait(ms, nullptr) answers 0 (ended), -1 (time-out) or throws the job's
// Exception.

#include "SyncEvent.h"
#include "non_block_thread.h"
#include "thunk.h"

template <class R> class non_block_result
{
public:
    void get_result(void *out) const
    {
        if (out)
            *static_cast<R *>(out) = result;
    }

protected:
    void run(thunk<R> *t) { result = t->call(); }
    R result{};
};

template <> class non_block_result<void>
{
public:
    static const int returns_void = 1;
    void get_result(void *) const {}

protected:
    void run(thunk<void> *t) { t->call(); }
};

template <class R> class non_block_base : public non_block_thread, public non_block_result<R>
{
public:
    explicit non_block_base(thunk<R> *t) : m_thunk(t) {}

    // Negative ms waits for ever. The event stays set, so later waits answer at
    // once (and throw again while the call's exception is kept).
    virtual int wait(int ms, void *result)
    {
        if (done->wait(ms) != 0)
            return -1;
        if (threw)
            throw Exception(e);
        this->get_result(result);
        return 0;
    }

protected:
    thunk<R> *m_thunk; // not owned
};

template <class R> class non_block : public non_block_base<R>
{
public:
    explicit non_block(thunk<R> *t) : non_block_base<R>(t) {}
    ~non_block() override { this->stop(); }

    void call_mptr() override { this->run(this->m_thunk); }
};
