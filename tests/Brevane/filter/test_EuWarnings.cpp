// Warnings about the host's settings, remembered in the INI file; the user's
// own addresses; the address books merged without them.

#include "CaseName.h"
#include "HostDataFixture.h"

#include <QMessageBox>

#include <Standin/Opener.h>

#include "EuResFile.h"
#include "EuWarnings.h"
#include "Exception.h"
#include "QOSGlue.h"

namespace
{

// The INI section where the warnings' markers are kept.
const char kSection[] = "Settings";

// One row: the settings file's two string lists, the markers already in the INI file, and the
// answer given to whichever box appears. It also holds what is expected afterwards of the boxes,
// the marker, the log and the opener.
struct WarningCase {
    const char *name;
    int version;
    std::map<std::size_t, std::string> dominant; // 'STR#' 700; "absent": no resource
    std::map<std::size_t, std::string> misc;     // 'STR#' 900
    std::map<std::string, int> markers_before;
    int answer;         // of the one box shown (mbprintf answer or button index)
    int mb_flags;       // flags of an mbprintf box, 0: none
    const char *qt_box; // start of the toolkit box's text, "": none
    const char *key;    // marker checked afterwards, with its value (-1: missing)
    int marker_after;
    const char *logged;
    const char *opened; // what went to the opener, "": nothing
};

using table_case::operator<<;

// Lists as index→string. kPop and kImapFull differ at index 44, and kImapFull and kImapMinimal
// differ at index 69. kNewToc and kOldToc set index 26 of the 900 list, and kAbsent's key 0 makes
// add_list add no resource at all.
const std::map<std::size_t, std::string> kPop = {{44, "n"}, {69, "y"}};
const std::map<std::size_t, std::string> kImapFull = {{44, "y"}, {69, "y"}};
const std::map<std::size_t, std::string> kImapMinimal = {{44, "y"}, {69, "n"}};
const std::map<std::size_t, std::string> kNewToc = {{26, "y"}};
const std::map<std::size_t, std::string> kOldToc = {{26, "n"}};
const std::map<std::size_t, std::string> kAbsent = {{0, "absent"}};

class Warnings : public HostDataFixture, public ::testing::WithParamInterface<WarningCase>
{
protected:
    // The responder and the opener hook capture the test's locals by reference. Clearing them here
    // stops a later test from calling into a finished test's frame.
    void TearDown() override
    {
        QOSGlue::setResponder(nullptr);
        standin::setOpenerHook(nullptr);
    }
    // Adds list id unless entries holds key 0. Its length is the larger of size and the highest
    // index, so every entry's index exists. An empty map gives 10 entries whatever size is: misc,
    // passed size 26 but empty, yields a 10-entry list.
    static void add_list(standin::ResourceForkWriter &fork, std::int16_t id, std::size_t size,
                         const std::map<std::size_t, std::string> &entries)
    {
        if (entries.count(0))
            return;
        std::size_t n = size;
        for (const auto &e : entries)
            n = std::max(n, e.first);
        fork.addStringList(id, list(entries.empty() ? 10 : n, entries));
    }
};

TEST_P(Warnings, ShownUntilDeclinedAndRemembered)
{
    const WarningCase &c = GetParam();
    standin::ResourceForkWriter fork;
    // The 700 list is 69 long when it has entries and 10 when it has none; the 900 list is at
    // least 26 long.
    add_list(fork, 700, c.dominant.empty() ? 10 : 69, c.dominant);
    add_list(fork, 900, 26, c.misc);
    settings(fork);
    HostBrevane &p = plugin(c.version);
    // Markers from earlier runs go in before the warnings are checked.
    for (const auto &m : c.markers_before)
        p.IniWrite(kSection, m.first.c_str(), m.second);
    p.answers = {c.answer};
    std::vector<std::string> qt_boxes;
    QWidget window; // every box is shown over it
    // Stands in for the toolkit's dialogs. It records a message box's text, checks that the box
    // sits over window, and answers with the row's answer as the button index.
    QOSGlue::setResponder([&](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            qt_boxes.push_back(box->text().toStdString());
        EXPECT_EQ(&window, d.parentWidget());
        return c.answer;
    });
    std::string opened;
    // Records what would be opened instead of opening it.
    standin::setOpenerHook([&](const std::string &target) {
        opened = target;
        return 0;
    });

    {
        // The settings file is open only while the warnings run and closes at the end of this
        // block.
        const EuResFile prefs(profile + "/Eudora Settings");
        ASSERT_TRUE(prefs.ok());
        EuWarnings(&p, &window);
    }
    // An mbprintf box must be the only one shown. It must carry the row's flags, sit on the native
    // window behind the Qt window and name the personality in quotes.
    if (c.mb_flags) {
        ASSERT_EQ(1u, p.boxes.size());
        EXPECT_EQ(c.mb_flags, p.boxes[0].flags);
        EXPECT_EQ(QOSGlue::windowOf(&window), p.boxes[0].window);
        EXPECT_NE(0, p.boxes[0].window);
        EXPECT_NE(std::string::npos, p.boxes[0].text.find("\"Dominant\""));
    } else {
        EXPECT_TRUE(p.boxes.empty());
    }
    if (*c.qt_box) {
        ASSERT_EQ(1u, qt_boxes.size());
        EXPECT_EQ(0u, qt_boxes[0].rfind(c.qt_box, 0)) << qt_boxes[0];
    } else {
        EXPECT_TRUE(qt_boxes.empty());
    }
    // -1 comes back when the key is missing, so a row can tell an unset marker from one reset to
    // 0.
    EXPECT_EQ(c.marker_after, p.IniReadInt(kSection, c.key, -1));
    EXPECT_TRUE(p.logged(c.logged)) << p.log_text;
    EXPECT_EQ(c.opened, opened);
}

// The rows show the rule. A marker is written 1 only on the declining answer: 7 to the v5 box, 1
// to the IMAP box, 0 to the old-toc box. On any other answer it stays missing. While it is set,
// the box is not shown, and it is reset to 0 once the setting that raised it no longer holds.
// Answer 2 to the IMAP box sends its help page to the opener.
INSTANTIATE_TEST_SUITE_P(
    Table, Warnings,
    ::testing::Values(
        WarningCase{"v5_imap_declined",
                    5,
                    kImapFull,
                    kNewToc,
                    {},
                    7,
                    0x34,
                    "",
                    "imap-warned-Dominant",
                    1,
                    "",
                    ""},
        WarningCase{"v5_imap_kept",
                    5,
                    kImapFull,
                    kNewToc,
                    {},
                    6,
                    0x34,
                    "",
                    "imap-warned-Dominant",
                    -1,
                    "",
                    ""},
        WarningCase{"v5_imap_already_declined",
                    5,
                    kImapFull,
                    kNewToc,
                    {{"imap-warned-Dominant", 1}},
                    7,
                    0,
                    "",
                    "imap-warned-Dominant",
                    1,
                    "imap-warned-Dominant is set\n",
                    ""},
        WarningCase{"v5_imap_gone",
                    5,
                    kPop,
                    kNewToc,
                    {{"imap-warned-Dominant", 1}},
                    7,
                    0,
                    "",
                    "imap-warned-Dominant",
                    0,
                    "",
                    ""},
        WarningCase{"v6_imap_full_messages",
                    6,
                    kImapFull,
                    kNewToc,
                    {},
                    1,
                    0,
                    "",
                    "imap-dlopt-warned-Dominant",
                    -1,
                    "",
                    ""},
        WarningCase{"v6_minimal_declined",
                    6,
                    kImapMinimal,
                    kNewToc,
                    {},
                    1,
                    0,
                    "<p>Your \"Dominant\" Eudora personality uses IMAP",
                    "imap-dlopt-warned-Dominant",
                    1,
                    "",
                    ""},
        WarningCase{"v6_minimal_help",
                    7,
                    kImapMinimal,
                    kNewToc,
                    {},
                    2,
                    0,
                    "<p>Your \"Dominant\"",
                    "imap-dlopt-warned-Dominant",
                    -1,
                    "",
                    "https://www.brevane.example/help-3.0.html#imap_help"},
        WarningCase{"old_toc_dont_warn",
                    6,
                    kPop,
                    kOldToc,
                    {},
                    0,
                    0,
                    "<p>Eudora is configured to use old-style",
                    "old-toc-warned",
                    1,
                    "",
                    ""},
        WarningCase{"old_toc_ok",
                    6,
                    kPop,
                    kOldToc,
                    {},
                    1,
                    0,
                    "<p>Eudora is configured",
                    "old-toc-warned",
                    -1,
                    "",
                    ""},
        WarningCase{"old_toc_gone",
                    6,
                    kPop,
                    kNewToc,
                    {{"old-toc-warned", 1}},
                    0,
                    0,
                    "",
                    "old-toc-warned",
                    0,
                    "",
                    ""},
        WarningCase{"short_lists_do_not_match",
                    5,
                    {},
                    {},
                    {},
                    7,
                    0,
                    "",
                    "imap-warned-Dominant",
                    -1,
                    "",
                    ""},
        WarningCase{"lists_missing",
                    5,
                    kAbsent,
                    kAbsent,
                    {},
                    7,
                    0,
                    "",
                    "old-toc-warned",
                    -1,
                    "cannot read STR# 700 resource: -192\ncannot read STR# 900 resource: -192\n",
                    ""}),
    CaseName());

// Pers resources 128 to 131 hold, in order: a readable name, one too short to hold a name, one
// whose length byte claims more than is there, and one whose name contains '=', a line end and a
// section header.
TEST_F(HostDataFixture, PersonalitiesScannedUntilTheFirstMissingOne)
{
    standin::ResourceForkWriter fork = plain_settings();
    const std::uint32_t pers = standin::fourcc("Pers");
    fork.add(pers, 128, std::string(10, '\0') + pstring("Work"));
    fork.add(pers, 129, std::string(5, '\0')); // too short for its name
    fork.add(pers, 130,
             std::string(10, '\0') + "\x20"
                                     "Odd=[x]"); // its length byte says 32
    fork.add(pers, 131, std::string(10, '\0') + pstring("Home=1\n[Settings]"));
    // The fourth personality's string that brings up its box; the answer 7 then marks it declined.
    fork.add(standin::fourcc("ST04"), 744, pstring("y"));
    settings(fork);
    HostBrevane &p = plugin(5);
    p.answers = {7};
    {
        const EuResFile prefs(profile + "/Eudora Settings");
        // With no parent window the box is shown without one.
        EuWarnings(&p, nullptr);
    }
    // Names are numbered by their place from 128, and the malformed resources between them do not
    // end the scan.
    EXPECT_TRUE(p.logged("Personality 1: Work\n"));
    EXPECT_TRUE(p.logged("Personality 4: Home=1\n[Settings]\n"));
    ASSERT_EQ(1u, p.boxes.size());
    EXPECT_NE(std::string::npos, p.boxes[0].text.find("\"Home=1\n[Settings]\""));
    // The personality's name cannot make lines or sections of its own in the INI file.
    EXPECT_EQ(1, p.IniReadInt(kSection, "imap-warned-Home%3D1%0A%5BSettings%5D", 0));
    // Searching from index 1 finds a [Settings] line anywhere except at the file's very start.
    EXPECT_EQ(std::string::npos, p.ini_text().find("\n[Settings]\n", 1)) << p.ini_text();
}

// personalities maps a four-character type to the (id, address) resources stored under it;
// expected is the whole set of own addresses.
struct OwnCase {
    const char *name;
    bool with_list;
    std::vector<std::pair<const char *, std::vector<std::pair<int, const char *>>>> personalities;
    std::set<std::string> expected;
};

// Packs the characters big-endian, first character highest: "ST01" gives 'S'<<24 | 'T'<<16 |
// '0'<<8 | '1'. A longer string keeps only its last four.
std::uint32_t type_code(const std::string &four)
{
    std::uint32_t code = 0;
    for (unsigned char c : four)
        code = code << 8 | c;
    return code;
}

class OwnAddresses : public HostDataFixture, public ::testing::WithParamInterface<OwnCase>
{
};

TEST_P(OwnAddresses, FromTheDominantAndEachPersonality)
{
    const OwnCase &c = GetParam();
    standin::ResourceForkWriter fork;
    // The dominant personality's addresses, at indices 3 and 5 of list 1000.
    if (c.with_list)
        fork.addStringList(1000, list(5, {{3, "me@example.com"}, {5, "Me@Work.example"}}));
    for (const auto &pers : c.personalities)
        for (const auto &res : pers.second)
            fork.add(type_code(pers.first), std::int16_t(res.first), pstring(res.second));
    settings(fork);
    std::set<std::string> mine;
    EuGetMyAddrs(&plugin(), mine);
    EXPECT_EQ(c.expected, mine);
}

// Without list 1000 nothing is taken, not even ST01's. Personalities are read in order, so ST02
// still gives c@x, but its missing 1005 ends the scan before ST03.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnAddresses,
    ::testing::Values(OwnCase{"dominant_only", true, {}, {"me@example.com", "Me@Work.example"}},
                      OwnCase{"no_prefs_resource", false, {{"ST01", {{1003, "a@x"}}}}, {}},
                      OwnCase{"until_first_missing",
                              true,
                              {{"ST01", {{1003, "a@x"}, {1005, "b@x"}}},
                               {"ST02", {{1003, "c@x"}}},
                               {"ST03", {{1003, "d@x"}, {1005, "e@x"}}}},
                              {"me@example.com", "Me@Work.example", "a@x", "b@x", "c@x"}}),
    CaseName());

