/*
 * Tests for the string and file helpers. The helpers covered are ASCII-only case folding, the
 * search, compare and format routines, copying a file with an optional header, opening private
 * files for appending, following symbolic links, and length-prefixed P strings. The FileHelpers
 * fixture gives each file test a fresh folder under /tmp and removes the whole tree afterwards, so
 * tests may leave files and links behind. Byte folding runs as a parameterised table, and each
 * instance is named from the row's name through CaseName.
 */
#include "CaseName.h"
#include "FileSizeLimit.h"
#include "ReadFile.h"
#include "file_reader.h"
#include "file_rules.h"
#include "strhelp.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

namespace
{

class FileHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; an
        // ASSERT failure here stops the test before any body runs.
        char tmpl[] = "/tmp/strhelp-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const char *name, const std::string &bytes)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned; binary mode keeps NUL and CR bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir;
};

// ASCII letters fold; their neighbours and every byte above 0x7F stay.
struct CaseFold {
    const char *name;
    // The byte passed in; lower and upper are what ascii_lower and ascii_upper must return for it.
    char c;
    char lower;
    char upper;
};
using table_case::operator<<;

// Rows sit on each side of 'A'-'Z' and 'a'-'z' ('@', '[', '`', '{'), and bytes above 0x7F show
// nothing outside ASCII folds.
const CaseFold kCaseFolds[] = {
    {"Nul", '\0', '\0', '\0'},
    {"Digit", '7', '7', '7'},
    {"BeforeCapitalA", '@', '@', '@'},
    {"CapitalA", 'A', 'a', 'A'},
    {"CapitalM", 'M', 'm', 'M'},
    {"CapitalZ", 'Z', 'z', 'Z'},
    {"AfterCapitalZ", '[', '[', '['},
    {"BeforeSmallA", '`', '`', '`'},
    {"SmallA", 'a', 'a', 'A'},
    {"SmallM", 'm', 'm', 'M'},
    {"SmallZ", 'z', 'z', 'Z'},
    {"AfterSmallZ", '{', '{', '{'},
    {"Delete", '\x7F', '\x7F', '\x7F'},
    {"Latin1CapitalAGrave", '\xC0', '\xC0', '\xC0'},
    {"Latin1SmallAGrave", '\xE0', '\xE0', '\xE0'},
    {"Latin1SmallYDiaeresis", '\xFF', '\xFF', '\xFF'},
};

class AsciiCase : public ::testing::TestWithParam<CaseFold>
{
};

TEST_P(AsciiCase, FoldsAsciiLettersOnly)
{
    const CaseFold &c = GetParam();
    EXPECT_EQ(c.lower, ascii_lower(c.c));
    EXPECT_EQ(c.upper, ascii_upper(c.c));
}

INSTANTIATE_TEST_SUITE_P(Bytes, AsciiCase, ::testing::ValuesIn(kCaseFolds), CaseName());

TEST(StrHelp, StrprintfDoesNotCutLongText)
{
    // 9000 bytes checks that the result grows to fit rather than stopping at a fixed buffer size.
    const std::string path(9000, 'p');
    EXPECT_EQ(path + "/x", strprintf("%s/%s", path.c_str(), "x"));
    EXPECT_EQ("", strprintf("%s", ""));
}

TEST(StrHelp, Strlento)
{
    // The count stops at the stop byte or the limit, whichever comes first: "abc\ndef" gives 3
    // with limit 40 and 2 with limit 2; with no stop byte the whole length, 3, comes back.
    EXPECT_EQ(3, strlento("abc\ndef", 40, '\n'));
    EXPECT_EQ(2, strlento("abc\ndef", 2, '\n'));
    EXPECT_EQ(3, strlento("abc", 40, '\n'));
}

