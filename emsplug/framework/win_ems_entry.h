#pragma once
// Pieces of the entry layer shared by its sources (not for other callers).

class EmsPlugin;

namespace ems_entry
{
// Takes ems_lock for the named entry. When another thread holds it, the
// refusal is logged through p and its report left for the holder; answers false.
bool enter(EmsPlugin *p, const char *where);
// Delivers waiting reports through p (when not null), names no one as the
// holder and releases ems_lock.
void leave(EmsPlugin *p);
// Reports the exception being handled through p's failure handling; never throws.
void report_safely(EmsPlugin *p, const char *where);
} // namespace ems_entry
