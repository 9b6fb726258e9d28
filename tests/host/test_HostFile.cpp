// A host file and its sidecar are written as one: whichever file operation
// the system refuses, the pair is either all old or all new, the refusal is
// told, nothing is left beside them, and the next write works.

#include "HostFile.h"

#include "CaseName.h"
#include "ReadFile.h"
#include "TempDir.h"
#include "file_faults.h"

#include <Standin/AppleDouble.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace
{

const std::uint32_t kType = 0x54455854;    // TEXT
const std::uint32_t kCreator = 0x43534f6d; // CSOm

// The mailbox text and the resource fork held by its sidecar; the two are always compared
// together.
struct Pair {
    std::string text, fork;
};

const Pair kOldPair{"From old\rSubject: one\r", "table of one"};
// The new text begins with the whole old text, so a file left partly written matches neither pair.
const Pair kNewPair{"From old\rSubject: one\rFrom new\rSubject: two\r", "table of two"};

// What stands at the mailbox: its text and its sidecar's fork; "none" for a
// file that is not there.
std::pair<std::string, std::string> state(const std::string &path)
{
    // Reporting "none" for a missing file lets a mailbox that never existed compare equal to
    // oldState.
    const std::string text = fs::exists(path) ? read_file(path) : std::string("none");
    if (!fs::exists(standin::sidecarPath(path)))
        return {text, "none"};
    standin::SidecarEntries e;
    // A sidecar that exists but cannot be parsed reports "damaged", which matches neither the old
    // nor the new state.
    if (!standin::readSidecar(path, &e))
        return {text, "damaged"};
    return {text, e.resourceFork};
}

// Lists every entry in dir, so any temporary file left by a failed write shows up as an extra
// name.
std::set<std::string> names(const std::string &dir)
{
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

bool write_pair(const std::string &path, const Pair &pair, std::string *error)
{
    return HostFile::write(path, pair.text, kType, kCreator, pair.fork, error);
}

struct PairCase {
    const char *name;
    bool old_exists; // the mailbox and its sidecar are there before the write
    // The errno value that the injected fault returns from the failing operation.
    int error;
};

const PairCase kPairCases[] = {
    {"ReplaceRefusedEIO", true, EIO},       {"ReplaceRefusedENOSPC", true, ENOSPC},
    {"ReplaceRefusedEACCES", true, EACCES}, {"NewRefusedEIO", false, EIO},
    {"NewRefusedEFBIG", false, EFBIG},
};

using table_case::operator<<;

class HostFilePair : public ::testing::TestWithParam<PairCase>
{
protected:
    // Writes the old pair first only when the case says one exists, so "New" cases start from an
    // empty folder.
    void make(const std::string &path) const
    {
        std::string error;
        if (GetParam().old_exists) {
            ASSERT_TRUE(write_pair(path, kOldPair, &error)) << error;
        }
    }
};

// A clean write first counts the file operations it makes. Then, for each n from 1 to that count,
// a fresh folder repeats the write with operation n failing with c.error.
TEST_P(HostFilePair, EachRefusalLeavesThePairOldOrNew)
{
    const PairCase &c = GetParam();
    const std::pair<std::string, std::string> oldState =
        c.old_exists ? std::make_pair(kOldPair.text, kOldPair.fork)
                     : std::make_pair(std::string("none"), std::string("none"));
    const std::pair<std::string, std::string> newState{kNewPair.text, kNewPair.fork};
    long operations = 0;
    {
        TempDir dir;
        const std::string path = dir.path() + "/In";
        make(path);
        std::string error;
        // A FailNth of (0, 0) counts the operations and fails none; the count is read before it
        // goes out of scope.
        file_faults::FailNth none(0, 0);
        ASSERT_TRUE(write_pair(path, kNewPair, &error)) << error;
        operations = file_faults::count();
    }
    ASSERT_GT(operations, 0);
    for (long n = 1; n <= operations; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(operations));
        TempDir dir;
        const std::string path = dir.path() + "/In";
        make(path);
        const std::set<std::string> before = names(dir.path());
        std::string error;
        bool written;
        {
            // The fault is scoped to this one write, so the state checks and the next write run
            // without it.
            file_faults::FailNth fail(n, c.error);
            written = write_pair(path, kNewPair, &error);
        }
        // A write can still succeed when one of its operations fails; the pair must then be wholly
        // new.
        if (written) {
            EXPECT_EQ(newState, state(path));
        } else {
            EXPECT_EQ(oldState, state(path));
            EXPECT_NE(std::string::npos, error.find(path)) << error;
            // A refusal must name both the path and the system's text for the injected errno.
            EXPECT_NE(std::string::npos, error.find(std::strerror(c.error))) << error;
        }
        const std::set<std::string> pair{"In", "._In"};
        // A success leaves exactly the mailbox and its sidecar, and a refusal leaves the folder's
        // names as they were before.
        EXPECT_EQ(written ? pair : before, names(dir.path())) << "something was left behind";
        // With no fault left active, the next write must succeed in spite of the earlier refusal.
        EXPECT_TRUE(write_pair(path, kNewPair, &error)) << "the next write: " << error;
        EXPECT_EQ(newState, state(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostFilePair, ::testing::ValuesIn(kPairCases), CaseName());

} // namespace
