#include "file_faults.h"

#include <atomic>
#include <cerrno>

namespace file_faults
{
namespace
{
std::atomic<long> operations{0};
std::atomic<long> failing{0};
std::atomic<int> failing_error{0};
} // namespace

void fail_nth(long nth, int err)
{
    operations = 0;
    failing_error = err;
    failing = nth;
}

long count()
{
    return operations;
}

bool hit(Op)
{
    const long n = ++operations;
    if (failing == 0 || n != failing)
        return false;
    errno = failing_error;
    return true;
}

} // namespace file_faults