TEST(StrHelp, Stristr)
{
    const char text[] = "To: a\r\nfrom: b\r\n";
    // "To: a" is five bytes, so the CRLF before "from:" starts at text + 5; an empty needle
    // matches at the start, and an empty haystack matches nothing.
    EXPECT_EQ(text + 5, stristr(text, "\r\nFROM:"));
    EXPECT_EQ(nullptr, stristr(text, "\r\nSubject:"));
    EXPECT_EQ(text, stristr(text, ""));
    EXPECT_EQ(nullptr, stristr("", "a"));
    // Only ASCII letters fold: 0xC9 and 0xE9 stay different.
    EXPECT_EQ(nullptr, stristr("caf\xc9", "\xe9"));
}

TEST(StrHelp, CaseInsensitiveCompare)
{
    // The expected results are exactly -1, 0 or 1, and each pair is checked both ways round and
    // through the unsigned char overload.
    struct {
        const char *a, *b;
        int cmp;
    } cases[] = {
        {"Content-Type", "content-type", 0},
        {"abc", "abd", -1},
        {"b", "A", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"\xc0", "\xe0", -1},
        {"[", "a", -1}, // '[' sorts before letters folded to lower case
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.cmp, stricmp(c.a, c.b)) << c.a << " " << c.b;
        EXPECT_EQ(-c.cmp, stricmp(c.b, c.a)) << c.a << " " << c.b;
        EXPECT_EQ(c.cmp, stricmp(reinterpret_cast<const unsigned char *>(c.a), c.b));
    }
    // A limit of 8 covers only "Subject:", so the pair is equal; 10 reaches 'x' against 'a',
    // giving 1; a limit past both ends stops at the terminators.
    EXPECT_EQ(0, strnicmp("Subject: x", "SUBJECT: y", 8));
    EXPECT_EQ(1, strnicmp("Subject: x", "SUBJECT: a", 10));
    EXPECT_EQ(0, strnicmp("ab", "ab", 10));
}

TEST_F(FileHelpers, HeaderForms)
{
    // NUL and CRLF in the source show that the body is copied byte for byte after the header.
    const std::string src = write("src", std::string("a\0b\r\n", 5));
    struct {
        const char *header;
        std::string expected_head;
    } cases[] = {
        {nullptr, ""},
        {"From: x\r\n", "From: x\r\n--- " + src + " ---\r\n"},
        {"From: x", "From: x\r\n--- " + src + " ---\r\n"},
        {"", "\r\n--- " + src + " ---\r\n"},
    };
    for (const auto &c : cases) {
        // The destination name gets the suffix appended; each pass rewrites the same file, and the
        // whole contents are compared each time.
        copy_file(src.c_str(), (dir + "/dst").c_str(), "-eud.txt", c.header, read_bounds::message);
        EXPECT_EQ(c.expected_head + std::string("a\0b\r\n", 5), read_file(dir + "/dst-eud.txt"));
    }
}

// Files of the plug-in's own hold mail, subjects or settings: a new one is the
// owner's alone; an existing one keeps its mode and is truncated or appended to.
TEST_F(FileHelpers, PrivateFilesAreCreatedForTheOwnerOnly)
{
    struct Row {
        const char *mode;
        bool exists;
        const char *after; // contents after writing "new"
        mode_t perm;
    };
    const Row rows[] = {
        {"ab", false, "new", 0600},
        {"a+b", false, "new", 0600},
        {"ab", true, "oldnew", 0644},
        {"a+b", true, "oldnew", 0644},
    };
    // With umask 022 a plain create would give 0644, so the expected 0600 for new files shows the
    // mode is chosen by open_append itself.
    const mode_t old_mask = umask(022);
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.mode) + (r.exists ? " existing" : " new"));
        const std::string path = dir + "/private";
        std::remove(path.c_str());
        if (r.exists) {
            write("private", "old");
            // The chmod sets the existing file's mode regardless of the umask, so the row can
            // check that it is kept.
            ASSERT_EQ(0, chmod(path.c_str(), 0644));
        }
        FILE *f = open_append(path, r.mode);
        ASSERT_NE(nullptr, f);
        fputs("new", f);
        EXPECT_EQ(0, fclose(f));
        EXPECT_EQ(r.after, read_file(path));
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(r.perm, st.st_mode & 07777);
    }
    // errno is cleared first so that a stale EINVAL cannot satisfy the check; read-only and
    // truncating modes are both refused.
    errno = 0;
    EXPECT_EQ(nullptr, open_append(dir + "/x", "r"));
    EXPECT_EQ(EINVAL, errno);
    errno = 0;
    EXPECT_EQ(nullptr, open_append(dir + "/x", "wb")); // whole files: FileWriter
    EXPECT_EQ(EINVAL, errno);

    // A debug copy is private too.
    const std::string src = write("src", "mail");
    ASSERT_EQ(0, chmod(src.c_str(), 0644));
    copy_file(src.c_str(), (dir + "/000").c_str(), "-eud.txt", nullptr, read_bounds::message);
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/000-eud.txt").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    umask(old_mask);
}