TEST_F(HostDataFixture, OwnAddressesNeedTheSettingsFile)
{
    std::set<std::string> mine;
    // With no settings file the failure is thrown; it does not come back as an empty set.
    EXPECT_THROW(EuGetMyAddrs(&plugin(), mine), Exception);
}

// Nickname lines end in \r. Aliases with one or several addresses give addresses. Bare alias
// lines, an alias without an address and note lines give none, and a case variant of an address
// already taken adds nothing.
TEST_F(HostDataFixture, AddressBooksMergedWithoutOwnAddresses)
{
    settings(plain_settings());
    const std::string long_line = "alias long " + std::string(1500, 'x') + " <long@z.example>\r";
    write_file(profile + "/Eudora Nicknames", "alias friend Friend <friend@example.org>\r"
                                              "alias two a@x.example, B <b@y.example>\r"
                                              "alias\ralias \ralias nobody Nobody\r"
                                              "note friend <note@example.org>\r"
                                              "alias case FRIEND@EXAMPLE.ORG\r"
                                              "alias me Me <ME@example.com>\r" +
                                                  long_line);
    write_file(profile + "/Nicknames Folder/book2", "alias c c@w.example\r");
    // A ._ sidecar beside a book is not read as a book.
    write_file(profile + "/Nicknames Folder/._book2", "alias bad bad@sidecar.example\r");
    HostBrevane &p = plugin(6);
    p.accept_addrbook = 1;
    {
        const EuResFile prefs(profile + "/Eudora Settings");
        EuMergeAddressBook(&p);
    }
    EXPECT_EQ((Brevane::addr_set{"friend@example.org", "a@x.example", "b@y.example",
                                 "long@z.example", "c@w.example"}),
              p.addrbook);
    EXPECT_TRUE(p.logged("\tstripping: me@example.com\n"));
    EXPECT_TRUE(p.logged("Merging Address Books:\n\t" + profile + "/Eudora Nicknames ("));
}

TEST_F(HostDataFixture, AddressBooksOffReadsNothing)
{
    settings(plain_settings());
    write_file(profile + "/Eudora Nicknames", "alias friend friend@example.org\r");
    HostBrevane &p = plugin(6);
    // With address books turned off, no file is read and nothing is logged.
    p.accept_addrbook = 0;
    const EuResFile prefs(profile + "/Eudora Settings");
    EuMergeAddressBook(&p);
    EXPECT_TRUE(p.addrbook.empty());
    EXPECT_EQ("", p.log_text);
}

TEST_F(HostDataFixture, EnumeratePluginsLogsBothFolders)
{
    write_file(profile + "/Eudora Items/Plugins/x.plugin", "");
    HostBrevane &p = plugin(6);
    EuEnumeratePlugins(&p);
    // A missing application folder is logged with opendir's code, and the search goes on to the
    // plugins folder and lists its file.
    EXPECT_TRUE(p.logged("Searching " + profile + "/app/Eudora Stuff\n\topendir failed: 2\n"));
    EXPECT_TRUE(p.logged("Searching " + profile + "/Eudora Items/Plugins\n"));
    EXPECT_TRUE(p.logged("\tx.plugin\n"));
}

} // namespace
