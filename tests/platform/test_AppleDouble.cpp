// AppleDouble sidecars: layout, damage, and files moving with their sidecars.
#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CaseName.h"
#include "TempDir.h"
#include "file_faults.h"

using namespace standin;

TEST(AppleDouble, SidecarPathIsDotUnderscoreName)
{
    EXPECT_EQ(sidecarPath("/a/b/Inbox"), "/a/b/._Inbox");
    EXPECT_EQ(sidecarPath("Inbox"), "._Inbox");
    EXPECT_EQ(sidecarPath("/a/dir/"), "/a/._dir");
}

TEST(AppleDouble, WrittenLayoutIsVersion2WithEntries9And2)
{
    TempDir t;
    std::string path = t.write("f", "");
    ASSERT_TRUE(setFinderInfo(path, fourcc("TEXT"), fourcc("CSOm")));
    ASSERT_TRUE(writeResourceFork(path, "RF"));
    std::string s = read_file(sidecarPath(path));
    ASSERT_GE(s.size(), 26u + 24 + 32 + 2);
    EXPECT_EQ(getBE32(s.data()), 0x00051607u);
    EXPECT_EQ(getBE32(s.data(), 4), 0x00020000u);
    EXPECT_EQ(getBE16(s.data(), 24), 2);
    EXPECT_EQ(getBE32(s.data(), 26), 9u);
    EXPECT_EQ(getBE32(s.data(), 34), 32u);
    EXPECT_EQ(s.substr(getBE32(s.data(), 30), 8), "TEXTCSOm");
    EXPECT_EQ(getBE32(s.data(), 38), 2u);
    EXPECT_EQ(s.substr(getBE32(s.data(), 42), getBE32(s.data(), 46)), "RF");
}

TEST(AppleDouble, DamagedSidecarsAreErrorsNotOverReads)
{
    TempDir t;
    std::string path = t.write("f", "");
    ASSERT_TRUE(setFinderInfo(path, 1, 2));
    ASSERT_TRUE(writeResourceFork(path, "resource fork"));
    const std::string good = read_file(sidecarPath(path));
    struct Case {
        const char *what;
        std::size_t offset; // big-endian word to replace
        std::uint32_t value;
    } cases[] = {
        {"magic", 0, 0x00051600},
        {"version", 4, 0x00010000},
        {"entry offset past the end", 30, 0xFFFFFFF0},
        {"entry length past the end", 46, 0x7FFFFFFF},
        {"offset plus length wraps", 42, 0xFFFFFFFF},
        {"short Finder information", 34, 4},
    };
    for (const Case &c : cases) {
        std::string bad = good;
        putBE32(&bad[c.offset], c.value);
        t.write("._f", bad);
        SidecarEntries e;
        Status s = readSidecar(path, &e);
        EXPECT_FALSE(s) << c.what;
        EXPECT_EQ(s.code(), -199) << c.what;
    }
    for (std::size_t cut = 1; cut < good.size(); ++cut) {
        t.write("._f", good.substr(0, cut));
        SidecarEntries e;
        EXPECT_FALSE(readSidecar(path, &e)) << "cut at " << cut;
    }
    std::string manyEntries = good.substr(0, 26);
    putBE16(&manyEntries[24], 0xFFFF);
    t.write("._f", manyEntries);
    SidecarEntries e;
    EXPECT_FALSE(readSidecar(path, &e));
}

// A sound sidecar whose open or read the system refuses is unread, not
// damaged: ioErr with the system's reason, whatever the error.
struct RefusedCase {
    const char *name;
    long nth; // the sidecar's open is the first operation, its read the second
    int error;
};
const RefusedCase kRefusedCases[] = {
    {"OpenRefused", 1, EACCES}, {"ReadRefused", 2, EIO}, {"ReadRefusedAsTooLarge", 2, EFBIG}};

class RefusedSidecar : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedSidecar, IsToldAsUnreadNotDamaged)
{
    const RefusedCase &c = GetParam();
    TempDir t;
    const std::string path = t.write("f", "");
    ASSERT_TRUE(setFinderInfo(path, 1, 2));
    SidecarEntries e;
    Status s;
    {
        file_faults::FailNth refused(c.nth, c.error);
        s = readSidecar(path, &e);
    }
    EXPECT_FALSE(s);
    EXPECT_EQ(s.code(), -36);
    EXPECT_NE(s.message().find(std::strerror(c.error)), std::string::npos) << s.message();
    EXPECT_TRUE(readSidecar(path, &e));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSidecar, ::testing::ValuesIn(kRefusedCases), CaseName());

