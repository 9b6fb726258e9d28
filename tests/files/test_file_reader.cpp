// The one reader of whole files: only a regular file within the bound of its
// kind is read; anything else is refused with its reason, without waiting and
// without holding more than the bound.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "CaseName.h"
#include "TempDir.h"
#include "file_faults.h"
#include "file_reader.h"

namespace
{

const ReadBound kSmall{"test file", 100, false, "a test's own bound"};
const ReadBound kFirst{"test prefix", 100, true, "only its first bytes count"};

void sized(const std::string &path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

struct ReadCase {
    const char *name;
    // Makes the thing at the path in the folder.
    std::function<void(const TempDir &, const std::string &)> make;
    const ReadBound *bound;
    int error;
    std::size_t bytes; // read when error is 0
    const char *why;   // part of the reason when refused
};
using table_case::operator<<;

const ReadCase kReadCases[] = {
    {"Empty", [](const TempDir &, const std::string &p) { sized(p, 0); }, &kSmall, 0, 0, ""},
    {"AtBound", [](const TempDir &, const std::string &p) { sized(p, 100); }, &kSmall, 0, 100, ""},
    {"OneOverBound", [](const TempDir &, const std::string &p) { sized(p, 101); }, &kSmall, EFBIG,
     0, "101 bytes, more than the 100 a test file can hold (a test's own bound)"},
    {"SparseTwoGigabytes", [](const TempDir &, const std::string &p) { sized(p, off_t(2) << 30); },
     &kSmall, EFBIG, 0, "2147483648 bytes"},
    {"PrefixOfLargeFile", [](const TempDir &, const std::string &p) { sized(p, 5000); }, &kFirst, 0,
     100, ""},
    {"PrefixOfSmallFile", [](const TempDir &, const std::string &p) { sized(p, 7); }, &kFirst, 0, 7,
     ""},
    {"Missing", [](const TempDir &, const std::string &) {}, &kSmall, ENOENT, 0, ""},
    {"Folder", [](const TempDir &, const std::string &p) { mkdir(p.c_str(), 0700); }, &kSmall,
     EISDIR, 0, "it is a folder"},
    {"Fifo", [](const TempDir &, const std::string &p) { mkfifo(p.c_str(), 0600); }, &kSmall,
     EINVAL, 0, "it is a FIFO"},
    {"FifoForPrefix", [](const TempDir &, const std::string &p) { mkfifo(p.c_str(), 0600); },
     &kFirst, EINVAL, 0, "it is a FIFO"},
    {"LinkToDevZero",
     [](const TempDir &, const std::string &p) { symlink("/dev/zero", p.c_str()); }, &kFirst,
     EINVAL, 0, "it is a device"},
    {"LinkToDevNull",
     [](const TempDir &, const std::string &p) { symlink("/dev/null", p.c_str()); }, &kSmall,
     EINVAL, 0, "it is a device"},
    {"Socket",
     [](const TempDir &, const std::string &p) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         p.copy(addr.sun_path, sizeof addr.sun_path - 1);
         bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
         close(s);
     },
     &kSmall, EINVAL, 0, "it is a socket"},
    {"LinkToFile",
     [](const TempDir &d, const std::string &p) {
         d.write("real", "twelve bytes");
         symlink("real", p.c_str());
     },
     &kSmall, 0, 12, ""},
    {"LinkLoop", [](const TempDir &, const std::string &p) { symlink(p.c_str(), p.c_str()); },
     &kSmall, ELOOP, 0, ""},
};

class FileReaderKinds : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(FileReaderKinds, ReadsOnlyARegularFileWithinItsBound)
{
    const ReadCase &c = GetParam();
    TempDir dir;
    const std::string path = dir / "file";
    c.make(dir, path);
    std::string bytes = "left over";
    std::string why;
    const int err = read_file(path, *c.bound, bytes, &why);
    EXPECT_EQ(err, c.error) << std::strerror(err) << ": " << why;
    if (c.error == 0)
        EXPECT_EQ(bytes.size(), c.bytes);
    else
        EXPECT_TRUE(bytes.empty());
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Table, FileReaderKinds, ::testing::ValuesIn(kReadCases), CaseName());

// In a run of root's, a link of another user's to a file not his is not
// followed, at the end of the path or before it: he could not read the file
// himself. His link to his own file is.
TEST(FileReader, AnotherUsersLinkToAFileNotHisIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    TempDir dir;
    dir.write("roots", "root's own");
    dir.write("his", "his own");
    ASSERT_EQ(0, chown((dir / "his").c_str(), nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, mkdir((dir / "folder").c_str(), 0755));
    const struct {
        const char *link, *to;
        int error;
    } rows[] = {{"to-roots", "roots", EACCES}, {"to-his", "his", 0}, {"to-folder", "folder", 0}};
    for (const auto &row : rows) {
        ASSERT_EQ(0, symlink(row.to, (dir / row.link).c_str()));
        ASSERT_EQ(0, lchown((dir / row.link).c_str(), nobody->pw_uid, nobody->pw_gid));
    }
    std::string bytes, why;
    EXPECT_EQ(EACCES, read_file(dir / "to-roots", kSmall, bytes, &why)) << why;
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(0, read_file(dir / "to-his", kSmall, bytes, &why)) << why;
    EXPECT_EQ("his own", bytes);
    // A folder link of his on the way to root's file.
    ASSERT_EQ(0, rename((dir / "roots").c_str(), (dir / "folder/roots").c_str()));
    EXPECT_EQ(EACCES, read_file(dir / "to-folder/roots", kSmall, bytes, &why)) << why;
}

// A file that grows past its bound between the check and the read is refused
// as one that was too large from the start.
TEST(FileReader, RefusesAFileThatGrewPastItsBound)
{
    TempDir dir;
    const std::string path = dir.write("file", std::string(50, 'x'));
    FileReader reader(path, kSmall);
    ASSERT_EQ(reader.error(), 0);
    sized(path, 5000);
    std::string bytes;
    EXPECT_EQ(reader.read_all(bytes), EFBIG);
    EXPECT_TRUE(reader.too_large());
    EXPECT_TRUE(bytes.empty());
}

// A file that grows after it was opened is read as it then stands, up to its
// bound: what it holds past the size it had at open is not lost.
struct GrowCase {
    const char *name;
    const ReadBound *bound;
    std::size_t at_open;
    std::size_t after;
    int error;
    std::size_t bytes; // read when error is 0
};

const GrowCase kGrowCases[] = {
    {"GrowsToItsBound", &kSmall, 50, 100, 0, 100},
    {"GrowsPastItsBound", &kSmall, 50, 5000, EFBIG, 0},
    {"EmptyGrows", &kSmall, 0, 70, 0, 70},
    {"PrefixGrows", &kFirst, 50, 5000, 0, 100},
};

class FileReaderGrows : public ::testing::TestWithParam<GrowCase>
{
};

TEST_P(FileReaderGrows, ReadsItAsItStandsWithinItsBound)
{
    const GrowCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.write("file", std::string(c.at_open, 'x'));
    FileReader reader(path, *c.bound);
    ASSERT_EQ(reader.error(), 0);
    dir.write("file", std::string(c.at_open, 'x') + std::string(c.after - c.at_open, 'y'));
    std::string bytes;
    EXPECT_EQ(reader.read_all(bytes), c.error) << reader.why();
    EXPECT_EQ(reader.too_large(), c.error == EFBIG);
    EXPECT_EQ(bytes.size(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, FileReaderGrows, ::testing::ValuesIn(kGrowCases), CaseName());

// A reader of lines stops at the bound as read_all does, however the file
// grows after it was opened.
struct StreamCase {
    const char *name;
    const ReadBound *bound;
    std::size_t at_open;
    std::size_t after; // the file's size once open
    std::size_t bytes; // read through the stream
    int error;         // errno when the stream ends with an error, else 0
};

const StreamCase kStreamCases[] = {
    {"Unchanged", &kSmall, 60, 60, 60, 0},
    {"GrowsToItsBound", &kSmall, 60, 100, 100, 0},
    {"GrowsPastItsBound", &kSmall, 60, 5000, 100, EFBIG},
    {"PrefixGrows", &kFirst, 60, 5000, 100, 0},
};

class FileReaderStream : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(FileReaderStream, StopsAtTheBound)
{
    const StreamCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.write("file", std::string(c.at_open, 'x'));
    FileReader reader(path, *c.bound);
    FilePtr f = reader.stdio();
    ASSERT_TRUE(f);
    EXPECT_EQ(reader.size(), c.at_open);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::string more(c.after - c.at_open, 'y');
        ASSERT_EQ(write(fd, more.data(), more.size()), ssize_t(more.size()));
        close(fd);
    }
    std::string bytes;
    char piece[16];
    errno = 0;
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f.get())) > 0;)
        bytes.append(piece, n);
    EXPECT_EQ(bytes.size(), c.bytes);
    EXPECT_EQ(std::ferror(f.get()) != 0, c.error != 0);
    if (c.error) {
        EXPECT_EQ(errno, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FileReaderStream, ::testing::ValuesIn(kStreamCases), CaseName());

TEST(FileReader, GivesTheBytesAsTheyStand)
{
    TempDir dir;
    const std::string text("a\0b\r\n\xff", 6);
    std::string bytes;
    EXPECT_EQ(read_file(dir.write("file", text), kSmall, bytes), 0);
    EXPECT_EQ(bytes, text);
}

// The system may give fewer bytes to a read than asked (Linux gives at most
// about 2 GiB to one): a file is still read whole, to its end or its bound.
struct ShortReadCase {
    const char *name;
    const ReadBound *bound;
    std::size_t size;
    std::size_t most_per_read;
    int error;
    std::size_t bytes; // read when error is 0
};

const ReadBound kRoomy{"test file", 200000, false, "a test's own bound"};

const ShortReadCase kShortReadCases[] = {
    {"ManyReads", &kRoomy, 150000, 4093, 0, 150000},
    {"ReadsOfOneByte", &kSmall, 100, 1, 0, 100},
    {"PrefixInShortReads", &kFirst, 5000, 7, 0, 100},
    {"EmptyInShortReads", &kSmall, 0, 1, 0, 0},
};

class FileReaderShortReads : public ::testing::TestWithParam<ShortReadCase>
{
};

TEST_P(FileReaderShortReads, ReadsTheWholeFile)
{
    const ShortReadCase &c = GetParam();
    TempDir dir;
    std::string text(c.size, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);
    const std::string path = dir.write("file", text);
    std::string bytes;
    std::string why;
    int err;
    {
        file_faults::ShortReads reads(c.most_per_read);
        err = read_file(path, *c.bound, bytes, &why);
    }
    EXPECT_EQ(err, c.error) << why;
    EXPECT_EQ(bytes, text.substr(0, c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Table, FileReaderShortReads, ::testing::ValuesIn(kShortReadCases),
                         CaseName());

// The layer's test seam fails the open and each read as the system would. A
// read the system refuses with EFBIG says nothing of the file's size.
struct FaultCase {
    const char *name;
    long nth;
    int error;
};
const FaultCase kFaultCases[] = {
    {"Open", 1, EIO}, {"FirstRead", 2, EIO}, {"ReadRefusedAsTooLargeBySystem", 2, EFBIG}};

class FileReaderFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(FileReaderFaults, AnswersTheSystemsError)
{
    const FaultCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.write("file", "text");
    file_faults::fail_nth(c.nth, c.error);
    std::string bytes;
    std::string why;
    bool too_large = true;
    const int err = read_file(path, kSmall, bytes, &why, &too_large);
    file_faults::fail_nth(0, 0);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(why, std::strerror(c.error));
    EXPECT_FALSE(too_large);
    EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FileReaderFaults, ::testing::ValuesIn(kFaultCases), CaseName());

} // namespace
