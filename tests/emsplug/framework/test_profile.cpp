// Profile files: reading, the rewrite of one key, and the cases where a write must
// leave the existing file alone.

#include "CaseName.h"
#include "ReadFile.h"
#include "file_reader.h"
#include "profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Each test gets a fresh folder with Test.ini as its path. leftovers lists the plain files there,
// so a stray temporary file shows up.
class ProfileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // dir is declared first, so it already exists when path is built from it.
    std::string path = dir.filePath(QStringLiteral("Test.ini")).toStdString();

    void put(const std::string &text) const { std::ofstream(path, std::ios::binary) << text; }
    std::string contents(const std::string &name = std::string()) const
    {
        return read_file(name.empty() ? path : name);
    }
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

struct WriteCase {
    const char *name;
    bool exists;
    const char *before;
    const char *section, *key, *value;
    const char *after;
};

// Traces: a missing file starts with its header, while an existing empty one gets a blank line
// before the new section. "debug-count" does not match key "debug", so the key is appended. A key
// new to its section goes after the section's last line, before the blank line that precedes the
// next header. Added lines take the file's CR LF endings, and a last line without a line feed
// gains one.
const WriteCase kWriteCases[] = {
    {"missing_file", false, "", "S", "k", "v", "[S]\nk=v\n"},
    {"empty_file", true, "", "S", "k", "v", "\n[S]\nk=v\n"},
    {"missing_section", true, "[A]\nx=1\n", "S", "k", "v", "[A]\nx=1\n\n[S]\nk=v\n"},
    {"key_replaced", true, "[S]\na=1\nk=old\nb=2\n", "S", "k", "new", "[S]\na=1\nk=new\nb=2\n"},
    {"only_first_key_line_replaced", true, "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
    {"key_inserted_before_section_end", true, "[S]\na=1\n\n[T]\nk=t\n", "S", "k", "v",
     "[S]\na=1\nk=v\n\n[T]\nk=t\n"},
    {"key_appended_at_end_of_file", true, "[A]\nx=1\n\n[S]\na=1\n", "S", "k", "v",
     "[A]\nx=1\n\n[S]\na=1\nk=v\n"},
    {"other_sections_untouched", true, "[A]\nk=a\n\n[S]\nk=s\n\n[B]\nk=b\n", "S", "k", "v",
     "[A]\nk=a\n\n[S]\nk=v\n\n[B]\nk=b\n"},
    {"prefix_of_key_is_other_key", true, "[S]\ndebug-count=4\n", "S", "debug", "1",
     "[S]\ndebug-count=4\ndebug=1\n"},
    {"section_name_case_sensitive", true, "[s]\nk=1\n", "S", "k", "2", "[s]\nk=1\n\n[S]\nk=2\n"},
    {"no_final_line_feed_kept", true, "[A]\nx=1\n\n[B]\ny=2", "A", "x", "3",
     "[A]\nx=3\n\n[B]\ny=2\n"},
    {"no_final_line_feed_in_section", true, "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
    {"byte_ff_and_cr_kept", true, "[A]\nz=\xff\xff\r\n\n[S]\nk=1\n", "S", "k", "2",
     "[A]\nz=\xff\xff\r\n\n[S]\nk=2\n"},
    {"cr_lf_key_replaced", true, "[S]\r\nt=50\r\n\r\n[C]\r\nh=5\r\n", "C", "h", "6",
     "[S]\r\nt=50\r\n\r\n[C]\r\nh=6\r\n"},
    {"cr_lf_key_inserted", true, "[S]\r\na=1\r\n\r\n[T]\r\n", "S", "k", "v",
     "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\n"},
    {"cr_lf_section_appended", true, "[A]\r\nx=1\r\n", "S", "k", "v",
     "[A]\r\nx=1\r\n\r\n[S]\r\nk=v\r\n"},
    {"cr_lf_final_line_end_added", true, "[S]\r\na=1", "S", "a", "2", "[S]\r\na=2\r\n"},
    {"mixed_line_ends_kept_per_line", true, "[S]\na=1\r\nk=1\r\nb=2\n", "S", "k", "2",
     "[S]\na=1\r\nk=2\r\nb=2\n"},
    // The byte order mark an editor puts before the first line stays, before it.
    {"utf8_bom_kept_before_the_first_header", true, "\xef\xbb\xbf[S]\r\nk=1\r\n", "S", "k", "2",
     "\xef\xbb\xbf[S]\r\nk=2\r\n"},
    {"utf8_bom_kept_as_sections_are_added", true, "\xef\xbb\xbf[A]\nx=1\n", "S", "k", "v",
     "\xef\xbb\xbf[A]\nx=1\n\n[S]\nk=v\n"},
};

using table_case::operator<<;

class ProfileWrite : public ProfileTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(ProfileWrite, RewritesOnlyTheKey)
{
    const WriteCase &c = GetParam();
    if (c.exists)
        put(c.before);
    // 1 means written. The leftovers check shows no temporary file was left beside the file.
    EXPECT_EQ(1, WritePrivateProfileString(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(c.after, contents());
    EXPECT_EQ(QStringList{QStringLiteral("Test.ini")}, leftovers());
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileWrite, ::testing::ValuesIn(kWriteCases), CaseName());

struct ReadCase {
    const char *name;
    const char *text;
    const char *section, *key;
    // null: the "dflt" default passed at 827 is expected.
    const char *expected; // null: the default
};

// Traces: "k=a=b" is split at its last '=', giving key "k=a" and value "b". A blank line ends a
// section, so y after it is not in S. "[S] " is not section S, and a byte order mark counts only
// at the very start of the file.
const ReadCase kReadCases[] = {
    {"plain", "[S]\nk=v\n", "S", "k", "v"},
    {"splits_at_last_equals", "[S]\nk=a=b\n", "S", "k=a", "b"},
    {"empty_value", "[S]\nk=\n", "S", "k", ""},
    {"key_of_next_section", "[S]\nx=1\n\n[T]\ny=2\n", "S", "y", nullptr},
    {"section_ends_at_empty_line", "[S]\nx=1\n\ny=2\n", "S", "y", nullptr},
    {"missing_section", "[T]\nk=1\n", "S", "k", nullptr},
    {"key_matched_whole", "[S]\ndebug-count=3\ndebug=1\n", "S", "debug", "1"},
    {"key_matched_whole_other_order", "[S]\ndebug=1\ndebug-count=3\n", "S", "debug-count", "3"},
    {"cr_lf_line_ends", "[A]\r\nk=a\r\n\r\n[S]\r\nk=1\r\n", "S", "k", "1"},
    {"cr_lf_empty_line_ends_section", "[S]\r\nx=1\r\n\r\nk=2\r\n", "S", "k", nullptr},
    {"cr_lf_final_line_without_line_end", "[S]\r\nk=last", "S", "k", "last"},
    {"cr_lf_one_line_of_an_lf_file", "[S]\nk=1\r\n", "S", "k", "1"},
    {"final_line_without_line_feed", "[S]\nk=last", "S", "k", "last"},
    {"header_with_spaces_is_other", "[S] \nk=1\n", "S", "k", nullptr},
    {"utf8_bom_before_the_first_header", "\xef\xbb\xbf[S]\nk=1\n", "S", "k", "1"},
    {"utf8_bom_elsewhere_is_data", "[A]\n\n\xef\xbb\xbf[S]\nk=1\n", "S", "k", nullptr},
};

class ProfileRead : public ProfileTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(ProfileRead, FindsValueOrDefault)
{
    const ReadCase &c = GetParam();
    put(c.text);
    char buf[64];
    const int n = GetPrivateProfileString(c.section, c.key, "dflt", buf, sizeof buf, path.c_str());
    const std::string expected = c.expected ? c.expected : "dflt";
    EXPECT_EQ(expected, buf);
    // The return is the number of bytes copied, and the default's length when the default is used:
    // 4 for "dflt".
    EXPECT_EQ(static_cast<int>(expected.size()), n);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileRead, ::testing::ValuesIn(kReadCases), CaseName());

TEST_F(ProfileTest, ReadCutsToBufferAndAlwaysTerminates)
{
    put("[S]\nk=abcdef\n");
    char buf[5] = {'x', 'x', 'x', 'x', 'x'};
    // A 5-byte buffer takes 4 bytes plus the terminator. With size 4, the default "xyz789" is cut
    // to "xyz" and the call returns 3.
    EXPECT_EQ(4, GetPrivateProfileString("S", "k", "", buf, sizeof buf, path.c_str()));
    EXPECT_STREQ("abcd", buf);
    EXPECT_EQ(3, GetPrivateProfileString("S", "none", "xyz789", buf, 4, path.c_str()));
    EXPECT_STREQ("xyz", buf);
}

// Every byte value is data, a NUL too: it is copied and counted, not the end.
TEST_F(ProfileTest, ANulByteIsCopiedAndCounted)
{
    // The length 11 is given because the literal holds a NUL, which a plain char pointer would
    // stop at.
    put(std::string("[S]\nk=a\0b\n", 11));
    char buf[8] = {};
    EXPECT_EQ(3, GetPrivateProfileString("S", "k", "", buf, sizeof buf, path.c_str()));
    // 4 bytes are compared so the terminator after 'b' is checked too.
    EXPECT_EQ(std::string("a\0b", 4), std::string(buf, 4));
}

TEST_F(ProfileTest, MissingFileGivesDefaultAndZero)
{
    char buf[16];
    // Unlike the read table, where a default that is used still answers its length, a missing file
    // answers 0 while copying the default.
    EXPECT_EQ(0, GetPrivateProfileString("S", "k", "dflt", buf, sizeof buf, path.c_str()));
    EXPECT_STREQ("dflt", buf);
    EXPECT_EQ(42, GetPrivateProfileInt("S", "k", 42, path.c_str()));
}

TEST_F(ProfileTest, LongLinesAreReadWhole)
{
    // A 20000-byte line checks that the line is neither split nor cut, on reading and on
    // rewriting.
    const std::string value(20000, 'a');
    put("[S]\nk=" + value + "\n");
    std::string buf(value.size() + 1, '\0');
    EXPECT_EQ(20000, GetPrivateProfileString("S", "k", "", &buf[0], buf.size(), path.c_str()));
    EXPECT_EQ(1, WritePrivateProfileString("S", "j", "1", path.c_str()));
    EXPECT_EQ("[S]\nk=" + value + "\nj=1\n", contents());
}

// "-5" gives 0, not -5 or the default: only leading digits count. "12ab" gives 12 and "ab" gives
// 0, while an empty value, like an absent key, gives the default 7.
TEST_F(ProfileTest, IntReadsLeadingDigitsOnly)
{
    put("[S]\nneg=-5\nnum=12ab\nnone=ab\nempty=\n");
    EXPECT_EQ(0, GetPrivateProfileInt("S", "neg", 7, path.c_str()));
    EXPECT_EQ(12, GetPrivateProfileInt("S", "num", 7, path.c_str()));
    EXPECT_EQ(0, GetPrivateProfileInt("S", "none", 7, path.c_str()));
    EXPECT_EQ(7, GetPrivateProfileInt("S", "empty", 7, path.c_str()));
    EXPECT_EQ(7, GetPrivateProfileInt("S", "absent", 7, path.c_str()));
}

TEST_F(ProfileTest, WriteIntIsDecimal)
{
    EXPECT_EQ(1, WritePrivateProfileInt("S", "k", -123, path.c_str()));
    EXPECT_EQ("[S]\nk=-123\n", contents());
}

// Every write goes to the same key, so the file stays one line. INT_MIN needs all 11 characters.
TEST_F(ProfileTest, WriteIntKeepsEveryDigitOfEveryInt)
{
    const struct {
        int value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {-1, "-1"},
        {123456789, "123456789"},
        {1234567890, "1234567890"},
        {-123456789, "-123456789"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(1, WritePrivateProfileInt("S", "k", c.value, path.c_str()));
        EXPECT_EQ(std::string("[S]\nk=") + c.text + "\n", contents()) << c.text;
    }
}

TEST_F(ProfileTest, WriteOfTheValueAlreadyThereLeavesTheFileAlone)
{
    put("[S]\nk=1\n");
    struct stat before, after;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    EXPECT_EQ(1, WritePrivateProfileString("S", "k", "1", path.c_str()));
    ASSERT_EQ(0, stat(path.c_str(), &after));
    // The same inode shows the file was not replaced, so a write of the value already held changes
    // nothing.
    EXPECT_EQ(before.st_ino, after.st_ino); // a rewrite would have renamed a new file in
}

// A run of writes done on one copy in memory and saved once gives the file that
// the same writes give one call at a time, and the same reads on the way,
// including the odd shapes: overlapping sections, values holding "=", lines that
// become headers, line ends inside names.
struct Write {
    const char *section, *key, *value;
};
struct BatchCase {
    const char *name;
    const char *before; // null: no file
    std::vector<Write> writes;
};

// Traces: key "[T" with value "1]" writes the line "[T=1]", which later reads as the header of
// section "T=1". A value "x\ny=2" puts a line y=2 into S, and a later read of y must agree between
// the two copies.
const BatchCase kBatchCases[] = {
    {"new_file_two_sections",
     nullptr,
     {{"A", "x", "1"}, {"B", "y", "2"}, {"A", "z", "3"}, {"B", "x", "4"}, {"A", "x", "5"}}},
    {"empty_file", "", {{"A", "x", "1"}, {"A", "y", "2"}}},
    {"sections_overlap",
     "[A]\nx=1\n[B]\ny=2\n",
     {{"A", "z", "1"},
      {"B", "z", "2"},
      {"A", "z", "3"},
      {"B", "w", "4"},
      {"C", "c", "5"},
      {"A", "v", "6"}}},
    {"section_ends_appended_later",
     "[A]\nx=1",
     {{"B", "y", "1"}, {"A", "z", "2"}, {"B", "z", "3"}}},
    {"value_with_equals",
     "[S]\nk=1\n",
     {{"S", "k", "a=b"}, {"S", "k", "c"}, {"S", "k=a", "d"}, {"S", "j", "e"}}},
    {"line_becomes_a_header",
     "[S]\na=1\n",
     {{"S", "[T", "1]"}, {"T=1", "k", "v"}, {"S", "b", "2"}, {"T=1", "k", "w"}}},
    {"line_feed_inside",
     "[S]\na=1\n",
     {{"S", "k", "x\ny=2"}, {"S", "y", "3"}, {"a\nb", "k", "1"}, {"a\nb", "k", "2"}}},
    {"duplicate_headers", "[S]\nk=1\n\n[S]\nj=2\n", {{"S", "j", "3"}, {"S", "k", "4"}}},
    {"cr_lines", "[S]\r\nk=1\r\n", {{"S", "k", "2"}, {"S", "j", "3"}}},
    {"same_values_change_nothing", "[S]\nk=1\nj=2\n", {{"S", "k", "1"}, {"S", "j", "2"}}},
};

// BatchCase holds a vector, so it gets its own printer, which prints only the name.
void PrintTo(const BatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileBatch : public ProfileTest, public ::testing::WithParamInterface<BatchCase>
{
};

// The two files start alike: one changes in memory and is saved once, the other through one call
// per write. After every write, each key of the case must read the same, count included, from
// both.
TEST_P(ProfileBatch, MatchesOneCallAtATime)
{
    const BatchCase &c = GetParam();
    const std::string one_by_one = path + ".calls";
    if (c.before) {
        put(c.before);
        std::ofstream(one_by_one, std::ios::binary) << c.before;
    }
    ProfileFile held;
    // load answers true only when the file exists; an empty file counts as existing.
    EXPECT_EQ(c.before != nullptr, held.load(path.c_str()));
    for (const Write &w : c.writes) {
        held.set(w.section, w.key, w.value);
        ASSERT_EQ(1, WritePrivateProfileString(w.section, w.key, w.value, one_by_one.c_str()));
        for (const Write &r : c.writes) {
            char from_memory[64], from_file[64];
            const int n = held.get(r.section, r.key, "dflt", from_memory, sizeof from_memory);
            EXPECT_EQ(GetPrivateProfileString(r.section, r.key, "dflt", from_file, sizeof from_file,
                                              one_by_one.c_str()),
                      n);
            EXPECT_STREQ(from_file, from_memory) << r.section << "/" << r.key;
        }
    }
    EXPECT_EQ(1, held.save(path.c_str()));
    EXPECT_EQ(contents(one_by_one), contents());
}

// Each instantiation is named after its row's name.
INSTANTIATE_TEST_SUITE_P(Table, ProfileBatch, ::testing::ValuesIn(kBatchCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(ProfileTest, HeldFileThatCouldNotBeReadIsNotReplaced)
{
    // A folder named Test.ini: load cannot read it, so save answers 0 and the folder remains.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Test.ini")));
    ProfileFile held;
    held.load(path.c_str());
    held.set("S", "k", "v");
    EXPECT_EQ(0, held.save(path.c_str()));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isDir());
}

TEST_F(ProfileTest, RewriteKeepsTheFileMode)
{
    put("[S]\nk=1\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    EXPECT_EQ(1, WritePrivateProfileString("S", "k", "2", path.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask 07777 keeps only the permission and special bits, so 0640 must survive the rewrite.
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(ProfileTest, UnreadableExistingFileIsNotReplaced)
{
    // A folder where the file is expected: it exists, and reading it fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Test.ini")));
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "v", path.c_str()));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isDir());
    // Nothing is replaced or left: a folder is not a file, so the plain-file listing stays empty.
    EXPECT_TRUE(leftovers().isEmpty()); // no temporary file left behind
}

TEST_F(ProfileTest, FileUnderMissingFolderFails)
{
    const std::string missing = dir.filePath(QStringLiteral("no/Test.ini")).toStdString();
    // The missing folder is not created, so the write answers 0.
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "v", missing.c_str()));
}

// A settings file the user keeps elsewhere through a symbolic link: the write
// goes to the link's target, the link stays, and no temporary file is left in
// either folder.
struct LinkCase {
    const char *name;
    const char *link;   // in the test's folder; it points to...
    // For "chain_of_links", this names hop.ini, itself a link to elsewhere/Real.ini, so the chain
    // is Test.ini to hop.ini to Real.ini.
    const char *target; // ...this, relative to the link unless absolute-marked
    bool absolute;      // target given as an absolute path
    const char *file;   // where the settings end up, in the folder "elsewhere"
    bool exists;        // the settings file is there before the write
};

const LinkCase kLinkCases[] = {
    {"relative_target", "Test.ini", "elsewhere/Real.ini", false, "Real.ini", true},
    {"absolute_target", "Test.ini", "elsewhere/Real.ini", true, "Real.ini", true},
    {"chain_of_links", "Test.ini", "hop.ini", false, "Real.ini", true},
    {"target_not_made_yet", "Test.ini", "elsewhere/Real.ini", false, "Real.ini", false},
};

class ProfileLink : public ProfileTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(ProfileLink, WritesThroughTheLink)
{
    const LinkCase &c = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    const std::string elsewhere = dir.filePath(QStringLiteral("elsewhere")).toStdString();
    const std::string real = elsewhere + "/" + c.file;
    // For "target_not_made_yet", the link dangles until the write creates Real.ini through it.
    if (c.exists)
        std::ofstream(real, std::ios::binary) << "[S]\nk=1\n";
    std::string target = c.target;
    if (std::string(c.target) == "hop.ini") {
        ASSERT_EQ(0,
                  symlink("elsewhere/Real.ini", (dir.path().toStdString() + "/hop.ini").c_str()));
    }
    if (c.absolute)
        target = dir.path().toStdString() + "/" + target;
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));

    EXPECT_EQ(1, WritePrivateProfileString("S", "k", "2", path.c_str()));
    EXPECT_EQ("[S]\nk=2\n", contents(real));
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    // QDir::System is included so that special entries in the target folder would be counted as
    // well.
    EXPECT_EQ(QStringList{QStringLiteral("Real.ini")},
              QDir(QString::fromStdString(elsewhere)).entryList(QDir::Files | QDir::System));

    // A batch saves the same way.
    ProfileFile held;
    ASSERT_TRUE(held.load(path.c_str()));
    held.set("S", "j", "3");
    EXPECT_EQ(1, held.save(path.c_str()));
    EXPECT_EQ("[S]\nk=2\nj=3\n", contents(real));
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileLink, ::testing::ValuesIn(kLinkCases), CaseName());

TEST_F(ProfileTest, LinkLoopIsNotReplaced)
{
    // Test.ini points at itself, so following it never reaches a file.
    ASSERT_EQ(0, symlink("Test.ini", path.c_str()));
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "v", path.c_str()));
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Past the system's 40 links nothing is written, not even at the link where
// following stopped: also by a save that never loaded the file.
TEST_F(ProfileTest, TooManyLinksAreNotWrittenThrough)
{
    const std::string real = dir.filePath(QStringLiteral("Real.ini")).toStdString();
    std::ofstream(real, std::ios::binary) << "[S]\nk=1\n";
    std::string next = real;
    // 45 chained links plus Test.ini put the file 46 hops away.
    for (int i = 0; i < 45; ++i) {
        const std::string link = path + "." + std::to_string(i);
        ASSERT_EQ(0, symlink(next.c_str(), link.c_str()));
        next = link;
    }
    ASSERT_EQ(0, symlink(next.c_str(), path.c_str()));
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "2", path.c_str()));
    // fresh never loaded the file, so its save must refuse by itself.
    ProfileFile fresh;
    fresh.set("S", "k", "3");
    EXPECT_EQ(0, fresh.save(path.c_str()));
    EXPECT_EQ("[S]\nk=1\n", contents(real));
    std::vector<std::string> files;
    // symlink_status classifies each entry without following it, so only real files count: the
    // links do not, and any temporary file would.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path().toStdString()))
        if (entry.symlink_status().type() == std::filesystem::file_type::regular)
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"Real.ini"}, files);
}

