#pragma once
// A running process as /proc shows it: resident memory (the peak since start
// or since the last reset), processor time, and its children.

#include <sys/types.h>
#include <vector>

namespace ProcInfo
{

// Peak resident set in KiB (VmHWM); -1 when the process is gone.
long peak_kb(pid_t pid);
// Current resident set in KiB (VmRSS); -1 when the process is gone.
long resident_kb(pid_t pid);
// Starts a new peak at the current size; false where the kernel refuses.
bool reset_peak(pid_t pid);
// Processor time used so far (user and system), in seconds; -1 when gone.
double cpu_seconds(pid_t pid);
// The direct children of `pid`.
std::vector<pid_t> children(pid_t pid);

} // namespace ProcInfo