TEST_F(FileHelpers, Errors)
{
    const std::string src = write("src", "x");
    try {
        // The message is the operation, the failing path, then a newline and tab before the
        // system's text.
        copy_file((dir + "/missing").c_str(), (dir + "/d").c_str(), "", nullptr,
                  read_bounds::message);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ("copy_file: cannot open to read " + dir + "/missing\n\t" + strerror(ENOENT),
                  e.str());
    }
    try {
        // The suffix is appended before opening, so the reported name ends in ".txt".
        copy_file(src.c_str(), (dir + "/no/such/folder").c_str(), ".txt", nullptr,
                  read_bounds::message);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ("copy_file: cannot open to write " + dir +
                      "/no/such/folder.txt\n\tNo such file or directory",
                  e.str());
    }
    // A folder as source: refused by the reader; no short copy passes for success.
    EXPECT_THROW(copy_file(dir.c_str(), (dir + "/d").c_str(), "", nullptr, read_bounds::message),
                 Exception);
}

// A copy the disk has no room for (a file-size limit stands in for a full
// disk) fails with the system's reason, however far it got.
TEST_F(FileHelpers, RefusedWriteNamesTheReason)
{
    const std::string src = write("src", std::string(64 * 1024, 'x'));
    // Each limit is below the 65536-byte source, so the write fails at its first byte, after a
    // short write, or after several writes, and the message must be the same each time.
    for (const rlim_t room : {rlim_t(0), rlim_t(100), rlim_t(20000)}) {
        FileSizeLimit full(room);
        try {
            copy_file(src.c_str(), (dir + "/d").c_str(), "", nullptr, read_bounds::message);
            ADD_FAILURE() << room;
        } catch (const Exception &e) {
            EXPECT_EQ("copy_file: cannot copy\n\t" + dir + "/d: File too large", e.str()) << room;
        }
    }
}

TEST_F(FileHelpers, LinksAreFollowedToTheirLastTarget)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/a/b");
    // Links resolve relative to their own folder: a/first leads to a/b/second, then
    // a/b/../../far/x.db, which is far/x.db; that target does not exist yet, and the result is
    // still its path.
    fs::create_symlink("b/second", dir + "/a/first");          // relative to its own folder
    fs::create_symlink("../../far/x.db", dir + "/a/b/second"); // to nothing yet
    EXPECT_EQ(fs::path(link_target(dir + "/a/first")).lexically_normal(),
              fs::path(dir + "/far/x.db"));
    const std::string plain = write("plain.db", "x");
    EXPECT_EQ(link_target(plain), plain);
}

// A chain that never ends, or ends past the system's 40 links, leads nowhere:
// nothing is to be written in the place of its last link.
TEST_F(FileHelpers, LinksThatLeadNowhereGiveNothing)
{
    namespace fs = std::filesystem;
    fs::create_symlink("loop", dir + "/loop");
    fs::create_symlink("b", dir + "/a");
    fs::create_symlink("a", dir + "/b");
    const std::string end = write("end.db", "x");
    // chain1 points at end.db and each chainN at chain(N-1), so reaching end.db takes N hops: 40
    // resolves and 41 fails.
    for (int i = 1; i <= 41; ++i)
        fs::create_symlink(i == 1 ? end : dir + "/chain" + std::to_string(i - 1),
                           dir + "/chain" + std::to_string(i));
    for (const char *path : {"/loop", "/a", "/chain41"}) {
        SCOPED_TRACE(path);
        errno = 0;
        EXPECT_EQ(link_target(dir + path), "");
        EXPECT_EQ(errno, ELOOP);
    }
    EXPECT_EQ(link_target(dir + "/chain40"), end);
}

