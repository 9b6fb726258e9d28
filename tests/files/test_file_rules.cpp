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

// What stands beside "f" before it is set aside with the tag ".bad".
struct AsideCase {
    const char *name;
    void (*make)(const std::string &dir);
    WhenAllTaken when_all_taken;
    int err;           // set_aside's answer
    const char *aside; // the name "f" then has; empty when it stays
};

// Every name of the series taken by a file of the house's own.
void series_full(const std::string &d)
{
    put(d + "/f.bad", "old\n");
    for (int i = 2; i <= kMaxSetAside; ++i)
        put(d + "/f.bad-" + std::to_string(i), "old\n");
}

const AsideCase kAsideCases[] = {
    {"NothingBeside", [](const std::string &) {}, WhenAllTaken::keep, 0, "f.bad"},
    {"FirstNameTaken", [](const std::string &d) { put(d + "/f.bad", "old\n"); }, WhenAllTaken::keep,
     0, "f.bad-2"},
    // Whatever stands at a name keeps it, a link to nothing too.
    {"FirstNamesNoFiles",
     [](const std::string &d) {
         fs::create_directory(d + "/f.bad");
         fs::create_symlink("nowhere", d + "/f.bad-2");
         mkfifo((d + "/f.bad-3").c_str(), 0600);
     },
     WhenAllTaken::replace_last, 0, "f.bad-4"},
    {"GapInTheSeries",
     [](const std::string &d) {
         put(d + "/f.bad", "old\n");
         put(d + "/f.bad-3", "old\n");
     },
     WhenAllTaken::keep, 0, "f.bad-2"},
    {"AllTakenKept", series_full, WhenAllTaken::keep, EEXIST, ""},
    {"AllTakenLastReplaced", series_full, WhenAllTaken::replace_last, 0, "f.bad-100"},
    {"AllTakenLastAFolder",
     [](const std::string &d) {
         series_full(d);
         fs::remove(d + "/f.bad-100");
         fs::create_directory(d + "/f.bad-100");
     },
     WhenAllTaken::replace_last, EISDIR, ""},
    {"AllTakenLastALink",
     [](const std::string &d) {
         series_full(d);
         fs::remove(d + "/f.bad-100");
         put(d + "/real", "other\n");
         fs::create_symlink("real", d + "/f.bad-100");
     },
     WhenAllTaken::replace_last, ELOOP, ""},
    // Only the house's own file is set aside.
    {"FileALink",
     [](const std::string &d) {
         fs::remove(d + "/f");
         put(d + "/real", kText);
         fs::create_symlink("real", d + "/f");
     },
     WhenAllTaken::keep, ELOOP, ""},
    {"FileAFolder",
     [](const std::string &d) {
         fs::remove(d + "/f");
         fs::create_directory(d + "/f");
     },
     WhenAllTaken::keep, EISDIR, ""},
    {"NoFile", [](const std::string &d) { fs::remove(d + "/f"); }, WhenAllTaken::keep, ENOENT, ""},
};

class SetAside : public ::testing::TestWithParam<AsideCase>
{
protected:
    TempDir dir;
};

