#pragma once
// The dialogs' slot dispatchers. Qt 5 lets no exception cross its event loop:
// one that leaves a slot run from QDialog::exec() ends exec() on the way out,
// and destroying the dialog afterwards crashes the host. Each connection to a
// dialog's slot therefore runs the slot under a catch that reports the
// exception as a host entry does (uncaught_exception, with the dispatcher's
// name, "Settings::qt_invoke", in place of an entry name) and returns to the
// event loop, so the dialog stays open and the plug-in takes its failed state.

#include <QObject>

#include <tuple>

class EmsPlugin;

// Reports the exception being handled through uncaught_exception or
// unknown_exception; a null plugin means the one plug-in object. Never throws.
void report_slot_exception(EmsPlugin *plugin, const char *where) noexcept;

// Runs a slot's body; an exception that escapes it is reported and goes no further.
template <class Body> void run_slot(EmsPlugin *plugin, const char *where, Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
        report_slot_exception(plugin, where);
    }
}

namespace qt_slots_detail
{
template <class Call> struct parameters;
template <class R, class C, class... A> struct parameters<R (C::*)(A...)> {
    using type = std::tuple<A...>;
};
template <class R, class C, class... A> struct parameters<R (C::*)(A...) const> {
    using type = std::tuple<A...>;
};

// A functor that takes the parameters A... (so that Qt passes the signal's
// first arguments as it does to the slot itself) and calls call with them.
template <class Call, class... A>
auto guarded(EmsPlugin *plugin, const char *where, Call call, std::tuple<A...> *)
{
    return [plugin, where, call](A... args) { run_slot(plugin, where, [&] { call(args...); }); };
}
} // namespace qt_slots_detail

// QObject::connect of a signal to a member function of receiver, through the dispatcher.
template <class Sender, class Signal, class Receiver, class R, class C, class... A>
QMetaObject::Connection connect_slot(EmsPlugin *plugin, const char *where, const Sender *sender,
                                     Signal signal, Receiver *receiver, R (C::*slot)(A...))
{
    auto call = [receiver, slot](A... args) { (receiver->*slot)(args...); };
    return QObject::connect(
        sender, signal, receiver,
        qt_slots_detail::guarded(plugin, where, call, static_cast<std::tuple<A...> *>(nullptr)));
}

// The same for a lambda (not a generic one) that runs in receiver's context.
template <class Sender, class Signal, class Receiver, class Functor>
QMetaObject::Connection connect_slot(EmsPlugin *plugin, const char *where, const Sender *sender,
                                     Signal signal, Receiver *receiver, Functor functor)
{
    using Params = typename qt_slots_detail::parameters<decltype(&Functor::operator())>::type;
    return QObject::connect(
        sender, signal, receiver,
        qt_slots_detail::guarded(plugin, where, functor, static_cast<Params *>(nullptr)));
}

// Connects signals to one dialog's slots, all through the dialog's dispatcher.
template <class Receiver> class SlotDispatcher
{
public:
    SlotDispatcher(EmsPlugin *plugin, const char *where, Receiver *receiver)
        : plugin_(plugin), where_(where), receiver_(receiver)
    {
    }
    template <class Sender, class Signal, class Slot>
    QMetaObject::Connection operator()(const Sender *sender, Signal signal, Slot slot) const
    {
        return connect_slot(plugin_, where_, sender, signal, receiver_, slot);
    }

private:
    EmsPlugin *plugin_; // null: the one plug-in object
    const char *where_; // a literal
    Receiver *receiver_;
};
