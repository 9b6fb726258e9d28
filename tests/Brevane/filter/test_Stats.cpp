// Per-day statistics: counting, corrections, the file and its damage, sums.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "CaseName.h"
#include "ReadFile.h"
#include "Stats.h"

namespace
{

// Table rows print as their names in test listings.
template <class Case> auto operator<<(std::ostream &os, const Case &c) -> decltype(c.name, os)
{
    return os << c.name;
}

constexpr time_t kDay = 86400;

// Statistics on a clock the test moves.
class ClockedStats : public Stats
{
public:
    explicit ClockedStats(time_t t) : Stats(nullptr), when(t) {}
    time_t when;

protected:
    time_t clock() const override { return when; }
};

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class StatsFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char *name = "stats.db") const
    {
        return dir.filePath(QString::fromLatin1(name)).toStdString();
    }
    QTemporaryDir dir;
};

struct CountCase {
    const char *name;
    const char *calls; // h ham, s spam, p false_p, n false_n
    size_t ham, spam, false_p, false_n;
};

class StatsCount : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(StatsCount, TodaysRow)
{
    const CountCase &c = GetParam();
    ClockedStats s(100 * kDay + 5);
    for (const char *p = c.calls; *p; ++p) {
        switch (*p) {
        case 'h':
            s.ham();
            break;
        case 's':
            s.spam();
            break;
        case 'p':
            s.false_p();
            break;
        case 'n':
            s.false_n();
            break;
        }
    }
    Stats::row_t sum;
    ASSERT_EQ(1, s.sum_between(&sum, 0, 0));
    EXPECT_EQ(100 * kDay, sum.t);
    EXPECT_EQ(c.ham, sum.ham);
    EXPECT_EQ(c.spam, sum.spam);
    EXPECT_EQ(c.false_p, sum.false_p);
    EXPECT_EQ(c.false_n, sum.false_n);
}

// Corrections move a message between the counts but never below 0.
INSTANTIATE_TEST_SUITE_P(Calls, StatsCount,
                         ::testing::Values(CountCase{"Counts", "hhs", 2, 1, 0, 0},
                                           CountCase{"FalsePositive", "sp", 1, 0, 1, 0},
                                           CountCase{"FalseNegative", "hn", 0, 1, 0, 1},
                                           CountCase{"FalsePositiveOnNoSpam", "hp", 2, 0, 1, 0},
                                           CountCase{"FalseNegativeOnNoHam", "sn", 0, 2, 0, 1}),
                         CaseName());

TEST_F(StatsFile, TwentyFirstCountSaves)
{
    ClockedStats s(kDay);
    s.load(path());
    for (int i = 0; i < 20; ++i)
        s.ham();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path())));
    s.spam();
    EXPECT_EQ("1\n" + std::to_string(s.start_time()) + "\n86400 20 1 0 0\n", read_file(path()));
}

TEST_F(StatsFile, DaysSplitAtUtcMidnight)
{
    {
        ClockedStats s(20000 * kDay - 1);
        s.load(path());
        s.spam();
        s.when += 1;
        s.ham();
    }
    const std::string text = read_file(path());
    EXPECT_NE(std::string::npos, text.find("\n1727913600 0 1 0 0\n1728000000 1 0 0 0\n")) << text;
}

struct FileCase {
    const char *name;
    const char *file;
    const char *saved; // "T" stands for the construction day
};

class StatsDamage : public StatsFile, public ::testing::WithParamInterface<FileCase>
{
};