TEST_P(SetAside, TakesTheFirstFreeNameAndReplacesOnlyAnOwnFile)
{
    const AsideCase &c = GetParam();
    file_f(dir.path());
    c.make(dir.path());
    std::map<std::string, std::string> expected = picture(dir.path());
    std::string aside = "unset";
    EXPECT_EQ(c.err, set_aside(dir.path() + "/f", ".bad", aside, c.when_all_taken))
        << std::strerror(c.err);
    if (*c.aside) {
        EXPECT_EQ(dir.path() + "/" + c.aside, aside);
        expected[c.aside] = expected["f"];
        expected.erase("f");
    } else {
        EXPECT_EQ("unset", aside);
    }
    EXPECT_EQ(expected, picture(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, SetAside, ::testing::ValuesIn(kAsideCases), CaseName());

// A file of another user in a user's folder is not the user's to remove or
// rename, even where the folder would let it go.
TEST(OwnFileAsAUser, AnotherUsersFileStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user: run as root";
    TempDir dir;
    if (const std::string why = nobody_cannot_pass_to(dir.path()); !why.empty())
        GTEST_SKIP() << why;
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
    if (const std::string why = nobody_cannot_pass_to(dir.path()); !why.empty())
        GTEST_SKIP() << why;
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

// Whose links are followed. "users" is nobody's folder, "roots" root's; a
// stranger is an account of neither. A link leads the house on only when it
// is the runner's or root's, or its owner owns what it leads to (or the
// folder a new file would be made in): else anyone could make root write
// root's files.
const uid_t kStranger = 4242;

enum class Runner { root, nobody };

struct LinkCase {
    const char *name;
    Runner runner;
    void (*make)(const std::string &dir); // makes users/f, a link
    int error;                            // of write_file, open_append and link_target
    const char *end;                      // the file, relative, that is written; null: none
};

uid_t nobody_uid()
{
    const passwd *pw = getpwnam("nobody");
    return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

void owned(const std::string &path, uid_t uid)
{
    ASSERT_EQ(0, lchown(path.c_str(), uid, static_cast<gid_t>(-1))) << path;
}

void link_of(const std::string &target, const std::string &path, uid_t uid)
{
    fs::create_symlink(target, path);
    owned(path, uid);
}

void file_of(const std::string &path, uid_t uid, mode_t mode)
{
    put(path, kText);
    ASSERT_EQ(0, chmod(path.c_str(), mode));
    owned(path, uid);
}

// Makes the folder `path` sticky and open to anyone's writing, as /tmp is.
void open_sticky(const std::string &path)
{
    ASSERT_EQ(0, chmod(path.c_str(), 01777));
}

// users/f, a link by `owner` to users/real, a file of nobody's.
void users_file_linked_by(const std::string &d, uid_t owner)
{
    file_of(d + "/users/real", nobody_uid(), 0600);
    link_of("real", d + "/users/f", owner);
}

const LinkCase kLinkCases[] = {
    {"AUsersLinkToRootsFile", Runner::root,
     [](const std::string &d) {
         file_of(d + "/roots/secret", 0, 0600);
         link_of("../roots/secret", d + "/users/f", nobody_uid());
     },
     EACCES, nullptr},
    {"AUsersLinkToNothingInRootsFolder", Runner::root,
     [](const std::string &d) { link_of("../roots/made", d + "/users/f", nobody_uid()); }, EACCES,
     nullptr},
    {"AUsersChainThroughRootsLinkToRootsFile", Runner::root,
     [](const std::string &d) {
         file_of(d + "/roots/secret", 0, 0600);
         link_of("../roots/secret", d + "/users/hop", 0);
         link_of("hop", d + "/users/f", nobody_uid());
     },
     EACCES, nullptr},
    {"AStrangersLinkToAUsersFile", Runner::root,
     [](const std::string &d) { users_file_linked_by(d, kStranger); }, EACCES, nullptr},
    {"AUsersLinkToHisOwnFile", Runner::root,
     [](const std::string &d) { users_file_linked_by(d, nobody_uid()); }, 0, "users/real"},
    {"AUsersLinkToNothingInHisFolder", Runner::root,
     [](const std::string &d) { link_of("made", d + "/users/f", nobody_uid()); }, 0, "users/made"},
    {"OwnLinkToAUsersFile", Runner::root, [](const std::string &d) { users_file_linked_by(d, 0); },
     0, "users/real"},
    {"OwnLinkAsAUser", Runner::nobody,
     [](const std::string &d) { users_file_linked_by(d, nobody_uid()); }, 0, "users/real"},
    {"RootsLinkToRootsOpenFileAsAUser", Runner::nobody,
     [](const std::string &d) {
         fs::create_directory(d + "/shared");
         ASSERT_EQ(0, chmod((d + "/shared").c_str(), 0777));
         file_of(d + "/shared/open", 0, 0666);
         link_of("../shared/open", d + "/users/f", 0);
     },
     0, "shared/open"},
    {"RootsLinkToMyFileAsAUser", Runner::nobody,
     [](const std::string &d) { users_file_linked_by(d, 0); }, 0, "users/real"},
    {"AStrangersLinkToMyFileAsAUser", Runner::nobody,
     [](const std::string &d) { users_file_linked_by(d, kStranger); }, EACCES, nullptr},
    {"AStrangersLinkToHisOwnFileInAnOpenStickyFolder", Runner::root,
     [](const std::string &d) {
         open_sticky(d + "/users");
         file_of(d + "/users/real", kStranger, 0600);
         link_of("real", d + "/users/f", kStranger);
     },
     EACCES, nullptr},
    {"TheFolderOwnersLinkInHisOpenStickyFolder", Runner::root,
     [](const std::string &d) {
         open_sticky(d + "/users");
         users_file_linked_by(d, nobody_uid());
     },
     0, "users/real"},
};

template <class Case> class LinkOwnerFixture : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs links of several accounts: run as root";
        if (const std::string why = this->GetParam().runner == Runner::nobody
                                        ? nobody_cannot_pass_to(dir.path())
                                        : std::string();
            !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
        fs::create_directory(dir.path() + "/users");
        fs::create_directory(dir.path() + "/roots");
        ASSERT_EQ(0, chmod((dir.path() + "/roots").c_str(), 0755));
        ASSERT_TRUE(give_to_nobody(dir.path() + "/users"));
    }
    TempDir dir;
};

using LinkOwner = LinkOwnerFixture<LinkCase>;

TEST_P(LinkOwner, OnlyTheRunnersOrTheEndOwnersLinkIsFollowed)
{
    const LinkCase &c = GetParam();
    c.make(dir.path());
    const std::string users = dir.path() + "/users", roots = dir.path() + "/roots";
    const auto users_before = picture(users), roots_before = picture(roots);
    const std::string f = users + "/f";
    const auto answers = [&f] {
        errno = 0;
        const int write = write_file(f, kText);
        errno = 0;
        std::FILE *out = open_append(f, "ab");
        const int append = out ? 0 : errno;
        if (out) {
            std::fputs("more\n", out);
            std::fclose(out);
        }
        errno = 0;
        const int target = link_target(f).empty() ? errno : 0;
        return std::to_string(write) + " " + std::to_string(append) + " " + std::to_string(target);
    };
    const std::string got = c.runner == Runner::root ? answers() : as_nobody(answers);
    const std::string e = std::to_string(c.error);
    EXPECT_EQ(e + " " + e + " " + e, got);
    EXPECT_TRUE(fs::is_symlink(f));
    if (!c.end) {
        EXPECT_EQ(users_before, picture(users));
        EXPECT_EQ(roots_before, picture(roots));
        return;
    }
    EXPECT_EQ(std::string(kText) + "more\n", read_file(dir.path() + "/" + c.end));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkOwner, ::testing::ValuesIn(kLinkCases), CaseName());

// The same rule for a link in place of a folder of the path: users/d is a
// link, and every way the house changes a file is tried beneath it.
struct FolderLinkCase {
    const char *name;
    Runner runner;
    void (*make)(const std::string &dir); // makes users/d and what it leads to
    int error;                            // of every change beneath users/d
    const char *end;                      // the folder, relative, that changes; null: none
};

// A folder of `uid`'s at `path` that holds "f" and "h", files of his.
void folder_of(const std::string &path, uid_t uid)
{
    fs::create_directory(path);
    ASSERT_EQ(0, chmod(path.c_str(), 0755));
    owned(path, uid);
    file_of(path + "/f", uid, 0600);
    file_of(path + "/h", uid, 0600);
}

void users_folder_linked_by(const std::string &d, uid_t owner)
{
    folder_of(d + "/users/real", nobody_uid());
    link_of("real", d + "/users/d", owner);
}

// How many descriptors the process holds: the walk's folders are all closed
// again, whatever the walk answered.
std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every way the house changes a file, beneath the folder `in` (ending in a
// slash) that holds "f" and "h": each one's error number, in one line.
std::string change_all_beneath(const std::string &in)
{
    const auto err = [](bool ok) { return " " + std::to_string(ok ? 0 : errno); };
    errno = 0;
    std::string out = std::to_string(write_file(in + "w", kText));
    std::FILE *f = open_append(in + "a", "ab");
    out += err(f);
    if (f)
        std::fclose(f);
    std::string fresh = in + "c.XXXXXX";
    out += " " + std::to_string(create_file(fresh, {kText}));
    out += err(make_folder(in + "m", 0755) == 0);
    out += " " + std::to_string(make_folders(in + "n/o"));
    out += " " + std::to_string(rename_file(in + "f", in + "g"));
    out += " " + std::to_string(remove_file(in + "h"));
    out += err(!link_target(in + "f").empty());
    return out;
}

// change_all_beneath's line when each change answers `error`.
std::string all_answer(int error)
{
    std::string expected = std::to_string(error);
    for (int i = 1; i < 8; ++i)
        expected += " " + std::to_string(error);
    return expected;
}

// What change_all_beneath leaves in the folder `end` where all went well.
void expect_all_changed(const std::string &end)
{
    EXPECT_EQ(kText, read_file(end + "/w"));
    EXPECT_TRUE(fs::is_regular_file(end + "/a"));
    EXPECT_TRUE(fs::is_directory(end + "/m"));
    EXPECT_TRUE(fs::is_directory(end + "/n/o"));
    EXPECT_TRUE(fs::is_regular_file(end + "/g"));
    EXPECT_FALSE(fs::exists(end + "/f"));
    EXPECT_FALSE(fs::exists(end + "/h"));
    int fresh = 0;
    for (const auto &e : fs::directory_iterator(end))
        fresh += e.path().filename().string().rfind("c.", 0) == 0;
    EXPECT_EQ(1, fresh);
}

const FolderLinkCase kFolderLinkCases[] = {
    {"AUsersLinkToRootsFolder", Runner::root,
     [](const std::string &d) {
         folder_of(d + "/roots/data", 0);
         link_of("../roots/data", d + "/users/d", nobody_uid());
     },
     EACCES, nullptr},
    {"AUsersAbsoluteLinkToRootsFolder", Runner::root,
     [](const std::string &d) {
         folder_of(d + "/roots/data", 0);
         link_of(d + "/roots/data", d + "/users/d", nobody_uid());
     },
     EACCES, nullptr},
    {"AUsersLinkToRootsFolderFurtherDown", Runner::root,
     [](const std::string &d) {
         folder_of(d + "/roots/data", 0);
         fs::create_directory(d + "/users/up");
         owned(d + "/users/up", nobody_uid());
         link_of("../../roots", d + "/users/up/to", nobody_uid());
         link_of("up/to/data", d + "/users/d", nobody_uid());
     },
     EACCES, nullptr},
    {"AUsersChainThroughRootsLinkToRootsFolder", Runner::root,
     [](const std::string &d) {
         folder_of(d + "/roots/data", 0);
         link_of("../roots/data", d + "/users/hop", 0);
         link_of("hop", d + "/users/d", nobody_uid());
     },
     EACCES, nullptr},
    {"AStrangersLinkToAUsersFolder", Runner::root,
     [](const std::string &d) { users_folder_linked_by(d, kStranger); }, EACCES, nullptr},
    {"AUsersLinkLoop", Runner::root,
     [](const std::string &d) {
         link_of("e", d + "/users/d", nobody_uid());
         link_of("d", d + "/users/e", nobody_uid());
     },
     ELOOP, nullptr},
    {"AUsersLinkToHisOwnFolder", Runner::root,
     [](const std::string &d) { users_folder_linked_by(d, nobody_uid()); }, 0, "users/real"},
    {"AUsersChainToHisOwnFolder", Runner::root,
     [](const std::string &d) {
         users_folder_linked_by(d, nobody_uid());
         fs::rename(d + "/users/d", d + "/users/hop");
         link_of("hop", d + "/users/d", nobody_uid());
     },
     0, "users/real"},
    {"OwnLinkToAUsersFolder", Runner::root,
     [](const std::string &d) { users_folder_linked_by(d, 0); }, 0, "users/real"},
    {"OwnLinkAsAUser", Runner::nobody,
     [](const std::string &d) { users_folder_linked_by(d, nobody_uid()); }, 0, "users/real"},
    {"RootsLinkToMyFolderAsAUser", Runner::nobody,
     [](const std::string &d) { users_folder_linked_by(d, 0); }, 0, "users/real"},
    {"AStrangersLinkToMyFolderAsAUser", Runner::nobody,
     [](const std::string &d) { users_folder_linked_by(d, kStranger); }, EACCES, nullptr},
    {"AStrangersLinkToHisOwnFolderInAnOpenStickyFolder", Runner::root,
     [](const std::string &d) {
         open_sticky(d + "/users");
         folder_of(d + "/users/real", kStranger);
         link_of("real", d + "/users/d", kStranger);
     },
     EACCES, nullptr},
    {"RootsLinkInAUsersOpenStickyFolderAsAUser", Runner::nobody,
     [](const std::string &d) {
         open_sticky(d + "/users");
         users_folder_linked_by(d, 0);
     },
     EACCES, nullptr},
    {"TheFolderOwnersLinkInHisOpenStickyFolder", Runner::root,
     [](const std::string &d) {
         open_sticky(d + "/users");
         users_folder_linked_by(d, nobody_uid());
     },
     0, "users/real"},
};

using FolderLinkOwner = LinkOwnerFixture<FolderLinkCase>;

TEST_P(FolderLinkOwner, OnlyTheRunnersOrTheEndOwnersLinkIsFollowed)
{
    const FolderLinkCase &c = GetParam();
    c.make(dir.path());
    const std::string users = dir.path() + "/users", roots = dir.path() + "/roots";
    const std::string data = roots + "/data";
    const bool has_data = fs::is_directory(fs::symlink_status(data));
    const auto users_before = picture(users), roots_before = picture(roots);
    const auto data_before = has_data ? picture(data) : picture(roots);
    const std::string in = users + "/d/";
    const auto answers = [&in] { return change_all_beneath(in); };
    const std::size_t descriptors = open_descriptors();
    const std::string got = c.runner == Runner::root ? answers() : as_nobody(answers);
    EXPECT_EQ(descriptors, open_descriptors());
    EXPECT_EQ(all_answer(c.error), got);
    if (!c.end) {
        EXPECT_EQ(users_before, picture(users));
        EXPECT_EQ(roots_before, picture(roots));
        EXPECT_EQ(data_before, has_data ? picture(data) : picture(roots));
        return;
    }
    expect_all_changed(dir.path() + "/" + c.end);
    EXPECT_TRUE(fs::is_symlink(users + "/d"));
}

INSTANTIATE_TEST_SUITE_P(Table, FolderLinkOwner, ::testing::ValuesIn(kFolderLinkCases), CaseName());

// The runner's own folder links, as any user: followed to their end (a mail
// folder moved to another disk); a loop, or a link to a file, refused.
struct OwnFolderLinkCase {
    const char *name;
    void (*make)(const std::string &dir); // makes d
    int error;
};

// "real", a folder that holds "f" and "h".
void real_folder(const std::string &d)
{
    fs::create_directory(d + "/real");
    put(d + "/real/f", kText);
    put(d + "/real/h", kText);
}

// "d", the last of `links` links in a chain that ends at "real": as many as
// the system follows in one path, or one more.
void chain_of_links(const std::string &d, int links)
{
    real_folder(d);
    std::string to = "real";
    for (int i = 1; i < links; ++i) {
        const std::string hop = "hop" + std::to_string(i);
        fs::create_symlink(to, d + "/" + hop);
        to = hop;
    }
    fs::create_symlink(to, d + "/d");
}

const OwnFolderLinkCase kOwnFolderLinkCases[] = {
    {"Relative",
     [](const std::string &d) {
         real_folder(d);
         fs::create_symlink("real", d + "/d");
     },
     0},
    {"Absolute",
     [](const std::string &d) {
         real_folder(d);
         fs::create_symlink(d + "/real", d + "/d");
     },
     0},
    {"Chain",
     [](const std::string &d) {
         real_folder(d);
         fs::create_symlink("real", d + "/hop");
         fs::create_symlink("hop", d + "/d");
     },
     0},
    {"ThroughTheParentOfALink",
     [](const std::string &d) {
         real_folder(d);
         fs::create_directory(d + "/up");
         fs::create_symlink("../real", d + "/up/to");
         fs::create_symlink("up/to/../real", d + "/d");
     },
     0},
    {"Loop",
     [](const std::string &d) {
         fs::create_symlink("e", d + "/d");
         fs::create_symlink("d", d + "/e");
     },
     ELOOP},
    {"ToItself", [](const std::string &d) { fs::create_symlink("d", d + "/d"); }, ELOOP},
    {"ToADevice", [](const std::string &d) { fs::create_symlink("/dev/null", d + "/d"); }, ENOTDIR},
    {"ToAFifo",
     [](const std::string &d) {
         ASSERT_EQ(0, mkfifo((d + "/fifo").c_str(), 0600));
         fs::create_symlink("fifo", d + "/d");
     },
     ENOTDIR},
    {"FortyLinks", [](const std::string &d) { chain_of_links(d, 40); }, 0},
    {"FortyOneLinks", [](const std::string &d) { chain_of_links(d, 41); }, ELOOP},
    {"ToAFile",
     [](const std::string &d) {
         put(d + "/file", kText);
         fs::create_symlink("file", d + "/d");
     },
     ENOTDIR},
};

class OwnFolderLink : public ::testing::TestWithParam<OwnFolderLinkCase>
{
protected:
    TempDir dir;
};

TEST_P(OwnFolderLink, IsFollowedToItsEnd)
{
    const OwnFolderLinkCase &c = GetParam();
    c.make(dir.path());
    const auto before = picture(dir.path());
    const std::size_t descriptors = open_descriptors();
    EXPECT_EQ(all_answer(c.error), change_all_beneath(dir.path() + "/d/"));
    EXPECT_EQ(descriptors, open_descriptors());
    if (c.error)
        EXPECT_EQ(before, picture(dir.path()));
    else
        expect_all_changed(dir.path() + "/real");
}

INSTANTIATE_TEST_SUITE_P(Table, OwnFolderLink, ::testing::ValuesIn(kOwnFolderLinkCases),
                         CaseName());

// Each way the house makes a file: as root in a user's folder, the new file
// is the user's, as the folder is; the user could not use it otherwise.
struct MakeCase {
    const char *name;
    std::string (*make)(const std::string &dir); // answers the new file's path, empty on failure
};

const MakeCase kMakeCases[] = {
    {"WholeWrite",
     [](const std::string &d) {
         return write_file(d + "/Brevane.ini", kText) == 0 ? d + "/Brevane.ini" : std::string();
     }},
    {"Append",
     [](const std::string &d) {
         std::FILE *f = open_append(d + "/Brevane.log", "a+b");
         if (!f)
             return std::string();
         std::fputs(kText, f);
         return std::fclose(f) == 0 ? d + "/Brevane.log" : std::string();
     }},
    {"FreshName",
     [](const std::string &d) {
         std::string name = d + "/message.XXXXXX";
         return create_file(name, {kText}) == 0 ? name : std::string();
     }},
    {"Move",
     [](const std::string &d) {
         const std::string tool = d + "/../tool-output"; // a tool's output outside the folder
         put(tool, kText);
         const int err = move_file(tool, d + "/spam.db");
         fs::remove(tool);
         return err == 0 ? d + "/spam.db" : std::string();
     }},
};

class NewFileOwner : public ::testing::TestWithParam<MakeCase>
{
protected:
    TempDir dir;
};

TEST_P(NewFileOwner, IsTheFoldersAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const std::string folder = dir.path() + "/profile";
    fs::create_directory(folder);
    ASSERT_TRUE(give_to_nobody(folder));
    const std::string made = GetParam().make(folder);
    ASSERT_NE("", made) << std::strerror(errno);
    EXPECT_EQ(owner_of(folder), owner_of(made));
    EXPECT_EQ(group_of(folder), group_of(made));
    struct stat st;
    ASSERT_EQ(0, stat(made.c_str(), &st));
    EXPECT_EQ(kPrivateMode, st.st_mode & 07777);
    EXPECT_EQ(kText, read_file(made));
}

// A user's file in the user's own folder is made as before: the user's.
TEST_P(NewFileOwner, IsTheMakersInHisOwnFolder)
{
    const std::string folder = dir.path() + "/own";
    fs::create_directory(folder);
    const std::string made = GetParam().make(folder);
    ASSERT_NE("", made) << std::strerror(errno);
    EXPECT_EQ(geteuid(), owner_of(made));
    EXPECT_EQ(kText, read_file(made));
}

INSTANTIATE_TEST_SUITE_P(Table, NewFileOwner, ::testing::ValuesIn(kMakeCases), CaseName());

} // namespace