// A P string is a length byte followed by that many bytes, with no terminator.
std::string p_text(const unsigned char *p)
{
    return std::string(reinterpret_cast<const char *>(p + 1), p[0]);
}

TEST(PStrings, CopiesAndAppends)
{
    unsigned char p[256], q[256];
    EXPECT_EQ(5, CopyCP("hello", p));
    EXPECT_EQ("hello", p_text(p));
    char c[300];
    EXPECT_EQ(5, CopyPC(p, c));
    EXPECT_STREQ("hello", c);
    EXPECT_EQ(5, CopyPP(p, q));
    // " yo" appended to "hello" gives 8; appending p again gives 13, "hello yohello".
    EXPECT_EQ(8, CatBP(" yo", 3, q));
    EXPECT_EQ(13, CatPP(p, q));
    EXPECT_EQ("hello yohello", p_text(q));
    char bytes[32] = {};
    EXPECT_EQ(5, CopyPB(p, bytes));
    // The second argument is the length already in bytes, so "hello" lands after the first five,
    // giving 10.
    EXPECT_EQ(10, CatPB(p, 5, bytes));
    EXPECT_EQ(std::string("hellohello"), std::string(bytes, 10));
    EXPECT_EQ(3, CopyBP("abc", 3, p));
    EXPECT_EQ("abc", p_text(p));
}

TEST(PStrings, ResultsClampAt255)
{
    unsigned char p[256];
    p[255] = 0x5a; // the last byte of the P string; nothing is written past it
    const std::string long_text(300, 'x');
    EXPECT_EQ(255, CopyCP(long_text.c_str(), p));
    EXPECT_EQ(255, p[0]);
    EXPECT_EQ(255, CopyBP(long_text.data(), 300, p));
    unsigned char q[256 + 8];
    memset(q, 0x11, sizeof q);
    CopyCP(std::string(200, 'a').c_str(), q);
    // q holds 200 'a's; appending 100 'x's stops at 255, so 55 are kept, and CatPP then adds
    // nothing.
    EXPECT_EQ(255, CatBP(long_text.data(), 100, q));
    EXPECT_EQ(255, CatPP(p, q));
    EXPECT_EQ(0x11, q[256]); // the guard past the string is untouched
    EXPECT_EQ(std::string(200, 'a') + std::string(55, 'x'), p_text(q));
}

TEST(PStrings, Compare)
{
    unsigned char p[256];
    CopyCP("Hello", p);
    // The last argument selects case-insensitive comparison; a length of 0 compares whole strings,
    // and 3 compares only "Hel".
    EXPECT_EQ(0, CmpPB(p, "hello", 0, true));
    EXPECT_GT(0, CmpPB(p, "hello", 0, false));  // 'H' < 'h'
    EXPECT_GT(0, CmpPB(p, "Hello!", 0, false)); // exhausted P string ends in a terminator
    EXPECT_EQ(0, CmpPB(p, "Help", 3, false));
    EXPECT_EQ(0, CmpCB("abc", "ABCD", 3, true));
    // A difference returns the byte difference, here 'c' - 'd' = -1, and a null string sorts after
    // any non-null one.
    EXPECT_EQ('c' - 'd', CmpCB("abc", "abd", 0, false));
    EXPECT_EQ(0, CmpCB("abc", "abc", 0, false));
    EXPECT_LT(0, CmpCB(nullptr, "a", 0, false));
    EXPECT_GT(0, CmpCB("a", nullptr, 0, false));
    EXPECT_EQ(0, CmpCB(nullptr, nullptr, 0, false));
}

} // namespace
