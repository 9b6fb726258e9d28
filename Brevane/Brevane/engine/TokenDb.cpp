#include "TokenDb.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_reader.h"
#include "stdio_file.h"
#include "strhelp.h"

namespace
{

// Buckets read at a time: the whole file is looked at in pieces.
constexpr size_t kPieceBuckets = 65536;
// crm114's own entries, each at the bucket its hash names, key 0: the count
// of learns and the count of all features learnt.
constexpr uint32_t kLearnCountHash = 697808430;
constexpr uint32_t kFeatureCountHash = 1086633909;

struct Bucket {
    uint32_t hash, key, count;
    bool in_use() const { return hash || key || count; }
    bool is_total(uint32_t of) const { return hash == of && key == 0; }
};
static_assert(sizeof(Bucket) == TokenDb::kBucketBytes, "crm114's bucket");

} // namespace

namespace TokenDb
{

Survey survey(const std::string &path)
{
    Survey s;
    // Through the reader: only a regular file within a database's bound; a FIFO
    // in its place is refused, never waited on.
    FileReader reader(path, read_bounds::database);
    if (reader.error()) {
        s.error = reader.error();
        return s;
    }
    if (reader.size() < static_cast<std::size_t>(kBucketBytes))
        return s;
    const uint64_t count = static_cast<uint64_t>(reader.size()) / kBucketBytes;
    FilePtr f = reader.stdio();
    if (!f) {
        s.error = reader.error();
        return s;
    }
    std::vector<Bucket> piece(kPieceBuckets);
    // The run of taken buckets before the first free one may go on from the
    // end of the file: its placement is left out.
    uint64_t index = 0, run_start = 0;
    errno = 0;
    for (size_t got; (got = fread(piece.data(), sizeof(Bucket), piece.size(), f.get())) > 0;) {
        for (size_t i = 0; i < got; ++i, ++index) {
            const Bucket &b = piece[i];
            if (!b.in_use()) {
                ++s.free;
                run_start = index + 1;
                continue;
            }
            if (b.is_total(kFeatureCountHash))
                s.features = b.count;
            else if (!b.is_total(kLearnCountHash))
                s.counted += b.count;
            if (b.count == 0)
                ++s.countless;
            if (!s.free)
                continue;
            // From its own bucket up to here every one was taken when it came.
            const uint64_t home = b.hash % count;
            ++s.judged;
            if (home < run_start || home > index)
                ++s.misplaced;
        }
    }
    // A read error, or a file cut while it was read, leaves the look unfinished.
    if (ferror(f.get()))
        s.error = errno ? errno : EIO;
    else if (index < count)
        s.error = EIO;
    return s;
}

bool totals_share_a_bucket(long long buckets)
{
    return buckets > 0 && kLearnCountHash % buckets == kFeatureCountHash % buckets;
}

void copy_over(const std::string &from, const std::string &to)
{
    copy_file(from.c_str(), to.c_str(), "", nullptr, read_bounds::database);
}

} // namespace TokenDb
