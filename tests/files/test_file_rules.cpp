// What the house may rename, remove or append to: only a regular file of that
// very name and of its own; links, folders, devices, FIFOs, loops and a user's
// look-alike names stay as they are. And a replaced file keeps its owner and
// group where the system lets the writer.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AsNobody.h"
#include "CaseName.h"
#include "ReadFile.h"
#include "TempDir.h"
#include "file_rules.h"
#include "file_writer.h"

namespace fs = std::filesystem;

namespace
{

const char kText[] = "text\n";

void put(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Every name in the folder with what it is: a file's text, a link's target.
std::map<std::string, std::string> picture(const std::string &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) {
        const fs::file_status st = e.symlink_status();
        const std::string name = e.path().filename().string();
        if (fs::is_symlink(st))
            out[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st))
            out[name] = "file " + read_file(e.path().string());
        else
            out[name] = "other";
    }
    return out;
}

// What stands at "f" (and "g", the other name of a rename).
struct OwnCase {
    const char *name;
    void (*make)(const std::string &dir);
    int own;    // own_file("f")
    int remove; // remove_file("f")
    int rename; // rename_file("f", "g")
};

void file_f(const std::string &d)
{
    put(d + "/f", kText);
}

const OwnCase kOwnCases[] = {
    {"RegularFile", file_f, 0, 0, 0},
    {"Nothing", [](const std::string &) {}, ENOENT, 0, ENOENT},
    {"LinkToAFile",
     [](const std::string &d) {
         put(d + "/real", kText);
         fs::create_symlink("real", d + "/f");
     },
     ELOOP, ELOOP, ELOOP},
    {"LinkToAFolder",
     [](const std::string &d) {
         fs::create_directory(d + "/folder");
         fs::create_directory_symlink("folder", d + "/f");
     },
     ELOOP, ELOOP, ELOOP},
    {"LinkToADevice", [](const std::string &d) { fs::create_symlink("/dev/null", d + "/f"); },
     ELOOP, ELOOP, ELOOP},
    {"LinkLoop", [](const std::string &d) { fs::create_symlink("f", d + "/f"); }, ELOOP, ELOOP,
     ELOOP},
    {"EmptyFolder", [](const std::string &d) { fs::create_directory(d + "/f"); }, EISDIR, EISDIR,
     EISDIR},
    {"Fifo", [](const std::string &d) { mkfifo((d + "/f").c_str(), 0600); }, EINVAL, EINVAL,
     EINVAL},
    // The other name of a rename holds no file of the house's own: it stays.
    {"RenameOntoALink",
     [](const std::string &d) {
         file_f(d);
         put(d + "/real", "other\n");
         fs::create_symlink("real", d + "/g");
     },
     0, 0, ELOOP},
    {"RenameOntoAFolder",
     [](const std::string &d) {
         file_f(d);
         fs::create_directory(d + "/g");
     },
     0, 0, EISDIR},
    {"RenameOntoAnOwnFile",
     [](const std::string &d) {
         file_f(d);
         put(d + "/g", "old\n");
     },
     0, 0, 0},
    // Names like the file's are the user's: only "f" itself is touched.
    {"LookAlikeNames",
     [](const std::string &d) {
         file_f(d);
         for (const char *name : {"f ", "F", "f.old", ".f", "f.XXXXXX"})
             put(d + "/" + name, name);
     },
     0, 0, 0},
};

using table_case::operator<<;

class OwnFile : public ::testing::TestWithParam<OwnCase>
{
protected:
    TempDir dir;
};

TEST_P(OwnFile, OnlyARegularFileOfItsOwnNameChanges)
{
    const OwnCase &c = GetParam();
    const std::string f = dir.path() + "/f", g = dir.path() + "/g";
    c.make(dir.path());
    std::map<std::string, std::string> before = picture(dir.path());
    EXPECT_EQ(c.own, own_file(f)) << std::strerror(own_file(f));

    EXPECT_EQ(c.remove, remove_file(f));
    std::map<std::string, std::string> expected = before;
    if (c.remove == 0)
        expected.erase("f");
    EXPECT_EQ(expected, picture(dir.path()));

    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    c.make(dir.path());
    EXPECT_EQ(c.rename, rename_file(f, g));
    expected = before;
    if (c.rename == 0) {
        expected["g"] = expected["f"];
        expected.erase("f");
    }
    EXPECT_EQ(expected, picture(dir.path()));
    struct stat st;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, OwnFile, ::testing::ValuesIn(kOwnCases), CaseName());

