// Token database files as the engine client judges them: where a file's
// entries lie for its bucket count, its free buckets, and what its counts add
// up to against the engine's own total.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CaseName.h"
#include "Exception.h"
#include "FileShapes.h"
#include "SmallDatabases.h"
#include "TokenDb.h"
#include "TokenDbUpkeep.h"
#include "file_reader.h"
#include "strhelp.h"

namespace
{

struct Bucket {
    uint32_t hash, key, count;
};

// A table of `n` buckets filled as crm114 fills it: each hash from its own
// bucket on to the next free one, past the end back to the start.
std::vector<Bucket> filled(size_t n, const std::vector<uint32_t> &hashes)
{
    std::vector<Bucket> table(n, Bucket{0, 0, 0});
    for (uint32_t h : hashes) {
        size_t i = h % n;
        while (table[i].count)
            i = (i + 1) % n;
        table[i] = {h, h ^ 0x5a5a5a5au, 1};
    }
    return table;
}

std::vector<uint32_t> random_hashes(size_t count)
{
    std::mt19937 random(7);
    std::vector<uint32_t> out(count);
    for (uint32_t &h : out)
        h = static_cast<uint32_t>(random());
    return out;
}

class TokenDbFile : public ::testing::Test
{
protected:
    std::string write(const std::vector<Bucket> &table, size_t keep)
    {
        const std::string path = dir.filePath(QStringLiteral("t.db")).toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(table.data()),
                   static_cast<std::streamsize>(keep * sizeof(Bucket)));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(TokenDbFile, EntriesOutOfPlaceShowAnotherCount)
{
    const std::vector<Bucket> table = filled(1001, random_hashes(700));
    std::vector<Bucket> longer = table;
    longer.resize(1500, Bucket{0, 0, 0});
    std::vector<uint32_t> wrapping = {1000, 1000, 1000, 2001, 5}; // 1000 runs on into 0 and 1
    struct Row {
        const char *name;
        std::vector<Bucket> table;
        size_t keep;
        bool sound;
    };
    const Row rows[] = {
        {"Healthy", table, table.size(), true},
        {"Cut", table, 500, false},
        {"Lengthened", longer, longer.size(), false},
        {"RunFromTheEndIntoTheStart", filled(1001, wrapping), 1001, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const TokenDb::Survey p = TokenDb::survey(write(r.table, r.keep));
        EXPECT_GT(p.judged, 0);
        if (r.sound) {
            EXPECT_EQ(p.misplaced, 0);
        } else {
            EXPECT_GT(p.misplaced * 2, p.judged);
        }
    }
}

TEST_F(TokenDbFile, NothingJudgedWithoutFreeBuckets)
{
    std::vector<Bucket> full(50, Bucket{1, 2, 3});
    const TokenDb::Survey s = TokenDb::survey(write(full, full.size()));
    EXPECT_EQ(s.judged, 0);
    EXPECT_EQ(s.free, 0);
    EXPECT_EQ(s.counted, 150u);
    EXPECT_EQ(TokenDb::survey(write(full, 0)).judged, 0);
    EXPECT_EQ(TokenDb::survey(dir.filePath(QStringLiteral("none.db")).toStdString()).judged, 0);
    const std::string fifo = dir.filePath(QStringLiteral("fifo.db")).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TokenDb::survey(fifo).judged, 0); // returns, waits for no writer
}

constexpr uint32_t kLearns = 697808430, kFeatures = 1086633909; // crm114's totals, key 0

// A trained table as crm114 leaves it: entries of count 1 or 2, the learn
// count and the count of all features learnt, here the entries' sum.
std::vector<Bucket> trained()
{
    std::vector<Bucket> table = filled(1001, random_hashes(300));
    uint32_t sum = 0;
    for (Bucket &b : table)
        if (b.count)
            sum += b.count = 1 + b.hash % 2;
    table[kLearns % 1001] = {kLearns, 0, 41};
    table[kFeatures % 1001] = {kFeatures, 0, sum};
    return table;
}

TEST_F(TokenDbFile, CountsAgainstTheEnginesTotal)
{
    struct Row {
        const char *name;
        std::function<void(Bucket &)> change; // to every entry but the totals
        bool more_than_learnt;
        bool countless;
    };
    const Row rows[] = {
        {"AsTrained", [](Bucket &) {}, false, false},
        {"Groomed", [](Bucket &b) { b.count = 1; }, false, false},
        {"AllHuge", [](Bucket &b) { b.count = 999999999; }, true, false},
        {"AllZero", [](Bucket &b) { b.count = 0; }, false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Bucket> table = trained();
        long long entries = 0;
        for (Bucket &b : table)
            if (b.count && b.key) {
                r.change(b);
                ++entries;
            }
        const TokenDb::Survey s = TokenDb::survey(write(table, table.size()));
        EXPECT_GT(s.free, 0);
        EXPECT_EQ(s.countless, r.countless ? entries : 0);
        ASSERT_GT(s.features, 0);
        EXPECT_EQ(s.counted > static_cast<unsigned long long>(s.features), r.more_than_learnt);
    }
    std::vector<Bucket> no_total = trained();
    no_total[kFeatures % 1001] = {0, 0, 0};
    EXPECT_EQ(TokenDb::survey(write(no_total, no_total.size())).features, -1);
}

// Measured with crm114: a fresh file of 7, 301 or 1071 buckets fails at the
// first learn; the sizes the plug-in makes and grows to do not.
TEST(TokenDbCount, TotalsInOneBucket)
{
    for (long long n : {1LL, 3LL, 7LL, 301LL, 1071LL, 2193LL})
        EXPECT_TRUE(TokenDb::totals_share_a_bucket(n)) << n;
    for (long long n : {2LL, 1001LL, 2003LL, 20011LL, 262145LL, 393217LL, 1048577LL, 1572865LL})
        EXPECT_FALSE(TokenDb::totals_share_a_bucket(n)) << n;
}

// A file that cannot be read is no file without a free bucket.
TEST_F(TokenDbFile, UnreadableFileTellsWhy)
{
    const std::string missing = dir.filePath(QStringLiteral("none.db")).toStdString();
    EXPECT_EQ(TokenDb::survey(missing).error, ENOENT);
    EXPECT_EQ(TokenDb::survey(write(filled(1001, random_hashes(100)), 1001)).error, 0);
}

// The rebuild grows to the first count from 1.5 times on that the judge
// takes: 118,202 buckets would grow to 177,303, where the totals share a bucket.
TEST(TokenDbCount, RebuildGrowsToACountTheJudgeTakes)
{
    struct Row {
        long long from, count;
    };
    for (const Row &r : {Row{150000, 150000}, Row{177303, 177304}, Row{75987, 75988},
                         Row{300, TokenDbUpkeep::kMinBuckets}}) {
        EXPECT_EQ(TokenDbUpkeep::fit_count_from(r.from), r.count) << r.from;
        EXPECT_EQ(TokenDbUpkeep::why_unfit(r.count), "") << r.count;
    }
    EXPECT_EQ(TokenDbUpkeep::why_unfit(177303), "the engine cannot learn in 177303 buckets");
    EXPECT_EQ(TokenDbUpkeep::why_unfit(1000),
              "12000 bytes are too small a database for the engine");
}

struct CountRow {
    const char *name;
    long long buckets;
};

using table_case::operator<<;

// Counts in which crm114 spun in a learn (bench/bucket_counts.sh): 1,002,
// 1,003, 2,003 and 8,191 were seen in use, 4,093 and 16,381 in an earlier run.
const CountRow kSpinningCounts[] = {
    {"Buckets1001", 1001},   {"Buckets1002", 1002},   {"Buckets1003", 1003},
    {"Buckets1009", 1009},   {"Buckets1501", 1501},   {"Buckets2003", 2003},
    {"Buckets3376", 3376},   {"Buckets4093", 4093},   {"Buckets4096", 4096},
    {"Buckets5064", 5064},   {"Buckets7596", 7596},   {"Buckets8191", 8191},
    {"Buckets8192", 8192},   {"Buckets11394", 11394}, {"Buckets16381", 16381},
    {"Buckets17091", 17091}, {"Buckets24577", 24577}, {"Buckets25601", 25601},
    {"Buckets26627", 26627}, {"Buckets28673", 28673}, {"Buckets30727", 30727},
    {"Buckets49157", 49157}};

bool spun_in(long long buckets)
{
    return std::any_of(std::begin(kSpinningCounts), std::end(kSpinningCounts),
                       [buckets](const CountRow &r) { return r.buckets == buckets; });
}

static_assert(kSmallDatabaseBuckets == TokenDbUpkeep::kMinBuckets,
              "the tests' small databases are the fewest buckets the plug-in works in");

class SpinningCount : public ::testing::TestWithParam<CountRow>
{
};

TEST_P(SpinningCount, IsUnfit)
{
    EXPECT_NE(TokenDbUpkeep::why_unfit(GetParam().buckets), "");
}

INSTANTIATE_TEST_SUITE_P(Measured, SpinningCount, ::testing::ValuesIn(kSpinningCounts), CaseName());

class RebuildChain : public ::testing::TestWithParam<CountRow>
{
};

// Every rebuild from the count on, as far as a count goes, lands on a count
// the judge takes and the engine was not seen to spin in.
TEST_P(RebuildChain, NeverLandsOnAnUnfitCount)
{
    for (long long n = GetParam().buckets; n <= INT_MAX / 3 * 2;) {
        n = TokenDbUpkeep::fit_count_from(n * 3 / 2);
        EXPECT_EQ(TokenDbUpkeep::why_unfit(n), "") << n;
        EXPECT_GE(n, TokenDbUpkeep::kMinBuckets);
        EXPECT_FALSE(spun_in(n)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, RebuildChain,
                         ::testing::Values(CountRow{"FromTheMadeSize", 1048577},
                                           CountRow{"FromTheShippedSize", 262145},
                                           CountRow{"From5461", 5461}, CountRow{"From1001", 1001}),
                         CaseName());

using table_case::operator<<;

class ReadShape : public ::testing::TestWithParam<FileShape>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char *name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

// The database's survey and the copy of a file read only a regular file
// within its bound: anything else is refused with its reason, never waited on
// or read without end.
TEST_P(ReadShape, IsRefusedByTheDatabaseSurveyAndTheCopy)
{
    const FileShape &c = GetParam();
    const std::string db = path("spam.db");
    ASSERT_TRUE(c.make(db, read_bounds::database.max_bytes));
    EXPECT_EQ(TokenDb::survey(db).error, c.error);

    const std::string source = path("message");
    ASSERT_TRUE(c.make(source, read_bounds::page.max_bytes));
    std::string told;
    try {
        copy_file(source.c_str(), path("copy").c_str(), "", nullptr, read_bounds::page);
    } catch (const Exception &e) {
        told = e.str();
    }
    const std::string refused = "copy_file: cannot open to read " + source + "\n\t" + c.why;
    EXPECT_EQ(told.rfind(refused, 0), 0u) << told;
    EXPECT_FALSE(std::filesystem::exists(path("copy")));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadShape, ::testing::ValuesIn(kFileShapes), CaseName());

} // namespace
