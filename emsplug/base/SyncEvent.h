#pragma once
// Event with manual or automatic reset behind an interface. The one
// implementation is PtSyncEvent; make one with SyncEvent::create().

#include "Exception.h"

class SyncEvent
{
public:
    EMS_DECLARE_EXCEPTION(exception);

    enum ResetType { manual = 0, automatic = 1 };

    // Signalled when initial is non-zero; the caller owns the event.
    static SyncEvent *create(int initial, ResetType type);

    virtual ~SyncEvent() = default;
    virtual void set() = 0;   // signalled; wakes one waiting thread
    virtual void reset() = 0; // not signalled
    // 0 when signalled (automatic reset consumes it); -1 when ms >= 0 ran out
    // first; a negative ms waits without limit.
    virtual int wait(int ms) = 0;

protected:
    SyncEvent() = default;

private:
    SyncEvent(const SyncEvent &) = delete;
    SyncEvent &operator=(const SyncEvent &) = delete;
};
