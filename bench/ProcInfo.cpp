#include "ProcInfo.h"

#include <ctime>
#include <fstream>
#include <string>

namespace
{

long status_field_kb(pid_t pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

} // namespace

namespace ProcInfo
{

long peak_kb(pid_t pid)
{
    return status_field_kb(pid, "VmHWM");
}

long resident_kb(pid_t pid)
{
    return status_field_kb(pid, "VmRSS");
}

bool reset_peak(pid_t pid)
{
    // "5" resets the peak resident size to the current one (Linux 4.0 on).
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5\n";
    out.flush();
    return out.good();
}

double cpu_seconds(pid_t pid)
{
    // The process's processor clock, to the nanosecond: the ticks of
    // /proc/PID/stat count 10 ms, about what one batch of messages takes.
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<pid_t> children(pid_t pid)
{
    const std::string p = std::to_string(pid);
    std::ifstream in("/proc/" + p + "/task/" + p + "/children");
    std::vector<pid_t> kids;
    for (pid_t kid; in >> kid;)
        kids.push_back(kid);
    return kids;
}

} // namespace ProcInfo
