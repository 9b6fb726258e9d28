// The layer's seam fails each file operation of a write in turn, from the
// first to the last: every failure is told with its own reason, the old file
// stays whole, nothing is left beside it, and the next write works.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>

#include "CaseName.h"
#include "ReadFile.h"
#include "TempDir.h"
#include "file_faults.h"
#include "file_writer.h"

namespace fs = std::filesystem;

namespace
{

const char kOld[] = "old text\n";
const char kNew[] = "new text\n";

std::set<std::string> names(const std::string &dir)
{
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

void put(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct FaultRoad {
    const char *name;
    void (*make)(const std::string &dir); // what stands in the folder first
    int (*run)(const std::string &dir);   // the road: 0 or the error it answers
    const char *old_text;                 // what "f" holds after a failure; null: no "f"
};

int write_f(const std::string &dir)
{
    return write_file(dir + "/f", kNew);
}

int write_f_synced(const std::string &dir)
{
    return write_file(dir + "/f", kNew, FileWriter::kSync);
}

int write_f_in_pieces(const std::string &dir)
{
    FileWriter out(dir + "/f");
    for (const char *piece : {"new ", "text\n"})
        out.write(piece);
    return out.commit();
}

int move_made_to_f(const std::string &dir)
{
    put(dir + "/made", kNew);
    const int err = move_file(dir + "/made", dir + "/f");
    // The caller's own output stays where it is on a refusal; it is its to remove.
    fs::remove(dir + "/made");
    return err;
}

const FaultRoad kRoads[] = {
    {"NewFile", [](const std::string &) {}, write_f, nullptr},
    {"Replace", [](const std::string &d) { put(d + "/f", kOld); }, write_f, kOld},
    {"ReplaceSynced", [](const std::string &d) { put(d + "/f", kOld); }, write_f_synced, kOld},
    {"ReplaceInPieces", [](const std::string &d) { put(d + "/f", kOld); }, write_f_in_pieces, kOld},
    {"ThroughALink",
     [](const std::string &d) {
         put(d + "/real", kOld);
         fs::create_symlink("real", d + "/f");
     },
     write_f, kOld},
    {"MoveInPlace", [](const std::string &d) { put(d + "/f", kOld); }, move_made_to_f, kOld},
};

struct FaultCase {
    std::string name;
    FaultRoad road;
    int error;
};

std::vector<FaultCase> fault_cases()
{
    std::vector<FaultCase> out;
    for (const FaultRoad &road : kRoads)
        for (const auto &e : {std::make_pair("EIO", EIO), std::make_pair("ENOSPC", ENOSPC),
                              std::make_pair("EACCES", EACCES), std::make_pair("EFBIG", EFBIG)})
            out.push_back({std::string(road.name) + "_" + e.first, road, e.second});
    return out;
}

using table_case::operator<<;

class FileFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(FileFaults, EachOperationFailsWholeAndTold)
{
    const FaultCase &c = GetParam();
    long operations = 0;
    {
        TempDir dir;
        c.road.make(dir.path());
        file_faults::FailNth none(0, 0);
        ASSERT_EQ(0, c.road.run(dir.path()));
        operations = file_faults::count();
    }
    ASSERT_GT(operations, 0);
    for (long n = 1; n <= operations; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(operations));
        TempDir dir;
        c.road.make(dir.path());
        const std::set<std::string> before = names(dir.path());
        int err;
        {
            file_faults::FailNth fail(n, c.error);
            err = c.road.run(dir.path());
        }
        // The last operations only tidy up after the file has its name: a failure
        // there is no failure of the write.
        if (err == 0) {
            EXPECT_EQ(kNew, read_file(dir.path() + "/f"));
        } else {
            EXPECT_EQ(c.error, err) << std::strerror(err);
            if (c.road.old_text)
                EXPECT_EQ(c.road.old_text, read_file(dir.path() + "/f"));
            else
                EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() + "/f")));
        }
        std::set<std::string> after = names(dir.path());
        if (err == 0 && !c.road.old_text)
            after.erase("f");
        EXPECT_EQ(before, after) << "something was left behind";
        EXPECT_EQ(0, c.road.run(dir.path())) << "the next write";
        EXPECT_EQ(kNew, read_file(dir.path() + "/f"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaults, ::testing::ValuesIn(fault_cases()), CaseName());

TEST(FileFaults, CountsWithoutFailingWhenDisarmed)
{
    TempDir dir;
    file_faults::FailNth none(0, 0);
    EXPECT_EQ(0, write_file(dir.path() + "/f", kNew));
    EXPECT_GT(file_faults::count(), 0);
    EXPECT_EQ(kNew, read_file(dir.path() + "/f"));
}

} // namespace
