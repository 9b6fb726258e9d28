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
#include <unistd.h>

#include "CaseName.h"
#include "FolderNames.h"
#include "ReadFile.h"
#include "TempDir.h"
#include "file_faults.h"
#include "file_rules.h"
#include "file_writer.h"
#include "stdio_file.h"

namespace fs = std::filesystem;

namespace
{

const char kOld[] = "old text\n";
const char kNew[] = "new text\n";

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

// From another file system the finished file is copied in and then removed.
int move_from_elsewhere_to_f(const std::string &dir)
{
    char made[] = "/dev/shm/file-faults-XXXXXX";
    const int fd = mkstemp(made);
    if (fd < 0)
        return errno;
    const bool put_all = write(fd, kNew, sizeof kNew - 1) == static_cast<ssize_t>(sizeof kNew - 1);
    close(fd);
    const int err = put_all ? move_file(made, dir + "/f") : EIO;
    unlink(made);
    return err;
}

// Writers that speak stdio: the stream's bytes are the file only on commit.
int write_f_through_stdio(const std::string &dir)
{
    StdioFileWriter out(dir + "/f");
    if (!out.get())
        return out.error();
    std::fputs(kNew, out.get());
    return out.commit();
}

// A new file of a name of its own: the name is told only when it is whole.
int create_unique_f(const std::string &dir)
{
    std::string name = dir + "/f.XXXXXX";
    if (const int err = create_file(name, {"new ", "text\n"}))
        return err;
    return rename(name.c_str(), (dir + "/f").c_str()) == 0 ? 0 : errno;
}

// A log's road: a new file, appended to through stdio.
int append_to_new_f(const std::string &dir)
{
    std::FILE *out = open_append(dir + "/f", "ab");
    if (!out)
        return errno;
    std::fputs(kNew, out);
    return std::fclose(out) == 0 ? 0 : errno;
}

// Through the user's own link to a folder of his, "in" beside "f": the
// written file is "f" there, and "f" here is a link to it.
void folder_linked(const std::string &d)
{
    fs::create_directory(d + "/real");
    put(d + "/real/f", kOld);
    fs::create_symlink("real", d + "/in");
    fs::create_symlink("real/f", d + "/f");
}

int write_through_folder_link(const std::string &dir)
{
    return write_file(dir + "/in/f", kNew);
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
    {"MoveAcrossFileSystems", [](const std::string &d) { put(d + "/f", kOld); },
     move_from_elsewhere_to_f, kOld},
    {"ThroughStdio", [](const std::string &d) { put(d + "/f", kOld); }, write_f_through_stdio,
     kOld},
    {"CreateUnique", [](const std::string &) {}, create_unique_f, nullptr},
    {"AppendToNew", [](const std::string &) {}, append_to_new_f, nullptr},
    {"ThroughAFolderLink", folder_linked, write_through_folder_link, kOld},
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
        const std::set<std::string> before = folder_names(dir.path());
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
        std::set<std::string> after = folder_names(dir.path());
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