// A file without any write permission was made read-only on purpose: it is not
// replaced, whoever runs the host (the test holds as root too), and a write of
// the value it already holds still answers that nothing could be written.
TEST_F(ProfileTest, ReadOnlyFileIsNotReplaced)
{
    put("[S]\nk=1\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "2", path.c_str()));
    // The refusal sets errno to EACCES.
    EXPECT_EQ(EACCES, errno);
    // Unlike the earlier test, where rewriting the same value answers 1, the read-only file
    // answers 0 even then.
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "1", path.c_str()));
    EXPECT_EQ("[S]\nk=1\n", contents());
    EXPECT_EQ(QStringList{QStringLiteral("Test.ini")}, leftovers());

    ProfileFile held;
    ASSERT_TRUE(held.load(path.c_str()));
    held.set("S", "k", "3");
    EXPECT_EQ(0, held.save(path.c_str()));
    EXPECT_EQ("[S]\nk=1\n", contents());

    // Through a link, the target's permission counts.
    const std::string link = dir.filePath(QStringLiteral("Link.ini")).toStdString();
    ASSERT_EQ(0, symlink("Test.ini", link.c_str()));
    // Link.ini leads to the 0444 file, so this write is refused as well.
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "4", link.c_str()));
    EXPECT_EQ("[S]\nk=1\n", contents());
}

