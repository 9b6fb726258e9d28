// The one writer of whole files: what stands at the path decides what is
// written, the old file stays whole whenever the write is refused, and the
// system's reason comes back.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "AsNobody.h"
#include "CaseName.h"
#include "FileSizeLimit.h"
#include "FolderNames.h"
#include "ReadFile.h"
#include "TempDir.h"
#include "file_rules.h"
#include "file_writer.h"

namespace fs = std::filesystem;

namespace
{

const char kOld[] = "old text\n";
const char kNew[] = "new text, longer than the old\n";

void put(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What stands at "f" before the write, and what the write must then do.
struct PlaceCase {
    const char *name;
    void (*make)(const std::string &dir); // makes "f" (and what it leads to)
    int error;                            // the writer's answer
    const char *written;                  // the file, relative, that holds kNew; null: none
    mode_t mode;                          // the mode it then has
};

const PlaceCase kPlaceCases[] = {
    {"NewFile", [](const std::string &) {}, 0, "f", 0600},
    {"ExistingFileKeepsItsMode", [](const std::string &d) { put(d + "/f", kOld, 0640); }, 0, "f",
     0640},
    {"LinkToAFileElsewhere",
     [](const std::string &d) {
         fs::create_directory(d + "/elsewhere");
         put(d + "/elsewhere/real", kOld, 0604);
         fs::create_symlink("elsewhere/real", d + "/f");
     },
     0, "elsewhere/real", 0604},
    {"LinkToNothingYet", [](const std::string &d) { fs::create_symlink("made", d + "/f"); }, 0,
     "made", 0600},
    {"ChainOfLinks",
     [](const std::string &d) {
         put(d + "/real", kOld, 0640);
         fs::create_symlink("real", d + "/hop");
         fs::create_symlink(d + "/hop", d + "/f");
     },
     0, "real", 0640},
    {"LinkLoop", [](const std::string &d) { fs::create_symlink("f", d + "/f"); }, ELOOP, nullptr,
     0},
    {"LinksThroughFoldersToAFolder",
     [](const std::string &d) {
         fs::create_directory(d + "/loop");
         fs::create_directory_symlink("..", d + "/loop/up");
         fs::create_symlink("loop/up/loop/up/loop", d + "/f");
     },
     EISDIR, nullptr, 0},
    {"LinkWithATrailingSlashToAFile",
     [](const std::string &d) {
         put(d + "/real", kOld, 0600);
         fs::create_symlink("real/", d + "/f");
     },
     ENOTDIR, nullptr, 0},
    {"LinkWithATrailingSlashToNothing",
     [](const std::string &d) { fs::create_symlink("made/", d + "/f"); }, ENOENT, nullptr, 0},
    {"Folder", [](const std::string &d) { fs::create_directory(d + "/f"); }, EISDIR, nullptr, 0},
    {"LinkToADevice", [](const std::string &d) { fs::create_symlink("/dev/null", d + "/f"); },
     EINVAL, nullptr, 0},
    {"Fifo", [](const std::string &d) { mkfifo((d + "/f").c_str(), 0600); }, EINVAL, nullptr, 0},
    {"ReadOnlyFile", [](const std::string &d) { put(d + "/f", kOld, 0444); }, EACCES, nullptr, 0},
    // Names like the writer's own temporaries are the user's: never touched.
    {"LookAlikeNames",
     [](const std::string &d) {
         put(d + "/f", kOld, 0600);
         put(d + "/f.XXXXXX", kOld);
         put(d + "/f.aB3dE9", kOld);
         put(d + "/f ", kOld);
     },
     0, "f", 0600},
};

class FileWriterPlace : public ::testing::TestWithParam<PlaceCase>
{
protected:
    TempDir dir;
};

TEST_P(FileWriterPlace, WritesOnlyAnOwnRegularFile)
{
    const PlaceCase &c = GetParam();
    c.make(dir.path());
    std::set<std::string> before = folder_names(dir.path());
    std::map<std::string, std::string> texts;
    for (const std::string &n : before)
        if (fs::is_regular_file(fs::symlink_status(dir.path() + "/" + n)))
            texts[n] = read_file(dir.path() + "/" + n);

    errno = 0;
    EXPECT_EQ(c.error, write_file(dir.path() + "/f", kNew)) << std::strerror(errno);
    if (c.written) {
        before.insert(c.written);
        texts[c.written] = kNew;
        EXPECT_EQ(c.mode, mode_of(dir.path() + "/" + c.written));
    } else {
        EXPECT_EQ(c.error, errno);
    }
    EXPECT_EQ(before, folder_names(dir.path()));
    for (const auto &t : texts)
        EXPECT_EQ(t.second, read_file(dir.path() + "/" + t.first)) << t.first;
    if (fs::exists(fs::symlink_status(dir.path() + "/f")) && c.written &&
        std::string(c.written) != "f") {
        EXPECT_TRUE(fs::is_symlink(dir.path() + "/f")) << "the link was replaced";
    }
    struct stat st;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, FileWriterPlace, ::testing::ValuesIn(kPlaceCases), CaseName());

// The forms a path may take, as the system reads them: what is written, or
// why nothing is, and what removing the same path answers.
struct PathFormCase {
    const char *name;
    void (*make)(const std::string &dir); // makes what stands there first
    const char *path;                     // relative to the folder
    int error;                            // of the write and of the removal
    const char *written;                  // the file, relative, that holds kNew; null: none
};

const PathFormCase kPathFormCases[] = {
    {"DoubledSlashes", [](const std::string &d) { fs::create_directory(d + "/a"); }, "a//f", 0,
     "a/f"},
    {"DotAndDotDot", [](const std::string &d) { fs::create_directory(d + "/a"); }, "./a/../f", 0,
     "f"},
    {"TrailingSlashOnAFile", [](const std::string &d) { put(d + "/f", kOld); }, "f/", ENOTDIR,
     nullptr},
    {"TrailingSlashOnALinkToAFile",
     [](const std::string &d) {
         put(d + "/real", kOld);
         fs::create_symlink("real", d + "/f");
     },
     "f/", ENOTDIR, nullptr},
    {"TrailingSlashOnNothing", [](const std::string &) {}, "f/", ENOENT, nullptr},
    {"TrailingSlashOnAFolder", [](const std::string &d) { fs::create_directory(d + "/f"); }, "f/",
     EISDIR, nullptr},
};

class FileWriterPathForm : public ::testing::TestWithParam<PathFormCase>
{
protected:
    TempDir dir;
};

TEST_P(FileWriterPathForm, IsReadAsTheSystemReadsIt)
{
    const PathFormCase &c = GetParam();
    c.make(dir.path());
    std::set<std::string> before = folder_names(dir.path());
    const std::string path = dir.path() + "/" + c.path;
    EXPECT_EQ(c.error, write_file(path, kNew));
    if (c.written) {
        before.insert(c.written);
        EXPECT_EQ(kNew, read_file(dir.path() + "/" + c.written));
    }
    EXPECT_EQ(before, folder_names(dir.path()));
    if (c.error == ENOENT)
        return; // nothing to remove, which removing answers with 0
    EXPECT_EQ(c.error, remove_file(path));
    if (c.written)
        before.erase(c.written);
    EXPECT_EQ(before, folder_names(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, FileWriterPathForm, ::testing::ValuesIn(kPathFormCases),
                         CaseName());

// A NUL ends a name for the system: a path that holds one leads nowhere,
// neither to its first part nor past it.
TEST(FileWriter, APathWithANulIsRefusedAndMakesNothing)
{
    TempDir dir;
    fs::create_directories(dir.path() + "/in/sub");
    const std::string nul(1, '\0');
    const std::string up = dir.path() + "/in/sub" + nul + "/../../";
    const std::set<std::string> before = folder_names(dir.path());
    EXPECT_EQ(EINVAL, write_file(up + "f", kNew));
    EXPECT_EQ(EINVAL, write_file(dir.path() + "/in/f" + nul, kNew));
    EXPECT_EQ(EINVAL, make_folders(up + "made"));
    EXPECT_EQ(EINVAL, remove_file(up + "in/sub"));
    EXPECT_EQ(before, folder_names(dir.path()));
}

TEST(FileWriter, MissingFolderIsToldAndMadeNowhere)
{
    TempDir dir;
    EXPECT_EQ(ENOENT, write_file(dir.path() + "/none/f", kNew));
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

// A file-size limit stops the write part way, as a full disk or a quota does:
// the old file stays whole and nothing is left beside it.
TEST(FileWriter, WriteCutShortKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.path() + "/f";
    const std::string old_text(6000, 'o');
    put(path, old_text);
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(EFBIG, write_file(path, std::string(6000, 'n')));
    }
    EXPECT_EQ(old_text, read_file(path));
    EXPECT_EQ(std::set<std::string>{"f"}, folder_names(dir.path()));
}

// A writer that goes before its commit (an exception on the caller's road)
// names nothing.
TEST(FileWriter, UncommittedWriteLeavesNothing)
{
    TempDir dir;
    const std::string path = dir.path() + "/f";
    {
        FileWriter out(path);
        EXPECT_TRUE(out.write(kNew));
    }
    EXPECT_TRUE(folder_names(dir.path()).empty());
    put(path, kOld);
    {
        FileWriter out(path, FileWriter::kSync);
        EXPECT_TRUE(out.write(kNew));
        EXPECT_EQ(path, out.target());
    }
    EXPECT_EQ(kOld, read_file(path));
    EXPECT_EQ(std::set<std::string>{"f"}, folder_names(dir.path()));
}

// As a user the system holds to permissions: a folder the user made read-only,
// and a file in it that the user may not write.
TEST(FileWriter, RefusedPermissionKeepsEverything)
{
    TempDir dir;
    put(dir.path() + "/f", kOld, 0600);
    put(dir.path() + "/g", kOld, 0400);
    if (const std::string why = nobody_cannot_pass_to(dir.path()); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(give_to_nobody(dir.path()));
    const std::string answers = as_nobody([&dir] {
        chmod(dir.path().c_str(), 0555);
        const int folder = write_file(dir.path() + "/f", kNew);
        const int created = write_file(dir.path() + "/new", kNew);
        chmod(dir.path().c_str(), 0700);
        const int file = write_file(dir.path() + "/g", kNew);
        return std::to_string(folder) + " " + std::to_string(created) + " " + std::to_string(file);
    });
    EXPECT_EQ(std::to_string(EACCES) + " " + std::to_string(EACCES) + " " + std::to_string(EACCES),
              answers);
    EXPECT_EQ(kOld, read_file(dir.path() + "/f"));
    EXPECT_EQ(kOld, read_file(dir.path() + "/g"));
    EXPECT_EQ((std::set<std::string>{"f", "g"}), folder_names(dir.path()));
}

// A finished file (a tool's output) takes the place by the same rules: through
// a link, with the old file's mode; it stays where it is when refused, and a
// link in its own place is never moved.
TEST(FileWriter, FinishedFileMovesByTheSameRules)
{
    TempDir dir;
    put(dir.path() + "/real", kOld, 0640);
    fs::create_symlink("real", dir.path() + "/db");
    put(dir.path() + "/made", kNew, 0600);
    EXPECT_EQ(0, move_file(dir.path() + "/made", dir.path() + "/db"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/db"));
    EXPECT_EQ(kNew, read_file(dir.path() + "/real"));
    EXPECT_EQ(0640u, mode_of(dir.path() + "/real"));
    EXPECT_EQ((std::set<std::string>{"db", "real"}), folder_names(dir.path()));

    fs::create_directory(dir.path() + "/folder");
    put(dir.path() + "/made", kNew, 0600);
    EXPECT_EQ(EISDIR, move_file(dir.path() + "/made", dir.path() + "/folder"));
    EXPECT_EQ(kNew, read_file(dir.path() + "/made"));
    fs::create_symlink("made", dir.path() + "/made-link");
    EXPECT_EQ(EINVAL, move_file(dir.path() + "/made-link", dir.path() + "/db"));
    EXPECT_EQ(kNew, read_file(dir.path() + "/real"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/made-link"));
}

TEST(FileWriter, RefusalIsToldBeforeWriting)
{
    TempDir dir;
    put(dir.path() + "/ro", kOld, 0444);
    fs::create_directory(dir.path() + "/dir");
    EXPECT_EQ(EACCES, write_refusal(dir.path() + "/ro"));
    EXPECT_EQ(EISDIR, write_refusal(dir.path() + "/dir"));
    EXPECT_EQ(0, write_refusal(dir.path() + "/none"));
    EXPECT_EQ(kOld, read_file(dir.path() + "/ro"));
}

} // namespace
