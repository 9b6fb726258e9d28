/*
 * Keeps the test seam's state in process-wide atomics. fail_nth restarts the count and arms one
 * failure, hit counts each operation and sets errno on the armed one, and short_reads sets the cap
 * that read_size applies.
 */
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
std::atomic<bool> changes_only{false};
std::atomic<std::size_t> most_read{0};
} // namespace

void fail_nth(long nth, int err, Counted counted)
{
    operations = 0;
    failing_error = err;
    changes_only = counted == Counted::changes_only;
    failing = nth;
}

long count()
{
    return operations;
}

void short_reads(std::size_t most)
{
    most_read = most;
}

std::size_t read_size(std::size_t size)
{
    const std::size_t most = most_read;
    // A cap of 0 means no cap. With a cap of 4096, a 10,000-byte read asks for 4096 and a 100-byte
    // read asks for 100.
    return most && size > most ? most : size;
}

bool hit(Op op)
{
    if (changes_only && (op == Op::open_to_read || op == Op::read))
        return false;
    const long n = ++operations;
    if (failing == 0 || n != failing)
        return false;
    errno = failing_error;
    return true;
}

} // namespace file_faults