// Only a plain file is read: a FIFO would block the host at its start.
TEST_F(ProfileTest, FifoIsNeitherReadNorReplaced)
{
    // Opening a FIFO for reading waits for a writer, so the read gives its default without opening
    // it.
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    char buf[16];
    EXPECT_EQ(0, GetPrivateProfileString("S", "k", "dflt", buf, sizeof buf, path.c_str()));
    EXPECT_STREQ("dflt", buf);
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "v", path.c_str()));
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// What cannot be a settings file is neither read (the reads give their
// defaults at once, holding none of it) nor written over.
struct NoSettingsCase {
    const char *name;
    const char *place; // zero: a link to /dev/zero; sparse: one byte past the bound, a key first
    int error;         // the refused write's
};
const NoSettingsCase kNoSettingsCases[] = {
    {"LinkToDevZero", "zero", EINVAL},
    {"SparseOnePastTheBound", "sparse", EFBIG},
};

class ProfileNoSettings : public ProfileTest, public ::testing::WithParamInterface<NoSettingsCase>
{
};

TEST_P(ProfileNoSettings, IsNeitherReadNorReplaced)
{
    const NoSettingsCase &c = GetParam();
    if (std::string(c.place) == "zero") {
        ASSERT_EQ(0, symlink("/dev/zero", path.c_str()));
    } else {
        put("[S]\nk=v\n");
        // truncate extends the file, without writing data, to one byte past the read bound, with
        // the key still at its start.
        ASSERT_EQ(0, truncate(path.c_str(), off_t(read_bounds::settings.max_bytes) + 1));
    }
    struct stat before;
    ASSERT_EQ(0, lstat(path.c_str(), &before));
    char buf[16];
    EXPECT_EQ(0, GetPrivateProfileString("S", "k", "dflt", buf, sizeof buf, path.c_str()));
    EXPECT_STREQ("dflt", buf);
    ProfileFile held;
    EXPECT_FALSE(held.load(path.c_str()));
    EXPECT_FALSE(held.load_why().empty());
    // errno is cleared so that the check below sees only this write's error.
    errno = 0;
    EXPECT_EQ(0, WritePrivateProfileString("S", "k", "w", path.c_str()));
    EXPECT_EQ(c.error, errno);
    struct stat after;
    ASSERT_EQ(0, lstat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_size, after.st_size);
    // Either nothing or only Test.ini may be listed, so no temporary file is left.
    EXPECT_TRUE(leftovers().empty() || leftovers() == QStringList{QStringLiteral("Test.ini")});
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileNoSettings, ::testing::ValuesIn(kNoSettingsCases),
                         CaseName());

