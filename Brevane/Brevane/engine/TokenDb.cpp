#include "TokenDb.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"
#include "stdio_file.h"
#include "strhelp.h"

namespace
{

// Buckets read at a time: the whole file is looked at in pieces.
constexpr size_t kPieceBuckets = 65536;

struct Bucket {
    uint32_t hash, key, count;
    bool in_use() const { return hash || key || count; }
};
static_assert(sizeof(Bucket) == TokenDb::kBucketBytes, "crm114's bucket");

} // namespace

namespace TokenDb
{

Placement placement(const std::string &path)
{
    Placement p;
    // Only a plain file: opening a pipe to read would wait for a writer.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kBucketBytes)
        return p;
    FilePtr f(fopen(path.c_str(), "rb"));
    if (!f)
        return p;
    const uint64_t count = static_cast<uint64_t>(st.st_size) / kBucketBytes;
    std::vector<Bucket> piece(kPieceBuckets);
    // The run of taken buckets before the first free one may go on from the
    // end of the file: it is left out.
    bool free_seen = false;
    uint64_t index = 0, run_start = 0;
    for (size_t got; (got = fread(piece.data(), sizeof(Bucket), piece.size(), f.get())) > 0;) {
        for (size_t i = 0; i < got; ++i, ++index) {
            if (!piece[i].in_use()) {
                free_seen = true;
                run_start = index + 1;
                continue;
            }
            if (!free_seen)
                continue;
            // From its own bucket up to here every one was taken when it came.
            const uint64_t home = piece[i].hash % count;
            ++p.judged;
            if (home < run_start || home > index)
                ++p.misplaced;
        }
    }
    return p;
}

void copy_over(const std::string &from, const std::string &to)
{
    std::string temp = to + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        throw Exception("cannot create a file beside %s: %s", to.c_str(), strerror(errno));
    close(fd);
    try {
        copy_file(from.c_str(), temp.c_str(), "", nullptr);
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    if (rename(temp.c_str(), to.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        throw Exception("cannot rename %s to %s: %s", temp.c_str(), to.c_str(), strerror(err));
    }
}

void move_over(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return;
    if (errno != EXDEV)
        throw Exception("cannot rename %s to %s: %s", from.c_str(), to.c_str(), strerror(errno));
    copy_over(from, to);
    unlink(from.c_str());
}

} // namespace TokenDb
