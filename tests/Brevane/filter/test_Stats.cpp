// Per-day statistics: counting, corrections, the file and its damage, sums.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "AsNobody.h"
#include "CaseName.h"
#include "FileSizeLimit.h"
#include "ReadFile.h"
#include "Stats.h"
#include "TestBrevane.h"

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
    explicit ClockedStats(time_t t, Brevane *b = nullptr) : Stats(b), when(t) {}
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

// Makes the counting calls: h ham, s spam, p false_p, n false_n.
void count(Stats &s, const char *calls)
{
    for (const char *p = calls; *p; ++p) {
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
}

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
    count(s, c.calls);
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
                 "1\n4102444800\n4102444800 1 0 0 0\n"},
        // The counts are unsigned 32-bit numbers; one past that is damage, and
        // so is a row that takes a total of the rows read past it.
        FileCase{"CountsAtTheirMaximum", "1\n100\n86400 4294967295 0 0 4294967295\n",
                 "1\n100\n86400 4294967295 0 0 4294967295\n"},
        FileCase{"CountPastItsRange", "1\n100\n86400 1 2 0 0\n172800 4294967296 0 0 0\n",
                 "1\n100\n86400 1 2 0 0\n"},
        FileCase{"LargestSixtyFourBitCount",
                 "1\n100\n86400 1 2 0 0\n172800 3 4 18446744073709551615 0\n",
                 "1\n100\n86400 1 2 0 0\n"},
        FileCase{"DaysThatSumPastTheRange",
                 "1\n100\n86400 4294967295 0 0 0\n172800 1 0 0 0\n259200 1 0 0 0\n",
                 "1\n100\n86400 4294967295 0 0 0\n"},
        FileCase{"MessagesThatSumPastTheRange", "1\n100\n86400 2147483648 2147483648 0 0\n",
                 "1\n100\n"},
        FileCase{"CorrectionsThatSumPastTheRange", "1\n100\n86400 0 0 4294967295 1\n", "1\n100\n"},
        FileCase{"ALaterRowOfTheDayReplacesItInTheSum",
                 "1\n100\n86400 4294967295 0 0 0\n86400 7 0 0 0\n172800 1 0 0 0\n",
                 "1\n100\n86400 7 0 0 0\n172800 1 0 0 0\n"}),
    CaseName());

// At the end of the counts' range a count stays where it is, so that the
// file can hold what is saved and the window show it.
TEST(StatsRange, CountsStopAtTheEndOfTheirRange)
{
    const struct {
        const char *held; // today's row of the file
        const char *calls;
        const char *saved;
    } rows[] = {
        {"4294967295 0 0 0", "h", "4294967295 0 0 0"},
        {"4294967294 0 0 0", "hh", "4294967295 0 0 0"},
        {"4294967295 0 0 0", "s", "4294967295 0 0 0"},
        {"2147483648 2147483647 0 0", "hs", "2147483648 2147483647 0 0"},
        // a correction moves a message from one count to the other: room enough
        {"4294967294 1 0 0", "p", "4294967295 0 1 0"},
        {"0 0 4294967295 0", "pn", "0 0 4294967295 0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.held) + " + " + row.calls);
        ClockedStats s(100 * kDay + 5);
        std::istringstream in("1\n100\n" + std::to_string(100 * kDay) + " " + row.held + "\n");
        in >> s;
        count(s, row.calls);
        std::ostringstream out;
        out << s;
        EXPECT_EQ("1\n100\n" + std::to_string(100 * kDay) + " " + row.saved + "\n", out.str());
    }
}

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

// The entries of the test's folder, hidden ones too.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A year of days, today's row last: a file of some 7,000 bytes.
std::string year_of_rows(time_t today, const char *todays_counts)
{
    std::string text = "1\n" + std::to_string(today - 299 * kDay) + "\n";
    for (time_t day = today - 299 * kDay; day < today; day += kDay)
        text += std::to_string(day) + " 12 30 1 2\n";
    return text + std::to_string(today) + " " + todays_counts + "\n";
}

// A save the system refuses keeps the old file whole (or makes none), leaves
// nothing beside it, and logs the file and the system's reason; the user is
// not told.
struct RefusedCase {
    const char *name;
    const char *place;  // what stands at "stats.db": file, folder, loop, none (missing folder)
    rlim_t size_limit;  // a file-size limit during the save, 0 for none
    bool grows;         // the new text is longer than the old
    const char *reason; // the system's words in the log
};

const RefusedCase kRefusedCases[] = {
    {"FolderInItsPlace", "folder", 0, false, "Is a directory"},
    {"LinkLoop", "loop", 0, false, "Too many levels of symbolic links"},
    {"MissingFolder", "none", 0, false, "No such file or directory"},
    // Under a limit smaller than the file, a save of the same length was once
    // written over the old text and stopped after the first 4,096 bytes.
    {"SizeLimitSameLength", "file", 4096, false, "File too large"},
    {"SizeLimitGrowing", "file", 4096, true, "File too large"},
};

class StatsRefused : public ::testing::TestWithParam<RefusedCase>
{
protected:
    QTemporaryDir dir;
};

TEST_P(StatsRefused, KeepsTheOldFileAndLogsWhy)
{
    const RefusedCase &c = GetParam();
    const time_t today = 400 * kDay;
    const std::string base = dir.path().toStdString();
    std::string path = base + "/stats.db";
    const std::string old_text = year_of_rows(today, c.grows ? "9 10 0 1" : "5 10 0 1");
    const std::string place = c.place;
    if (place == "file")
        write_file(path, old_text);
    else if (place == "folder")
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("stats.db")));
    else if (place == "loop")
        ASSERT_EQ(0, symlink("stats.db", path.c_str()));
    else
        path = base + "/no-such-folder/stats.db";
    const QStringList before = entries(dir);

    TestBrevane b;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.size_limit)
            limit = std::make_unique<FileSizeLimit>(c.size_limit);
        ClockedStats s(today, &b);
        s.load(path);
        s.ham(); // 6 or 10: the same length or one byte longer; saved as it goes
    }
    if (place == "file") {
        EXPECT_EQ(old_text, read_file(path));
    }
    EXPECT_EQ(before, entries(dir));
    EXPECT_NE(std::string::npos,
              b.log_text.find("\tstatistics not saved: " + path + ": " + c.reason + "\n"))
        << b.log_text;
    EXPECT_TRUE(b.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, StatsRefused, ::testing::ValuesIn(kRefusedCases), CaseName());

