#pragma once
// The files of the engine's token databases, as the engine client looks at and
// replaces them while the engine is not running.
//
// crm114 keeps a database as an array of 12-byte buckets (hash, key, count),
// native byte order, no header: cssutil -s N makes a file of N * 12 bytes, and
// the engine takes N from the file's size. A feature lives in the bucket its
// hash names (hash modulo N) or, when that one is taken, in the next free one
// after it. A file cut or lengthened after it was written has another N, so
// its entries no longer lie where the engine looks for them.

#include <string>

namespace TokenDb
{

constexpr long long kBucketBytes = 12;

// What a look at every bucket of a database finds.
struct Survey {
    long long judged = 0;    // entries whose place was judged
    long long misplaced = 0; // of them, not where the file's bucket count puts them
    long long free = 0;      // buckets free
    long long countless = 0; // entries taken with a count of 0; grooming leaves a few
    // The engine's count of all features it learnt, and the sum of the counts
    // of every other entry: learning adds to both alike and grooming only
    // lowers the entries', so a sum above the total was never learnt. -1: the
    // file holds no total.
    long long features = -1;
    unsigned long long counted = 0;
    // The system's error number when the file could not be read to its end:
    // then the rest tells nothing about the file.
    int error = 0;
};

// Looks at every entry of the database at `path`: in a healthy file nearly
// none is misplaced, in one of another count most are. A file without a free
// bucket to tell runs apart gives no placement.
Survey survey(const std::string &path);

// Whether a file of `buckets` buckets puts crm114's count of learns and its
// count of features in one bucket: then the engine fails at the first learn
// ("learncount slot is busy"), whatever the file holds.
bool totals_share_a_bucket(long long buckets);

// Puts a copy of `from` in place of `to` through the one file writer, so that
// `to` is never half written, with the mode `to` had (a new one is the owner's
// alone); throws Exception.
void copy_over(const std::string &from, const std::string &to);

} // namespace TokenDb
