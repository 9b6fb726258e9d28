#pragma once
// Deferred calls for the background runner: a member function without
// arguments bound to its object, called later (on another thread).

template <class R> class thunk
{
public:
    virtual R call() = 0;

protected:
    ~thunk() = default; // never deleted through this type
};

template <class T, class R> class thunk0_base : public thunk<R>
{
public:
    using mptr_t = R (T::*)();

    thunk0_base(T &target, mptr_t method) : obj(target), mptr(method) {}
    virtual ~thunk0_base() = default;

protected:
    T &obj;
    mptr_t mptr;
};

template <class T, class R> class thunk0 : public thunk0_base<T, R>
{
public:
    using thunk0_base<T, R>::thunk0_base;

    // A virtual member dispatches through the object.
    R call() override { return (this->obj.*this->mptr)(); }
};