// A sidecar past its bound (a sparse one takes no room) is refused for its
// size: unread with the reason, never damaged.
TEST(AppleDouble, SidecarPastItsBoundIsUnreadNotDamaged)
{
    TempDir t;
    const std::string path = t.write("f", "");
    ASSERT_TRUE(setFinderInfo(path, 1, 2));
    ASSERT_EQ(0, truncate(sidecarPath(path).c_str(), off_t(64) << 20 | 1));
    SidecarEntries e;
    const Status s = readSidecar(path, &e);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.code(), -36);
    EXPECT_EQ(EFBIG, errno);
    EXPECT_NE(s.message().find("it is 67108865 bytes, more than the 67108864 a resource file"),
              std::string::npos)
        << s.message();
}

TEST(AppleDouble, RenameAndRemoveTakeTheSidecar)
{
    TempDir t;
    std::string a = t.write("a", "A"), b = t.write("b", "B");
    ASSERT_TRUE(setFinderInfo(a, fourcc("TEXT"), 0));
    ASSERT_TRUE(setFinderInfo(b, fourcc("PrFi"), 0));
    ASSERT_TRUE(renameWithSidecar(a, b)); // replaces b and its sidecar
    SidecarEntries e;
    ASSERT_TRUE(readSidecar(b, &e));
    EXPECT_EQ(getBE32(e.finderInfo.data()), fourcc("TEXT"));
    struct stat st;
    EXPECT_NE(lstat(sidecarPath(a).c_str(), &st), 0);

    std::string c = t.write("c", "C"); // no sidecar: b's may not survive onto it
    ASSERT_TRUE(renameWithSidecar(c, b));
    EXPECT_NE(lstat(sidecarPath(b).c_str(), &st), 0);
    ASSERT_TRUE(setFinderInfo(b, 1, 1));
    ASSERT_TRUE(removeWithSidecar(b));
    EXPECT_NE(lstat(b.c_str(), &st), 0);
    EXPECT_NE(lstat(sidecarPath(b).c_str(), &st), 0);
    EXPECT_FALSE(renameWithSidecar(t / "missing", b));
}

// A sidecar that is a link stays one: the file it leads to gets the new
// entries, whole and with its mode; one that leads to a folder, a device or
// itself is refused and left as it is.
struct LinkedSidecarCase {
    const char *name;
    const char *target; // the link's target, relative to the folder
    bool written;
};

using table_case::operator<<;

class LinkedSidecar : public ::testing::TestWithParam<LinkedSidecarCase>
{
};

TEST_P(LinkedSidecar, StaysALink)
{
    const LinkedSidecarCase &c = GetParam();
    TempDir t;
    const std::string path = t.write("Eudora Filters.bak", "rules");
    mkdir((t / "folder").c_str(), 0700);
    // "real" holds a sidecar of its own already.
    const std::string other = t.write("other", "");
    ASSERT_TRUE(setFinderInfo(other, fourcc("PrFi"), 0));
    const std::string old = read_file(sidecarPath(other));
    const std::string real = t.write("real", old);
    chmod(real.c_str(), 0640);
    ASSERT_EQ(0, symlink(c.target, sidecarPath(path).c_str()));

    EXPECT_EQ(c.written, bool(setFinderInfo(path, fourcc("TEXT"), fourcc("CSOm"))));
    struct stat st;
    ASSERT_EQ(0, lstat(sidecarPath(path).c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, stat(real.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    SidecarEntries e;
    if (c.written) {
        ASSERT_TRUE(readSidecar(path, &e));
        EXPECT_EQ(getBE32(e.finderInfo.data()), fourcc("TEXT"));
    } else {
        EXPECT_EQ(old, read_file(real));
    }
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkedSidecar,
                         ::testing::Values(LinkedSidecarCase{"ToAFile", "real", true},
                                           LinkedSidecarCase{"ToAFolder", "folder", false},
                                           LinkedSidecarCase{"ToADevice", "/dev/null", false},
                                           LinkedSidecarCase{"ToItself", "._Eudora Filters.bak",
                                                             false}),
                         CaseName());

// A new sidecar is as open as its file, and no more: whoever may read a
// mailbox may read its table of contents, a private file's stays private.
TEST(AppleDouble, NewSidecarTakesItsFilesMode)
{
    for (const mode_t mode : {0600u, 0640u, 0644u, 0755u}) {
        TempDir t;
        const std::string path = t.write("Inbox", "");
        ASSERT_EQ(0, chmod(path.c_str(), mode));
        ASSERT_TRUE(setFinderInfo(path, fourcc("TEXT"), 0));
        struct stat st;
        ASSERT_EQ(0, stat(sidecarPath(path).c_str(), &st));
        EXPECT_EQ(mode & 0666u, st.st_mode & 07777) << std::oct << mode;
    }
}