// As a user the system holds to permissions: a folder the user made read-only.
TEST_F(StatsFile, ReadOnlyFolderKeepsTheOldFileAndLogsWhy)
{
    if (const std::string why = nobody_cannot_pass_to(dir.path().toStdString()); !why.empty())
        GTEST_SKIP() << why;
    const std::string old_text = "1\n86400\n86400 9 0 0 0\n";
    write_file(path(), old_text);
    ASSERT_TRUE(give_to_nobody(dir.path().toStdString()));
    const std::string logged = as_nobody([this] {
        TestBrevane b;
        chmod(dir.path().toStdString().c_str(), 0555);
        {
            ClockedStats s(kDay, &b);
            s.load(path());
            s.reset();
        }
        chmod(dir.path().toStdString().c_str(), 0700);
        return b.log_text;
    });
    EXPECT_EQ(old_text, read_file(path()));
    EXPECT_EQ(QStringList{QStringLiteral("stats.db")}, entries(dir));
    EXPECT_NE(std::string::npos,
              logged.find("\tstatistics not saved: " + path() + ": Permission denied\n"))
        << logged;
}

// A stats.db the user keeps elsewhere through a link: the file it leads to is
// written, and the link stays.
TEST_F(StatsFile, LinkIsWrittenThroughAndStays)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    const std::string real = path("elsewhere/stats.db");
    write_file(real, "1\n86400\n86400 9 0 0 0\n");
    ASSERT_EQ(0, chmod(real.c_str(), 0640));
    ASSERT_EQ(0, symlink("elsewhere/stats.db", path().c_str()));
    {
        ClockedStats s(kDay);
        s.load(path());
        s.reset();
    }
    struct stat st;
    ASSERT_EQ(0, lstat(path().c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    EXPECT_EQ("1\n86400\n", read_file(real));
    ASSERT_EQ(0, stat(real.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ((QStringList{QStringLiteral("elsewhere"), QStringLiteral("stats.db")}), entries(dir));
}

// What stands at "stats.db" and cannot be statistics: read without waiting and
// without holding it, logged with its reason, and never written over.
struct UnreadableCase {
    const char *name;
    const char *place; // fifo, zero (a link to /dev/zero), sparse (2 GB of nothing)
    const char *why;   // in the log line
};

const UnreadableCase kUnreadableCases[] = {
    {"Fifo", "fifo", "it is a FIFO"},
    {"LinkToDevZero", "zero", "it is a device"},
    {"SparseTwoGigabytes", "sparse",
     "it is 2147483648 bytes, more than the 4194304 a statistics file can hold"},
};

class StatsUnreadable : public ::testing::TestWithParam<UnreadableCase>
{
protected:
    QTemporaryDir dir;
};

TEST_P(StatsUnreadable, StartsEmptyAndKeepsTheFile)
{
    const UnreadableCase &c = GetParam();
    const std::string path = dir.path().toStdString() + "/stats.db";
    const std::string place = c.place;
    if (place == "fifo")
        ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    else if (place == "zero")
        ASSERT_EQ(0, symlink("/dev/zero", path.c_str()));
    else {
        write_file(path, "1\n86400\n86400 1 2 0 0\n");
        ASSERT_EQ(0, truncate(path.c_str(), off_t(2) << 30));
    }
    struct stat before;
    ASSERT_EQ(0, lstat(path.c_str(), &before));

    TestBrevane b;
    {
        ClockedStats s(400 * kDay, &b);
        s.load(path);
        Stats::row_t sum;
        EXPECT_EQ(0, s.sum_between(&sum, 0, 0));
        s.reset(); // saves
    }
    struct stat after;
    ASSERT_EQ(0, lstat(path.c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_NE(std::string::npos, b.log_text.find("\tstatistics not read: " + path + ": " + c.why))
        << b.log_text;
    EXPECT_TRUE(b.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, StatsUnreadable, ::testing::ValuesIn(kUnreadableCases),
                         CaseName());

} // namespace
