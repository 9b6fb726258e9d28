// Linked into the test build of ems-host only: arms the file layer's seam from
// the environment before main runs, and writes how many file operations the
// run made when it ends, so that a test outside the process can fail each of
// them in turn.
//
//   BREVANE_FAIL_FILE_OP=N:ERRNO   the Nth file operation fails with ERRNO
//   BREVANE_FILE_OPS_TO=PATH       the count is written to PATH at exit

#include "file_faults.h"

#include <cstdio>
#include <cstdlib>

namespace
{

void write_count()
{
    const char *to = std::getenv("BREVANE_FILE_OPS_TO");
    if (!to)
        return;
    // Outside the layer on purpose: this write is not one of the run's own.
    if (std::FILE *f = std::fopen(to, "w")) {
        std::fprintf(f, "%ld\n", file_faults::count());
        std::fclose(f);
    }
}

__attribute__((constructor)) void arm()
{
    long nth = 0;
    int err = 0;
    if (const char *spec = std::getenv("BREVANE_FAIL_FILE_OP"))
        if (std::sscanf(spec, "%ld:%d", &nth, &err) != 2)
            nth = 0;
    file_faults::fail_nth(nth, err);
    std::atexit(write_count);
}

} // namespace
