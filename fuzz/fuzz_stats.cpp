// The statistics file: read as the plug-in loads it, counted into, summed,
// written and read back. Checked: what is written reads back to the same text,
// and a sum over every day covers every row.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzBytes.h"
#include "Stats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const uint8_t counts = in.byte();
    const std::string path = fuzz::temp_dir() + "/stats.db";
    fuzz::write_file(path, in.rest());

    Stats stats(nullptr);
    stats.load(path);
    std::ostringstream loaded;
    loaded << stats;
    Stats::row_t all;
    const int rows = stats.sum_between(&all, LONG_MIN, 0);

    for (int i = 0; i < (counts & 7); ++i) {
        switch (counts >> 3 & 3) {
        case 0:
            stats.ham();
            break;
        case 1:
            stats.spam();
            break;
        case 2:
            stats.false_p();
            break;
        default:
            stats.false_n();
            break;
        }
    }

    std::ostringstream first;
    first << stats;
    Stats again(nullptr);
    std::istringstream back(first.str());
    back >> again;
    std::ostringstream second;
    second << again;
    if (first.str() != second.str())
        abort();
    // Every row of the file lies in [LONG_MIN, no bound].
    const std::string text = loaded.str();
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (rows < 0 || static_cast<size_t>(rows) + 2 != lines)
        abort();
    return 0;
}