// Load, then save: what was readable survives, the rest is gone.
TEST_P(StatsDamage, KeepsWhatWasRead)
{
    const FileCase &c = GetParam();
    write_file(path(), c.file);
    std::string began;
    {
        Stats s(nullptr);
        began = std::to_string(s.start_time());
        s.load(path());
    }
    std::string expected = c.saved;
    const size_t t = expected.find('T');
    if (t != std::string::npos)
        expected.replace(t, 1, began);
    EXPECT_EQ(expected, read_file(path()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, StatsDamage,
    ::testing::Values(
        FileCase{"RoundTrip", "1\n100\n86400 1 2 0 0\n172800 3 4 1 0\n",
                 "1\n100\n86400 1 2 0 0\n172800 3 4 1 0\n"},
        FileCase{"LastLineWithoutLineFeed", "1\n100\n86400 1 2 0 0\n172800 3 4 1 0",
                 "1\n100\n86400 1 2 0 0\n"},
        FileCase{"LettersInARow", "1\n100\n86400 1 2 0 0\n172800 3 x 1 0\n259200 1 1 1 1\n",
                 "1\n100\n86400 1 2 0 0\n"},
        FileCase{"NegativeCount", "1\n100\n86400 1 -2 0 0\n", "1\n100\n"},
        FileCase{"CountTooLarge", "1\n100\n86400 99999999999999999999999 0 0 0\n", "1\n100\n"},
        FileCase{"BadStart", "1\nsoon\n86400 1 2 0 0\n", "1\nT\n"}, FileCase{"Empty", "", "1\nT\n"},
        FileCase{"LaterRowOfSameDayWins", "1\n100\n86400 1 2 0 0\n86400 5 6 7 8\n",
                 "1\n100\n86400 5 6 7 8\n"},
        FileCase{"TimesPast2038", "1\n4102444800\n4102444800 1 0 0 0\n",
                 "1\n4102444800\n4102444800 1 0 0 0\n"}),
    CaseName());

struct SumCase {
    const char *name;
    long from, to;
    int rows;
    time_t t;
    size_t ham;
};

class StatsSum : public StatsFile, public ::testing::WithParamInterface<SumCase>
{
};

TEST_P(StatsSum, Between)
{
    const SumCase &c = GetParam();
    write_file(path(), "1\n0\n86400 1 0 0 0\n172800 10 1 0 0\n259200 100 2 1 1\n");
    Stats s(nullptr);
    s.load(path());
    Stats::row_t sum;
    sum.t = -1;
    EXPECT_EQ(c.rows, s.sum_between(&sum, c.from, c.to));
    EXPECT_EQ(c.ham, sum.ham);
    if (c.rows > 0) {
        EXPECT_EQ(c.t, sum.t);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, StatsSum,
                         ::testing::Values(SumCase{"All", 0, 0, 3, 86400, 111},
                                           SumCase{"FromSecondOn", 172800, 0, 2, 172800, 110},
                                           SumCase{"AfterLastRow", 300000, 0, 0, 0, 0},
                                           SumCase{"Closed", 86400, 172800, 2, 86400, 11},
                                           SumCase{"InsideDays", 100000, 200000, 1, 172800, 10}),
                         CaseName());

TEST_F(StatsFile, ResetCountsFromToday)
{
    write_file(path(), "1\n0\n86400 1 0 0 0\n");
    ClockedStats s(300 * kDay + 7);
    s.load(path());
    s.reset();
    EXPECT_EQ(300 * kDay, s.start_time());
    EXPECT_EQ("1\n25920000\n", read_file(path()));
    s.ham();
    Stats::row_t sum;
    EXPECT_EQ(1, s.sum_between(&sum, s.start_time(), 0));
}

// A file that cannot be replaced leaves nothing behind beside it.
// A new file is the owner's alone; a file replaced to grow keeps its mode.
TEST_F(StatsFile, NewFileIsPrivateAndAGrownOneKeepsItsMode)
{
    {
        ClockedStats s(kDay);
        s.load(path());
        s.reset();
    }
    struct stat st;
    ASSERT_EQ(0, stat(path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    write_file(path(), "1\n86400\n86400 9 0 0 0\n");
    ASSERT_EQ(0, chmod(path().c_str(), 0640));
    {
        ClockedStats s(kDay);
        s.load(path());
        s.ham(); // 10: one byte longer, so the file is replaced when it is saved
    }
    ASSERT_EQ(0, stat(path().c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(StatsFile, UnwritablePlaceLeavesNoTraces)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("stats.db")));
    {
        ClockedStats s(kDay);
        s.load(path());
        s.reset();
        for (int i = 0; i < 21; ++i)
            s.ham();
    }
    EXPECT_EQ(QStringList{QStringLiteral("stats.db")},
              QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    Stats missing(nullptr);
    missing.load(path("no-such-folder/stats.db"));
    missing.reset();
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no-such-folder"))).exists());
}

// A file-size limit stands in for a disk that fills up: the write that would
// grow the file stops part way. The file keeps its old text whole.
TEST_F(StatsFile, FullDiskKeepsTheOldFile)
{
    const std::string old_text = "1\n86400\n86400 9 0 0 0\n";
    write_file(path(), old_text);
    signal(SIGXFSZ, SIG_IGN); // a real full disk sends no signal
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    {
        ClockedStats s(kDay);
        s.load(path());
        s.ham(); // 10: one byte longer
        rlimit full = saved;
        full.rlim_cur = old_text.size();
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &full));
    }
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    EXPECT_EQ(old_text, read_file(path()));
    EXPECT_EQ(QStringList{QStringLiteral("stats.db")},
              QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

} // namespace