// A file of another user in a user's folder is not the user's to remove or
// rename, even where the folder would let it go.
TEST(OwnFileAsAUser, AnotherUsersFileStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user: run as root";
    TempDir dir;
    put(dir.path() + "/mine", kText);
    ASSERT_TRUE(give_to_nobody(dir.path()));
    put(dir.path() + "/roots", kText); // root's, in nobody's folder
    const std::string answers = as_nobody([&dir] {
        return std::to_string(remove_file(dir.path() + "/roots")) + " " +
               std::to_string(rename_file(dir.path() + "/roots", dir.path() + "/moved")) + " " +
               std::to_string(rename_file(dir.path() + "/mine", dir.path() + "/moved"));
    });
    EXPECT_EQ(std::to_string(EPERM) + " " + std::to_string(EPERM) + " 0", answers);
    EXPECT_TRUE(fs::exists(dir.path() + "/roots"));
    EXPECT_TRUE(fs::exists(dir.path() + "/moved"));
}

// The log is appended to by the same rules: a link leads to its regular file,
// anything else is refused without waiting on it.
struct AppendCase {
    const char *name;
    void (*make)(const std::string &dir);
    int error;
    const char *written; // the file that gets the line; null: none
};

const AppendCase kAppendCases[] = {
    {"NewFile", [](const std::string &) {}, 0, "f"},
    {"LinkToAFile",
     [](const std::string &d) {
         put(d + "/real", "");
         fs::create_symlink("real", d + "/f");
     },
     0, "real"},
    {"Folder", [](const std::string &d) { fs::create_directory(d + "/f"); }, EISDIR, nullptr},
    {"LinkToADevice", [](const std::string &d) { fs::create_symlink("/dev/zero", d + "/f"); },
     EINVAL, nullptr},
    {"Fifo", [](const std::string &d) { mkfifo((d + "/f").c_str(), 0600); }, EINVAL, nullptr},
    {"LinkLoop", [](const std::string &d) { fs::create_symlink("f", d + "/f"); }, ELOOP, nullptr},
};

class AppendFile : public ::testing::TestWithParam<AppendCase>
{
protected:
    TempDir dir;
};

TEST_P(AppendFile, OpensOnlyARegularFile)
{
    const AppendCase &c = GetParam();
    c.make(dir.path());
    errno = 0;
    std::FILE *f = open_append(dir.path() + "/f", "a+b");
    if (!c.written) {
        EXPECT_EQ(nullptr, f);
        // A FIFO without a reader answers ENXIO to a writer that does not wait.
        EXPECT_TRUE(errno == c.error || (c.error == EINVAL && errno == ENXIO))
            << std::strerror(errno);
        if (f)
            std::fclose(f);
        return;
    }
    ASSERT_NE(nullptr, f) << std::strerror(errno);
    std::fputs(kText, f);
    EXPECT_EQ(0, std::fclose(f));
    EXPECT_EQ(kText, read_file(dir.path() + "/" + c.written));
}

INSTANTIATE_TEST_SUITE_P(Table, AppendFile, ::testing::ValuesIn(kAppendCases), CaseName());

uid_t owner_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

gid_t group_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// Root writing a user's profile leaves the files the user's, as an editor
// does; the user could not read them otherwise.
TEST(ReplacedFile, KeepsItsOwnerAndGroupAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string path = dir.path() + "/Brevane.ini";
    put(path, "old\n");
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(give_to_nobody(dir.path()));
    const uid_t owner = owner_of(path);
    const gid_t group = group_of(path);
    ASSERT_NE(0u, owner);

    FileWriter out(path);
    out.write(std::string("new\n"));
    EXPECT_EQ(0, out.commit());
    EXPECT_EQ("", out.owner_lost());
    EXPECT_EQ(owner, owner_of(path));
    EXPECT_EQ(group, group_of(path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ("new\n", read_file(path));
}

// A user replacing another's file in a shared folder keeps the group it is a
// member of; the owner cannot be kept, and the writer says so.
TEST(ReplacedFile, KeepsTheGroupAndTellsOfTheOwnerAsAUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user: run as root";
    TempDir dir;
    ASSERT_TRUE(give_to_nobody(dir.path()));
    const passwd *pw = getpwnam("nobody");
    ASSERT_NE(nullptr, pw);
    const std::string path = dir.path() + "/shared";
    put(path, "old\n");
    ASSERT_EQ(0, chown(path.c_str(), 0, pw->pw_gid)); // root's, in nobody's group
    ASSERT_EQ(0, chmod(path.c_str(), 0660));
    const std::string answer = as_nobody([&path] {
        FileWriter out(path);
        out.write(std::string("new\n"));
        const int err = out.commit();
        return std::to_string(err) + ": " + out.owner_lost();
    });
    EXPECT_EQ("0: its owner root could not be kept (Operation not permitted): it now belongs to "
              "nobody:" +
                  std::string(getgrgid(pw->pw_gid)->gr_name),
              answer);
    EXPECT_EQ(pw->pw_uid, owner_of(path));
    EXPECT_EQ(pw->pw_gid, group_of(path));
    EXPECT_EQ("new\n", read_file(path));
}

} // namespace
