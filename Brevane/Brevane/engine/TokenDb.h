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

struct Placement {
    long long judged = 0;    // entries looked at
    long long misplaced = 0; // of them, not where the file's bucket count puts them
};

// Looks at every entry of the database at `path`: in a healthy file nearly
// none is misplaced, in one of another count most are. An unreadable file, or
// one without a free bucket to tell runs apart, gives nothing judged.
Placement placement(const std::string &path);

// Puts a copy of `from` in place of `to` through a temporary file beside it, so
// that `to` is never half written; throws Exception.
void copy_over(const std::string &from, const std::string &to);

// Moves `from` in place of `to`, across file systems when it must; throws
// Exception.
void move_over(const std::string &from, const std::string &to);

} // namespace TokenDb
