// Linked into the test build of ems-host only: arms the file layer's seam from
// the environment before main runs, and writes how many file operations the
// run made when it ends, so that a test outside the process can fail each of
// them in turn.
//
//   BREVANE_FAIL_FILE_OP=N:ERRNO[:changes]
//                                  the Nth file operation fails with ERRNO;
//                                  with :changes only those that change files
//                                  are counted (reads are neither counted nor failed)
//   BREVANE_FILE_OPS_TO=PATH       the count is written to PATH at exit

#include "file_faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    char side[16] = "";
    if (const char *spec = std::getenv("BREVANE_FAIL_FILE_OP"))
        if (std::sscanf(spec, "%ld:%d:%15s", &nth, &err, side) < 2)
            nth = 0;
    // "changes": only the operations that change files are counted and failed.
    file_faults::fail_nth(nth, err,
                          std::strcmp(side, "changes") == 0 ? file_faults::Counted::changes_only
                                                            : file_faults::Counted::all);
    std::atexit(write_count);
}

} // namespace