// Settings hold addresses and rules: a new file is the owner's alone, and a
// rewrite keeps whatever mode the user gave the file (through a link too).
TEST_F(ProfileTest, NewFileIsPrivateAndRewritesKeepTheMode)
{
    // Under umask 022, a plain creation would give 0644, so 0600 shows the write sets the mode
    // itself.
    const mode_t old_mask = umask(022);
    EXPECT_EQ(1, WritePrivateProfileString("S", "k", "1", path.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    ProfileFile held;
    // load fails on the missing .new file. The save still creates it, with 0600.
    held.load((path + ".new").c_str());
    held.set("S", "k", "1");
    EXPECT_EQ(1, held.save((path + ".new").c_str()));
    ASSERT_EQ(0, stat((path + ".new").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    // Once the user sets 0664, a write through the link keeps that mode on the target.
    ASSERT_EQ(0, chmod(path.c_str(), 0664));
    const std::string link = dir.filePath(QStringLiteral("Link.ini")).toStdString();
    ASSERT_EQ(0, symlink("Test.ini", link.c_str()));
    EXPECT_EQ(1, WritePrivateProfileString("S", "k", "2", link.c_str()));
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 07777);
    umask(old_mask);
}

// A save killed half-way, here by the file-size limit's signal, leaves the
// folder as it was: no temporary file, no half-written settings file.
struct KilledCase {
    const char *name;
    bool exists;
};

const KilledCase kKilledCases[] = {
    {"replacing_a_file", true},
    {"creating_the_file", false},
};

class KilledSave : public ProfileTest, public ::testing::WithParamInterface<KilledCase>
{
};

TEST_P(KilledSave, LeavesNothingBehind)
{
    const std::string before = "[S]\nk=old\n";
    if (GetParam().exists)
        put(before);
    // 64 KiB is well past the 4096-byte limit, so the write raises SIGXFSZ.
    const std::string value(64 * 1024, 'v');
    // The limit and the signal apply only to the child, so the test process survives.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit = {4096, 4096};
        // The default action for SIGXFSZ kills the process, so the write is cut short rather than
        // failing with an error.
        signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &limit);
        WritePrivateProfileString("S", "k", value.c_str(), path.c_str());
        // _exit skips the child's exit handlers. Reaching it means no signal arrived, which the
        // check at 1272 rejects.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // After the kill, an existing file keeps its old content and nothing else is left. In the
    // creating case, the folder stays empty.
    EXPECT_EQ(GetParam().exists ? QStringList{QStringLiteral("Test.ini")} : QStringList(),
              leftovers());
    if (GetParam().exists) {
        EXPECT_EQ(before, contents());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KilledSave, ::testing::ValuesIn(kKilledCases), CaseName());

} // namespace
