// A mailbox's table of contents: entries, counts and wasted bytes, and tables
// that are refused, whatever their records claim.

#include "CaseName.h"
#include "HostDataFixture.h"

#include <Carbon/Resources.h>

#include "EuScanToc.h"
#include "Exception.h"

namespace
{

using Records = std::vector<std::pair<std::int32_t, std::int32_t>>;

// One table row: the mailbox is file_size bytes, the table's header claims count records, and
// records are the (offset, length) pairs stored after it. entries is the expected offset→length
// map, taken the expected count and waste the file bytes no entry covers. In gaps_and_tail the
// 100-byte file loses 10 bytes before the first record, 10 between the two and 30 after the last,
// 50 in all.
struct TocCase {
    const char *name;
    std::size_t file_size;
    std::int16_t count;
    Records records;
    std::size_t resource_size; // 0: exactly the records
    std::map<int, int> entries;
    int taken;
    int waste;
    const char *error; // empty: no exception; else the start of its message
    const char *logged;
};

using table_case::operator<<;

class ScanToc : public HostDataFixture, public ::testing::WithParamInterface<TocCase>
{
};

TEST_P(ScanToc, ReadsOrRefusesTheTable)
{
    const TocCase &c = GetParam();
    const std::string path = profile + "/Mail Folder/box";
    // Only the mailbox's size matters, since each record's end is checked against it.
    write_file(path, std::string(c.file_size, 'm'));
    toc(path, c.count, c.records, c.resource_size);
    // The map and both outputs start with values the scan must not keep: a successful scan
    // replaces the whole map, and a refused one leaves count at -7.
    std::map<int, int> table = {{999, 1}};
    int count = -7;
    int waste = -7;
    // The current resource file must be the same afterwards, whether the scan returned or threw.
    const ResFileRefNum before = CurResFile();
    std::string error;
    try {
        EuScanToc(&plugin(), path, table, &count, &waste);
    } catch (Exception &e) {
        error = e.str();
    }
    EXPECT_EQ(before, CurResFile());
    if (*c.error) {
        // rfind at position 0 checks only that the message starts with the expected text.
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
        EXPECT_EQ(-7, count);
    } else {
        EXPECT_EQ("", error);
        EXPECT_EQ(c.entries, table);
        EXPECT_EQ(c.taken, count);
        EXPECT_EQ(c.waste, waste);
    }
    if (*c.logged) {
        EXPECT_TRUE(plugin().logged(c.logged)) << plugin().log_text;
    }
}

// Two of these added exceed the largest 32-bit signed value, so offset plus length overflows.
const std::int32_t kHuge = 0x7FFFFFF0;

// Records are keyed by offset, so a repeated offset keeps its last length while taken still counts
// both. Records given out of order are accepted when they only touch. One record that runs past
// the end, is negative or overflows refuses the whole table, and the message gives how many were
// accepted out of the claimed count.
INSTANTIATE_TEST_SUITE_P(
    Tables, ScanToc,
    ::testing::Values(
        TocCase{"gaps_and_tail",
                100,
                2,
                {{10, 20}, {40, 30}},
                0,
                {{10, 20}, {40, 30}},
                2,
                10 + 10 + 30,
                "",
                ""},
        TocCase{"end_to_end",
                60,
                3,
                {{0, 10}, {10, 20}, {30, 30}},
                0,
                {{0, 10}, {10, 20}, {30, 30}},
                3,
                0,
                "",
                ""},
        TocCase{"adjacent_out_of_order",
                30,
                2,
                {{10, 20}, {0, 10}},
                0,
                {{0, 10}, {10, 20}},
                2,
                0,
                "",
                ""},
        TocCase{"same_offset_twice", 50, 2, {{0, 10}, {0, 20}}, 0, {{0, 20}}, 2, 30, "", ""},
        TocCase{"empty_table", 77, 0, {}, 278, {}, 0, 77, "", ""},
        TocCase{"past_the_end",
                50,
                2,
                {{0, 10}, {20, 31}},
                0,
                {},
                0,
                0,
                "cnt = 1, num = 2 for ",
                "skipping msg 20+31 > 50\n"},
        TocCase{"negative_length",
                50,
                2,
                {{0, 10}, {20, -5}},
                0,
                {},
                0,
                0,
                "cnt = 1, num = 2",
                "skipping msg 20+-5 > 50\n"},
        TocCase{"negative_offset",
                50,
                1,
                {{-10, 20}},
                0,
                {},
                0,
                0,
                "cnt = 0, num = 1",
                "skipping msg -10+20 > 50\n"},
        TocCase{"sum_overflows",
                50,
                1,
                {{kHuge, kHuge}},
                0,
                {},
                0,
                0,
                "cnt = 0, num = 1",
                "skipping msg"},
        TocCase{"count_reads_negative",
                10,
                std::int16_t(-32768),
                {{0, 10}},
                0,
                {},
                0,
                0,
                "cnt = 1, num = -32768",
                ""},
        TocCase{"overlap",
                50,
                2,
                {{0, 20}, {10, 20}},
                0,
                {},
                0,
                0,
                "unexpected toc structure, 10 < 20",
                ""},
        TocCase{"header_too_short", 50, 0, {}, 49, {}, 0, 0, "TOCF 1001 resource of", ""},
        TocCase{"record_cut_off", 50, 0, {{0, 10}}, 278 + 7, {}, 0, 50, "", ""}),
    CaseName());

// Failures before any record is read: no file, a file with no resource fork, and a fork without
// the table resource. Each message ends in the code that came back.
TEST_F(HostDataFixture, TocErrorsNameTheirCause)
{
    const std::string bare = profile + "/Mail Folder/bare";
    write_file(bare, "x");
    const std::string other = profile + "/Mail Folder/other";
    write_file(other, "x");
    standin::ResourceForkWriter fork;
    fork.addString(1, "no table here");
    ASSERT_TRUE(standin::writeResourceFork(other, fork.build()));

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {profile + "/Mail Folder/missing", "cannot stat " + profile + "/Mail Folder/missing: 2"},
        {bare, "cannot open " + bare + ": -39"},
        {other, "cannot read TOCF 1001 resource: -192"},
    };
    for (const auto &c : cases) {
        std::map<int, int> table = {{1, 2}};
        int count = 0, waste = 0;
        const ResFileRefNum before = CurResFile();
        try {
            EuScanToc(&plugin(), c.path, table, &count, &waste);
            // Reached only if the scan returned, which every row counts as a failure.
            ADD_FAILURE() << "no exception for " << c.path;
        } catch (Exception &e) {
            EXPECT_EQ(c.message, e.str());
        }
        EXPECT_EQ(before, CurResFile());
    }
}

} // namespace
