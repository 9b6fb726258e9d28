// Filter settings and rule lists in the INI file.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "CaseName.h"
#include "ImportPrefs.h"
#include "TestBrevane.h"
#include "file_reader.h"
#include "settings_caps.h"
#include "strhelp.h"

namespace
{

// Tests, with GoogleTest, how the settings object reads, checks, converts and saves its INI
// settings and rule lists. Every test runs in the Settings fixture, with a fresh temporary folder
// and a TestBrevane whose older-engine import seam is set. Each test points the object at a folder
// and host version with use_folders and writes INI text. It then calls get_prefs, or get_set and
// set_set, and checks the fields, the message boxes collected in boxes and the log collected in
// log_text. A save only happens once prefs_loaded is set, and round trips read the saved file back
// through a second object, as a later start would.
const std::string kShippedDefaults = BREVANE_SOURCE_DIR "/Brevane/bundle/Default.ini";

// The settings reader with the older engine's preferences behind its seam.
Brevane::Seams older_engine()
{
    // Only the import seam is filled in; a default-constructed TestBrevane has no older engine to
    // import from, which the unread-object test relies on.
    Brevane::Seams seams;
    seams.import_older_prefs = import_older_prefs;
    return seams;
}

class Settings : public ::testing::Test
{
protected:
    // An assertion here stops the test before any use_folders call can point into a folder that
    // was never made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path() const { return dir.path().toStdString(); }

    QTemporaryDir dir;
    // Built with the import seam, so get_prefs in any test may merge older-engine preferences from
    // the folder's Brevane/user_prefs file when it exists.
    TestBrevane b{older_engine()};
};

struct DefaultsCase {
    const char *name;
    int version;
    bool shipped_defaults;
    const char *spam_box;
    int spam_report;
};
using table_case::operator<<;

// Version 5 hosts expect "_Junk" and the report forced on, while versions 6 and 7 expect "Junk"
// and report off. Whether the shipped defaults file is given changes neither field.
const DefaultsCase kDefaultsCases[] = {
    {"V5Bare", 5, false, "_Junk", 1},  {"V6Bare", 6, false, "Junk", 0},
    {"V7Bare", 7, false, "Junk", 0},   {"V5Shipped", 5, true, "_Junk", 1},
    {"V6Shipped", 6, true, "Junk", 0}, {"V7Shipped", 7, true, "Junk", 0},
};

class Defaults : public Settings, public ::testing::WithParamInterface<DefaultsCase>
{
};

TEST_P(Defaults, EveryFieldTakesItsDefault)
{
    const DefaultsCase &c = GetParam();
    // An empty string as the third argument reads with no defaults file at all, so the compiled-in
    // defaults alone must give these values.
    b.use_folders(path(), c.version, c.shipped_defaults ? kShippedDefaults : std::string());
    b.get_prefs();
    EXPECT_EQ(c.spam_box, b.spam_box);
    EXPECT_EQ(c.spam_report, b.spam_report);
    EXPECT_EQ(1, b.accept_addrbook);
    EXPECT_EQ(1, b.warn_undertrained);
    EXPECT_EQ(1, b.train_confirm);
    EXPECT_EQ(1, b.config_eudora);
    EXPECT_EQ(50, b.spam_thresh);
    EXPECT_EQ(0, b.trash_spam);
    EXPECT_EQ(75, b.trash_thresh);
    EXPECT_EQ("Trash", b.trash_box);
    EXPECT_EQ(0, b.delete_spam);
    EXPECT_EQ(100, b.delete_thresh);
    EXPECT_EQ(0, b.user_filters);
    EXPECT_EQ(0, b.other_junk);
    EXPECT_EQ(0, b.disable);
    EXPECT_EQ(1, b.disable_spamwatch);
    // No older engine's preferences: imported as "reject executables".
    EXPECT_EQ(1, b.reject_exec);
    // Reading with no older preferences still records the import as done, so a later start does
    // not try it again.
    EXPECT_EQ(1, b.IniReadInt("Settings", "imported-sa", 0));
    EXPECT_EQ(0, b.show_getting_started);
    EXPECT_EQ(0, b.mark_read);
    EXPECT_TRUE(b.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, Defaults, ::testing::ValuesIn(kDefaultsCases), CaseName());

// Before the settings file is read, the object already holds the settings'
// defaults: the same values a read with no file and no defaults file gives.
TEST_F(Settings, AnUnreadObjectHoldsTheDefaultsOfAMissingFile)
{
    // Member pointers let one loop compare every int option by name, and the name is streamed on
    // failure to show which field differs.
    const struct {
        const char *name;
        int Brevane::*field;
    } options[] = {
        {"accept_addrbook", &Brevane::accept_addrbook},
        {"warn_undertrained", &Brevane::warn_undertrained},
        {"disable", &Brevane::disable},
        {"disable_spamwatch", &Brevane::disable_spamwatch},
        {"train_confirm", &Brevane::train_confirm},
        {"config_eudora", &Brevane::config_eudora},
        {"spam_thresh", &Brevane::spam_thresh},
        {"trash_spam", &Brevane::trash_spam},
        {"trash_thresh", &Brevane::trash_thresh},
        {"delete_spam", &Brevane::delete_spam},
        {"delete_thresh", &Brevane::delete_thresh},
        {"user_filters", &Brevane::user_filters},
        {"other_junk", &Brevane::other_junk},
        {"reject_exec", &Brevane::reject_exec},
        {"spam_report", &Brevane::spam_report},
        {"show_getting_started", &Brevane::show_getting_started},
        {"mark_read", &Brevane::mark_read},
    };
    // Never read, so it holds only what construction sets.
    const TestBrevane unread;
    // Default construction leaves the import seam empty, so get_prefs has nothing to merge and the
    // comparison is with pure defaults.
    TestBrevane read; // no older engine to import from
    read.use_folders(path(), 7);
    read.get_prefs();
    for (const auto &o : options)
        EXPECT_EQ(read.*o.field, unread.*o.field) << o.name;
    EXPECT_EQ(read.trash_box, unread.trash_box);
}

TEST_F(Settings, ReportIsAlwaysOnForOlderHosts)
{
    b.use_folders(path(), 5);
    // The stored 0 is overridden: on a version 5 host the report stays 1 whatever the file says.
    b.write_ini("[Settings]\nspam-report=0\n");
    b.get_prefs();
    EXPECT_EQ(1, b.spam_report);
}

struct RaiseCase {
    int spam, trash, del;
    int want_spam, want_trash, want_del;
};

// A mailbox name the host cannot have is a settings problem: one box names the
// key, the value as the file writes it and why, and the default is used. An
// empty one is left for the start-up check to take as damaged.
struct BoxValueCase {
    const char *name;
    const char *key;
    // Percent codes as the INI holds them, for example "%2f" for a slash, so "..%2f..%2fescaped"
    // is read as "../../escaped".
    std::string stored; // as it stands in the file
    const char *used;   // the mailbox then used
    const char *told;   // part of the one box, or empty for none
};
// Each row names why the value fails, and the test looks for that text inside the one box.
// SubMailbox shows that a slash between valid levels is allowed. Empty expects no box and an empty
// mailbox, so the start-up check sees it.
const BoxValueCase kBoxValueCases[] = {
    {"EscapedUpward", "spam-box", "..%2f..%2fescaped", "Junk",
     "The setting spam-box in Brevane.ini is \"../../escaped\", which Brevane cannot use: "
     "empty, \".\" or \"..\" level.\n\nBrevane uses \"Junk\" instead."},
    {"Absolute", "trash-box", "%2fetc", "Trash", "is \"/etc\", which Brevane cannot use: absolute"},
    {"Controls", "spam-box", "a%0ab", "Junk", "is \"a%0ab\", which Brevane cannot use: control"},
    // A NUL is a control character like any other, never the value's end.
    {"Nul", "spam-box", "%00", "Junk", "is \"%00\", which Brevane cannot use: control"},
    {"NulInside", "spam-box", "a%00b", "Junk", "is \"a%00b\", which Brevane cannot use: control"},
    {"NulInsideTrash", "trash-box", "a%00b", "Trash",
     "is \"a%00b\", which Brevane cannot use: control"},
    {"NulAtTheEnd", "trash-box", "Old%00", "Trash",
     "is \"Old%00\", which Brevane cannot use: control"},
    // A NUL byte stored as it is, as a hand edit or a damaged disk leaves it.
    {"StoredNul", "spam-box", std::string("\0", 1), "Junk",
     "is \"%00\", which Brevane cannot use: control"},
    {"StoredNulInside", "trash-box", std::string("a\0b", 3), "Trash",
     "is \"a%00b\", which Brevane cannot use: control"},
    {"NotUtf8", "trash-box", "%ff%fe", "Trash", "is \"%ff%fe\", which Brevane cannot use: no Mac"},
    {"LongLevel", "spam-box",
     "Spam%2fxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Junk",
     "xxxxxx...\", which Brevane cannot use: a level longer than a host file name"},
    {"SubMailbox", "spam-box", "Spam%2fOld", "Spam/Old", ""},
    {"Empty", "spam-box", "", "", ""},
};

class BoxValues : public Settings, public ::testing::WithParamInterface<BoxValueCase>
{
};

TEST_P(BoxValues, AreToldAndTheDefaultUsed)
{
    const BoxValueCase &c = GetParam();
    b.use_folders(path(), 7);
    // The conversion marker keeps the old-default mailbox conversion from running and adding a box
    // of its own, so the only box left is the one for the bad value.
    b.write_ini(std::string("[Settings]\nmbx-Brevane-converted=1\n") + c.key + "=" + c.stored +
                "\n");
    b.get_prefs();
    // The key picks which field to check, since a row tests either spam-box or trash-box.
    EXPECT_EQ(c.used, std::string(c.key) == "spam-box" ? b.spam_box : b.trash_box);
    // An empty told string means the value is accepted, or left empty, with no box at all.
    if (!*c.told) {
        EXPECT_TRUE(b.boxes.empty());
        return;
    }
    ASSERT_EQ(1u, b.boxes.size());
    // The value in the box must be shown escaped. The stored-NUL rows write a real NUL byte yet
    // expect "%00" in the text.
    EXPECT_NE(std::string::npos, b.boxes[0].text.find(c.told)) << b.boxes[0].text;
    // Besides the box, the log must name the setting as key=, so the problem can be traced after
    // the box is gone.
    EXPECT_NE(std::string::npos, b.log_text.find(std::string("setting ") + c.key + "="))
        << b.log_text;
}

INSTANTIATE_TEST_SUITE_P(Table, BoxValues, ::testing::ValuesIn(kBoxValueCases), CaseName());

// A rule cut at its NUL would be another rule, and would be saved so: it is
// left out and told, once for all of them; the other rules stay.
TEST_F(Settings, RulesWithANulAreLeftOutAndTold)
{
    b.use_folders(path(), 7);
    using namespace std::string_literals;
    // The s suffix keeps the raw NUL in "3=c\0d" inside the string. Of the five rules, only "kept"
    // has no NUL, so four are told in one box: three from [reject_to] and one from
    // [accept_subject].
    b.write_ini("[Settings]\nmbx-Brevane-converted=1\n\n[reject_to]\ncount=4\n0=a%00b\n1=kept\n"
                "2=%00\n3=c\0d\n\n[accept_subject]\ncount=1\n0=x%00\n"s);
    b.get_prefs();
    EXPECT_EQ(Brevane::rule_set{"kept"}, b.reject_to);
    EXPECT_TRUE(b.accept_subject.empty());
    ASSERT_EQ(1u, b.boxes.size());
    // The box must start with the count and the first offender. Each offender also gets its own
    // log line, checked below.
    EXPECT_EQ(0u, b.boxes[0].text.find("4 rules in Brevane.ini hold a NUL byte (%00), which no "
                                       "rule can hold, the first of them rule 0 of [reject_to], "
                                       "\"a%00b\".\n\nBrevane leaves them out."))
        << b.boxes[0].text;
    for (const char *line :
         {"rule 0 of [reject_to], \"a%00b\", left out: it holds a NUL byte\n",
          "rule 2 of [reject_to], \"%00\", left out", "rule 3 of [reject_to], \"c%00d\", left out",
          "rule 0 of [accept_subject], \"x%00\", left out"})
        EXPECT_NE(std::string::npos, b.log_text.find(line)) << line;
}

// One rule left out is told as one, in the same box.
TEST_F(Settings, OneRuleLeftOutIsToldAsOne)
{
    b.use_folders(path(), 7);
    // With a single offender the box switches to singular wording, and it names that rule directly
    // instead of "the first of them".
    b.write_ini("[Settings]\nmbx-Brevane-converted=1\n\n[reject_from]\ncount=2\n0=kept\n1=a%00b\n");
    b.get_prefs();
    EXPECT_EQ(Brevane::rule_set{"kept"}, b.reject_from);
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0u, b.boxes[0].text.find("A rule in Brevane.ini holds a NUL byte (%00), which no "
                                       "rule can hold: rule 1 of [reject_from], \"a%00b\".\n\n"
                                       "Brevane leaves it out. To add it again,"))
        << b.boxes[0].text;
}

// A rule longer than a rule can be, written by hand or stored longer than the
// reader takes, would be saved escaped past what the next start reads, and
// read back cut: it is left out and told; rules at the cap stay whole.
TEST_F(Settings, RulesLongerThanARuleAreLeftOutAndTold)
{
    using settings_caps::kMaxValue;
    // Each "%e9" decodes to one byte, so latin1_escaped reads as exactly kMaxValue bytes and
    // stays. The 1,100 two-byte letters make 2,200 bytes, over the cap, and are left out.
    std::string latin1_escaped, accents; // 1,023 bytes each, and 1,100 letters of two bytes
    for (size_t i = 0; i < kMaxValue; ++i)
        latin1_escaped += "%e9";
    for (int i = 0; i < 1100; ++i)
        accents += "\xc3\xa9";
    // Every "%41" is three bytes in the file but one after decoding. The line is too long before
    // decoding, so it is dropped even though 2,000 decoded bytes would describe it.
    std::string stored_long; // 2,000 letters stored as codes: longer than the reader takes
    for (int i = 0; i < 2000; ++i)
        stored_long += "%41";
    b.use_folders(path(), 7);
    b.write_ini("[Settings]\nmbx-Brevane-converted=1\n\n[reject_subject]\ncount=4\n0=" + accents +
                "\n1=" + stored_long + "\n2=" + std::string(kMaxValue, 'k') +
                "\n3=" + latin1_escaped + "\n");
    b.get_prefs();
    // Rules 2 and 3 are the only ones at the cap rather than past it: kMaxValue letters k, and the
    // decoded form of latin1_escaped.
    const Brevane::rule_set kept{std::string(kMaxValue, 'k'), std::string(kMaxValue, '\xe9')};
    EXPECT_TRUE(kept == b.reject_subject);
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0u, b.boxes[0].text.find("2 rules in Brevane.ini are longer than 1023 bytes, which "
                                       "no rule can be, the first of them rule 0 of "
                                       "[reject_subject], \"%c3%a9"))
        << b.boxes[0].text;
    for (const char *line : {"rule 0 of [reject_subject], \"%c3%a9", "rule 1 of [reject_subject]"})
        EXPECT_NE(std::string::npos, b.log_text.find(line)) << line;
    EXPECT_NE(std::string::npos, b.log_text.find("left out: it is longer than 1023 bytes\n"));

    // Without this flag SaveIniSettings refuses to write, as NothingIsSavedBeforeThePrefsAreLoaded
    // shows.
    b.prefs_loaded = 1;
    b.SaveIniSettings();
    TestBrevane again{older_engine()};
    again.use_folders(path(), 7);
    again.get_prefs();
    // The saved file must hold only the kept rules, so a second start finds nothing to report.
    EXPECT_TRUE(again.boxes.empty());
    EXPECT_TRUE(kept == again.reject_subject);
}

TEST_F(Settings, ThresholdsAreRaisedInOrder)
{
    // The rows expect the spam threshold to be at least 50 and each later threshold to be raised
    // to the one before it. For example 95, 90, 100 becomes 95, 95, 100. The 150 row shows that
    // values over 100 are carried along, not clamped.
    const RaiseCase cases[] = {
        {30, 40, 45, 50, 50, 50},
        {95, 90, 100, 95, 95, 100},
        {60, 70, 65, 60, 70, 70},
        {150, 75, 100, 150, 150, 150}, // left for the start-up check to refuse
    };
    b.use_folders(path(), 7);
    for (const RaiseCase &c : cases) {
        // The same object rereads a rewritten file on each loop, so each row must fully overwrite
        // the thresholds. The marker keeps the mailbox conversion out of the way.
        b.write_ini("[Settings]\nspam-thresh=" + std::to_string(c.spam) +
                    "\ntrash-thresh=" + std::to_string(c.trash) +
                    "\ndelete-thresh=" + std::to_string(c.del) + "\nmbx-Brevane-converted=1\n");
        b.get_prefs();
        // The row's spam value is streamed to tell which row failed.
        EXPECT_EQ(c.want_spam, b.spam_thresh) << c.spam;
        EXPECT_EQ(c.want_trash, b.trash_thresh) << c.spam;
        EXPECT_EQ(c.want_del, b.delete_thresh) << c.spam;
    }
}

struct ConversionCase {
    const char *name;
    int version;
    const char *stored_box;
    const char *markers;
    const char *want_box;
    const char *message_start; // null: no message
};

const char kOldDefaultMsg[] = "The previous version of Brevane you had installed";
const char kV6Msg[] = "With this version of  Eudora, Brevane 3.0 uses the Junk mailbox";

// Only a spam-box of exactly "Brevane", or a sub-mailbox under it, counts as the old default;
// "BrevaneArchive" and "My Brevane" are left alone. On version 6, "_Junk" and "_Junk/..." move to
// "Junk" unless mbx-_Junk-converted is already set. Version 7 keeps "_Junk".
const ConversionCase kConversionCases[] = {
    {"OldDefault", 7, "Brevane", "", "Junk", kOldDefaultMsg},
    {"OldDefaultSubMailbox", 7, "Brevane/Spam", "", "Junk", kOldDefaultMsg},
    {"OldDefaultOnOlderHost", 5, "Brevane", "", "_Junk", kOldDefaultMsg},
    {"UserMailboxWithProductPrefix", 7, "BrevaneArchive", "", "BrevaneArchive", nullptr},
    {"ProductNameLaterInName", 7, "My Brevane", "", "My Brevane", nullptr},
    {"OldDefaultAlreadyConverted", 7, "Brevane", "mbx-Brevane-converted=1\n", "Brevane", nullptr},
    {"V6OldJunk", 6, "_Junk", "mbx-Brevane-converted=1\n", "Junk", kV6Msg},
    {"V6OldJunkSubMailbox", 6, "_Junk/Old", "mbx-Brevane-converted=1\n", "Junk", kV6Msg},
    {"V6UserMailboxWithJunkPrefix", 6, "_JunkMail", "mbx-Brevane-converted=1\n", "_JunkMail",
     nullptr},
    {"V7KeepsOldJunk", 7, "_Junk", "mbx-Brevane-converted=1\n", "_Junk", nullptr},
    {"V6AlreadyConverted", 6, "_Junk", "mbx-Brevane-converted=1\nmbx-_Junk-converted=1\n", "_Junk",
     nullptr},
};

class Conversions : public Settings, public ::testing::WithParamInterface<ConversionCase>
{
};

TEST_P(Conversions, ConvertOnlyTheOldDefaultOnce)
{
    const ConversionCase &c = GetParam();
    b.use_folders(path(), c.version);
    b.write_ini(std::string("[Settings]\nspam-box=") + c.stored_box + "\n" + c.markers);
    b.get_prefs();
    EXPECT_EQ(c.want_box, b.spam_box);
    if (c.message_start) {
        ASSERT_EQ(1u, b.boxes.size());
        EXPECT_EQ(0x40, b.boxes[0].flags);
        EXPECT_EQ(0u, b.boxes[0].text.find(c.message_start)) << b.boxes[0].text;
        // A conversion is written to the file at once, not only at the next save, so a crash
        // before a save cannot bring the old mailbox back.
        EXPECT_EQ(c.want_box, b.IniRead("Settings", "spam-box", "")); // written at once
    } else {
        EXPECT_TRUE(b.boxes.empty());
    }
    // The Brevane marker is set after any read, whether or not it converted anything. The _Junk
    // marker is set only on version 6 hosts.
    EXPECT_EQ(1, b.IniReadInt("Settings", "mbx-Brevane-converted", 0));
    EXPECT_EQ(c.version == 6 ? 1 : 0, b.IniReadInt("Settings", "mbx-_Junk-converted", 0));

    // The next start finds the markers and leaves everything alone.
    b.boxes.clear();
    b.get_prefs();
    EXPECT_EQ(c.want_box, b.spam_box);
    EXPECT_TRUE(b.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(SpamBox, Conversions, ::testing::ValuesIn(kConversionCases), CaseName());

TEST_F(Settings, OldDefaultMessageNamesReleaseAndMailbox)
{
    b.use_folders(path(), 7);
    b.write_ini("[Settings]\nspam-box=Brevane\n");
    b.get_prefs();
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_NE(std::string::npos,
              b.boxes[0].text.find("Brevane 3.0 uses the Junk mailbox by default"));
}

struct SectionCase {
    const char *name;
    const char *section_text;
    Brevane::rule_set want;
};

// Gaps shows that a missing index below count is skipped, not an end. NegativeCount and NoCount
// read nothing, and keys past count are ignored. Values are decoded from percent codes, and
// duplicates collapse because rule_set holds each text once.
const SectionCase kSectionCases[] = {
    {"Gaps", "count=3\n0=b@example.com\n2=a@example.com\n", {"a@example.com", "b@example.com"}},
    {"EmptyValueSkipped", "count=2\n0=\n1=x\n", {"x"}},
    {"NegativeCount", "count=-1\n0=x\n", {}},
    {"NoCount", "0=x\n1=y\n", {}},
    {"DuplicatesCollapse", "count=2\n0=x\n1=x\n", {"x"}},
    {"BeyondCountIgnored", "count=1\n0=x\n1=y\n", {"x"}},
    {"EncodedValue", "count=1\n0=free%20money%3d%25\n", {"free money=%"}},
};

class RuleSections : public Settings, public ::testing::WithParamInterface<SectionCase>
{
};

TEST_P(RuleSections, ReadAsStored)
{
    const SectionCase &c = GetParam();
    b.use_folders(path(), 7);
    b.write_ini(std::string("[reject_subject]\n") + c.section_text);
    // The set starts non-empty, so the expected sets, which lack "left over", show that get_set
    // replaces the set's contents rather than adding to them.
    Brevane::rule_set set{"left over"};
    b.get_set(set, "reject_subject");
    EXPECT_EQ(c.want, set);
}

INSTANTIATE_TEST_SUITE_P(Lists, RuleSections, ::testing::ValuesIn(kSectionCases), CaseName());

TEST_F(Settings, DamagedCountCannotStallTheStart)
{
    b.use_folders(path(), 7);
    // A count near INT_MAX must not make the reader walk billions of keys. The test expects it to
    // stop at the missing index 10000, keep the rules it found and log why.
    b.write_ini("[accept_to]\ncount=2147483647\n0=a\n1=b\n");
    Brevane::rule_set set;
    b.get_set(set, "accept_to");
    EXPECT_EQ((Brevane::rule_set{"a", "b"}), set);
    EXPECT_NE(
        std::string::npos,
        b.log_text.find("[accept_to] count 2147483647, no rule 10000: reading stops there\n"));
}

// `n` rule texts that sort in the order they are made: "r00000", "r00001", ...
Brevane::rule_set numbered_rules(int n, const char *stem = "r")
{
    Brevane::rule_set rules;
    for (int i = 0; i < n; ++i)
        rules.insert(strprintf("%s%05d", stem, i));
    return rules;
}

// More rules than a set takes where rules are added: a file that holds them
// keeps them all, from start to save to start.
TEST_F(Settings, FileWithMoreRulesThanTheCapKeepsThemAll)
{
    b.use_folders(path(), 7);
    // Fifty past kMaxRules, so the file holds more rules than add_rule would ever allow into one
    // set.
    const Brevane::rule_set many = numbered_rules(Brevane::kMaxRules + 50);
    std::string section = strprintf("[accept_from]\ncount=%zu\n", many.size());
    int i = 0;
    for (const std::string &rule : many)
        section += strprintf("%d=%s\n", i++, rule.c_str());
    b.write_ini(section);
    // Each batch reads the file once and writes it once, as a start and a save do.
    {
        // The batch's scope decides when it ends. This first block reads and writes back inside
        // one batch, and the second batch below lasts to the end of the test.
        EmsPlugin::IniBatch batch(b);
        Brevane::rule_set read;
        b.get_set(read, "accept_from");
        EXPECT_EQ(many.size(), read.size());
        // Writing the full set back shows the save path does not cut the set to kMaxRules.
        b.set_set(read, "accept_from");
    }
    EmsPlugin::IniBatch batch(b);
    Brevane::rule_set again;
    b.get_set(again, "accept_from");
    EXPECT_EQ(many, again);
}

// Every set at its cap of rules, each rule as long as a rule line can be, and
// every byte one the writer escapes: the saved file is within the bound the
// reader takes, and the next start reads every rule back whole.
TEST_F(Settings, RulesAtEveryCapInTheWorstEscapingReadBackWhole)
{
    b.use_folders(path(), 7);
    b.write_ini("[Settings]\nmbx-Brevane-converted=1\n");
    b.get_prefs();
    b.prefs_loaded = 1;
    // kRuleSets pairs each rule set's member pointer with its section name, so one loop fills and
    // later checks every list.
    for (const Brevane::RuleSet &r : Brevane::kRuleSets) {
        Brevane::rule_set &set = b.*r.set;
        // Rules are added until each set reaches kMaxRules, so every list ends exactly at the cap.
        for (size_t i = 0; set.size() < Brevane::kMaxRules; ++i) {
            // A rule of all '%' signs escapes to its largest stored form, three bytes per byte.
            std::string rule(settings_caps::kMaxValue, '%');
            // The first three bytes hold i in base 128, each from 0x80 to 0xFF, so the rules stay
            // distinct for i below 128 cubed and every byte is one the writer escapes. For example
            // i = 130 gives 0x82, 0x81, 0x80.
            for (size_t n = i, at = 0; at < 3; n /= 128, ++at) // distinct, and escaped
                rule[at] = static_cast<char>(0x80 + n % 128);
            set.insert(rule);
        }
    }
    b.SaveIniSettings();
    // The streamed text is only read when boxes is non-empty, so boxes[0] is never read from an
    // empty vector.
    ASSERT_TRUE(b.boxes.empty()) << b.boxes[0].text;
    const std::uintmax_t size = std::filesystem::file_size(b.ini_path());
    // The file must be larger than every list at its cap, each value at its stored maximum, and
    // yet no larger than the reader's bound on the settings file. The writer's worst case must
    // therefore fit what the reader accepts.
    EXPECT_GT(size,
              settings_caps::kRuleLists * Brevane::kMaxRules * settings_caps::kMaxStoredValue);
    EXPECT_LE(size, read_bounds::settings.max_bytes);

    TestBrevane again{older_engine()};
    again.use_folders(path(), 7);
    {
        // The batch closes before the checks, as a start's single read of the file would.
        EmsPlugin::IniBatch start(again); // one read of the file, as a start does
        again.get_prefs();
    }
    EXPECT_TRUE(again.boxes.empty());
    for (const Brevane::RuleSet &r : Brevane::kRuleSets) {
        SCOPED_TRACE(r.section);
        EXPECT_EQ(Brevane::kMaxRules, (again.*r.set).size());
        EXPECT_TRUE(again.*r.set == b.*r.set);
    }
}

// The case: 10,050 senders of the older engine. The rules past the
// cap are left out, and the user and the log are told how many and why.
TEST_F(Settings, ImportLeavesOutWhatIsPastTheCapAndSaysSo)
{
    b.use_folders(path(), 7);
    // One accept_from rule is already in the file, so the import can add only kMaxRules minus one
    // more. Of the 10,050 imported lines, 9,999 fit and 51 are left out.
    b.write_ini("[accept_from]\ncount=1\n0=mine@example.com\n");
    // The older engine's preferences are read from Brevane/user_prefs under the plug-in folder;
    // the box is expected to show that path.
    QDir().mkpath(QString::fromStdString(path() + "/Brevane"));
    {
        std::ofstream prefs(path() + "/Brevane/user_prefs");
        for (const std::string &rule : numbered_rules(Brevane::kMaxRules + 50))
            prefs << "whitelist_from " << rule << "\n";
        // A blacklist line past the long whitelist shows the cap on one set does not stop the
        // import of another.
        prefs << "blacklist_from spam@example.net\n";
    }
    b.get_prefs();
    EXPECT_EQ(Brevane::kMaxRules, b.accept_from.size());
    EXPECT_EQ(1u, b.accept_from.count("mine@example.com"));
    EXPECT_EQ(Brevane::rule_set{"spam@example.net"}, b.reject_from);
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_NE(std::string::npos,
              b.boxes[0].text.find("51 of the 10050 whitelist_from lines: Brevane keeps at most "
                                   "10000 Accept From rules.\n"))
        << b.boxes[0].text;
    EXPECT_NE(std::string::npos, b.boxes[0].text.find(path() + "/Brevane/user_prefs"));
    EXPECT_NE(std::string::npos, b.log_text.find("import: 51 of 10050 whitelist_from lines left "
                                                 "out: accept_from holds at most 10000 rules\n"))
        << b.log_text;
}

struct AddCase {
    const char *name;
    size_t held;      // accept_from rules already there
    const char *line; // the rule added
    bool added;
};

// At the cap a new rule is refused, but a rule the set already holds is accepted because nothing
// grows. A full Accept From set does not block a Reject From rule.
const AddCase kAddCases[] = {
    {"BelowTheCap", Brevane::kMaxRules - 1, "Accept From new@example.com", true},
    {"AtTheCap", Brevane::kMaxRules, "Accept From new@example.com", false},
    {"AtTheCapOneItHolds", Brevane::kMaxRules, "Accept From r00007", true},
    {"AtTheCapAnotherSet", Brevane::kMaxRules, "Reject From new@example.com", true},
};

class AddRule : public Settings, public ::testing::WithParamInterface<AddCase>
{
};

TEST_P(AddRule, RefusedOnlyPastTheCap)
{
    const AddCase &c = GetParam();
    // The held rules replace accept_from outright; reject_from stays empty, so the summed sizes
    // below track growth in either set.
    b.accept_from = numbered_rules(static_cast<int>(c.held));
    const size_t rules_before = b.accept_from.size() + b.reject_from.size();
    std::string why;
    EXPECT_EQ(c.added, b.add_rule(c.line, why));
    const bool grew = b.accept_from.size() + b.reject_from.size() > rules_before;
    // r00007 is among the held rules, so adding it succeeds without growing any set; every other
    // accepted line adds one rule.
    EXPECT_EQ(c.added && std::string(c.line).find("r00007") == std::string::npos, grew);
    // A refusal must fill why with the cap and the current count; an accepted rule leaves why
    // empty.
    EXPECT_EQ(c.added ? ""
                      : "Brevane keeps at most 10000 Accept From rules, and it has 10000.  "
                        "Remove one of them before you add another.",
              why);
}

INSTANTIATE_TEST_SUITE_P(Table, AddRule, ::testing::ValuesIn(kAddCases), CaseName());

// Rules whose escaped form is far longer than the rule: each reads back
// whole, so that rules alike in their first bytes stay apart.
TEST_F(Settings, RulesThatGrowWhenEscapedReadBackWhole)
{
    // 171 two-byte letters make 342 bytes before escaping.
    std::string cyrillic; // 171 letters of a subject in UTF-8
    for (int i = 0; i < 171; ++i)
        cyrillic += "\xd0\xb6";
    const struct {
        const char *name;
        std::string stem;
    } rows[] = {
        {"Latin1Letters", std::string(404, '\xe9')},
        {"Utf8Cyrillic", cyrillic},
        {"PercentSigns", std::string(settings_caps::kMaxValue - 1, '%')},
    };
    b.use_folders(path(), 7);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The three rules differ only in their last byte, so a read that cut the long escaped form
        // would merge them into one.
        const Brevane::rule_set three{row.stem + "a", row.stem + "b", row.stem + "c"};
        b.set_set(three, "reject_to");
        Brevane::rule_set back;
        b.get_set(back, "reject_to");
        EXPECT_TRUE(three == back);
    }
}

TEST_F(Settings, RuleSetRoundTripsAndShrinks)
{
    b.use_folders(path(), 7);
    // Each rule holds a byte the writer escapes: a star, a space, '=', '%' and high Latin-1 bytes.
    const Brevane::rule_set five{"*@*example.com", "a b", "c=d", "e%f", "\xe9t\xe9"};
    b.set_set(five, "accept_from");
    Brevane::rule_set back;
    b.get_set(back, "accept_from");
    EXPECT_EQ(five, back);

    const Brevane::rule_set two{"x", "y"};
    b.set_set(two, "accept_from");
    // get_set replaces the set's contents, so back holds only the two new rules, not a mix with
    // the earlier five.
    b.get_set(back, "accept_from");
    EXPECT_EQ(two, back);
    EXPECT_EQ(2, b.IniReadInt("accept_from", "count", -1));
    // set_set rewrites count and the keys it needs but leaves keys from a longer earlier list.
    // Reading keeps to count, so key "4" is never read as a rule.
    EXPECT_NE("", b.IniRead("accept_from", "4", "")); // old keys stay behind
}

TEST_F(Settings, OlderEnginePrefsMergeOnceIntoRules)
{
    b.use_folders(path(), 7);
    // reject-exec=0 is already in the file, so the import must not turn it back on.
    b.write_ini("[Settings]\nreject-exec=0\n[accept_from]\ncount=1\n0=mine@example.com\n");
    QDir().mkpath(QString::fromStdString(path() + "/Brevane"));
    std::ofstream(path() + "/Brevane/user_prefs") << "whitelist_from old@example.com\n";
    b.get_prefs();
    EXPECT_EQ((Brevane::rule_set{"mine@example.com", "old@example.com"}), b.accept_from);
    EXPECT_EQ(0, b.reject_exec); // the user's own choice stays

    // The first read records the import as done, so this object does not merge user_prefs again.
    // The merged rule was never saved, so it is gone.
    TestBrevane again{older_engine()}; // the next start reads the file's rules only
    again.use_folders(path(), 7);
    again.get_prefs();
    EXPECT_EQ(Brevane::rule_set{"mine@example.com"}, again.accept_from);
}

TEST_F(Settings, NothingIsSavedBeforeThePrefsAreLoaded)
{
    b.use_folders(path(), 7);
    // Changes made before get_prefs must never reach the file, or a save could wipe rules that
    // were never loaded.
    b.accept_from.insert("x@example.com");
    b.SaveIniSettings();
    EXPECT_NE(std::string::npos, b.log_text.find("preferences not loaded, refusing to save\n"));
    // The INI text holds no accept_from section at all, so nothing was written.
    EXPECT_EQ(std::string::npos, b.ini_text().find("accept_from"));
}

TEST_F(Settings, SaveAndLoadAgree)
{
    b.use_folders(path(), 7);
    // A read first, as a real start does, so the save writes over loaded settings; prefs_loaded is
    // still set by hand below.
    b.get_prefs();
    b.prefs_loaded = 1;
    b.accept_addrbook = 0;
    b.warn_undertrained = 0;
    b.train_confirm = 0;
    b.config_eudora = 0;
    b.spam_thresh = 61;
    // A mailbox with a slash and a space checks that the value is escaped on save and decoded on
    // load.
    b.spam_box = "Spam/Held mail";
    b.trash_spam = 1;
    b.trash_thresh = 72;
    b.trash_box = "Bin";
    b.delete_spam = 1;
    b.delete_thresh = 93;
    b.user_filters = 1;
    b.other_junk = 1;
    b.disable = 1;
    b.disable_spamwatch = 0;
    b.reject_exec = 0;
    b.show_getting_started = 1;
    b.spam_report = 1;
    b.mark_read = 1;
    b.accept_from = {"a@example.com"};
    b.reject_from = {"b@example.com"};
    b.accept_to = {"c@example.com"};
    b.reject_to = {"d@example.com"};
    b.accept_subject = {"hello"};
    b.reject_subject = {"viagra"};
    b.accept_attachment = {"report.pdf"};
    b.reject_attachment = {"*.zip"};
    b.SaveIniSettings();

    // A second object, with its own import seam, must read the same values from the file alone.
    TestBrevane again{older_engine()};
    again.use_folders(path(), 7);
    again.get_prefs();
    EXPECT_EQ(0, again.accept_addrbook);
    EXPECT_EQ(0, again.warn_undertrained);
    EXPECT_EQ(0, again.train_confirm);
    EXPECT_EQ(0, again.config_eudora);
    EXPECT_EQ(61, again.spam_thresh);
    EXPECT_EQ("Spam/Held mail", again.spam_box);
    EXPECT_EQ(1, again.trash_spam);
    EXPECT_EQ(72, again.trash_thresh);
    EXPECT_EQ("Bin", again.trash_box);
    EXPECT_EQ(1, again.delete_spam);
    EXPECT_EQ(93, again.delete_thresh);
    EXPECT_EQ(1, again.user_filters);
    EXPECT_EQ(1, again.other_junk);
    EXPECT_EQ(1, again.disable);
    EXPECT_EQ(0, again.disable_spamwatch);
    EXPECT_EQ(0, again.reject_exec);
    EXPECT_EQ(1, again.show_getting_started);
    EXPECT_EQ(1, again.spam_report);
    EXPECT_EQ(1, again.mark_read);
    EXPECT_EQ(b.accept_from, again.accept_from);
    EXPECT_EQ(b.reject_from, again.reject_from);
    EXPECT_EQ(b.accept_to, again.accept_to);
    EXPECT_EQ(b.reject_to, again.reject_to);
    EXPECT_EQ(b.accept_subject, again.accept_subject);
    EXPECT_EQ(b.reject_subject, again.reject_subject);
    EXPECT_EQ(b.accept_attachment, again.accept_attachment);
    EXPECT_EQ(b.reject_attachment, again.reject_attachment);
}

struct AppendCase {
    const char *name;
    const char *line;
    Brevane::rule_set Brevane::*set; // null: filed nowhere
    const char *text;
};

// The prefix must match exactly and with its case. Lowercase "accept from" and "Subj" with no verb
// are filed nowhere, and a prefix with nothing after it adds no rule.
const AppendCase kAppendCases[] = {
    {"AcceptFrom", "Accept From joe@example.com", &Brevane::accept_from, "joe@example.com"},
    {"RejectFromDomain", "Reject From *@*example.com", &Brevane::reject_from, "*@*example.com"},
    {"AcceptTo", "Accept To me@example.org", &Brevane::accept_to, "me@example.org"},
    {"RejectTo", "Reject To *@*spam.example", &Brevane::reject_to, "*@*spam.example"},
    {"AcceptSubj", "Accept Subj weekly *", &Brevane::accept_subject, "weekly *"},
    {"AcceptSubjectWord", "Accept Subject hello", &Brevane::accept_subject, "ct hello"},
    {"RejectSubj", "Reject Subj buy", &Brevane::reject_subject, "buy"},
    {"AcceptAttachment", "Accept Attachment a.txt", &Brevane::accept_attachment, "a.txt"},
    {"RejectAttachment", "Reject Attachment *.scr", &Brevane::reject_attachment, "*.scr"},
    {"PrefixAtTheEnd", "Accept To", nullptr, nullptr},
    {"NoPrefix", "Subj hello", nullptr, nullptr},
    {"LowerCase", "accept from joe@example.com", nullptr, nullptr},
};

class AppendRule : public Settings, public ::testing::WithParamInterface<AppendCase>
{
};

TEST_P(AppendRule, FilesIntoTheNamedSet)
{
    const AppendCase &c = GetParam();
    // Appending the same line twice checks that a duplicate leaves a single rule in the set.
    b.append_rule(c.line);
    b.append_rule(c.line);
    Brevane::rule_set Brevane::*sets[] = {&Brevane::accept_from,       &Brevane::reject_from,
                                          &Brevane::accept_to,         &Brevane::reject_to,
                                          &Brevane::accept_subject,    &Brevane::reject_subject,
                                          &Brevane::accept_attachment, &Brevane::reject_attachment};
    // A member pointer equal to c.set marks the only set that may hold anything; null matches
    // none, so every set must stay empty.
    for (auto set : sets) {
        if (set == c.set)
            EXPECT_EQ(Brevane::rule_set{c.text}, b.*set);
        else
            EXPECT_TRUE((b.*set).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AppendRule, ::testing::ValuesIn(kAppendCases), CaseName());

// A save at exit into a plug-in folder the host cannot write: one log line that
// names the file and the reason, and one notice, however many rules there are;
// no failure report, so the engine is not killed once per key.
struct UnwritableCase {
    const char *name;
    const char *reason;
};

const UnwritableCase kUnwritableCases[] = {
    {"missing_folder", "No such file or directory"},
    {"folder_where_the_file_is", "Is a directory"},
};

class UnwritableSave : public Settings, public ::testing::WithParamInterface<UnwritableCase>
{
};

TEST_P(UnwritableSave, EightThousandRulesAreOneLineAndOneNotice)
{
    const UnwritableCase &c = GetParam();
    const bool missing = std::string(c.name) == "missing_folder";
    // A folder that does not exist makes the open fail with "No such file or directory".
    b.use_folders(missing ? path() + "/missing" : path(), 7);
    if (!missing) {
        // A directory made where the INI file would go makes the open fail with "Is a directory".
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(b.ini_path())));
    }
    b.prefs_loaded = 1;
    // 8,000 rules mean thousands of keys written. The checks below demand one log line and one
    // box, not one per key.
    for (int i = 0; i < 8000; ++i)
        b.reject_from.insert("sender" + std::to_string(i) + "@example.com");
    // Clearing the log first lets the save's output be compared exactly with the single expected
    // line.
    b.log_text.clear();

    b.SaveIniSettings();
    EXPECT_EQ("\tnot written: " + b.ini_path() + ": " + c.reason + "\n", b.log_text);
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_NE(std::string::npos, b.boxes[0].text.find(b.ini_path()));
    EXPECT_NE(std::string::npos, b.boxes[0].text.find(c.reason));
    // No failure is recorded, so the save's error does not count against the engine.
    EXPECT_EQ(0, b.failures());
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableSave, ::testing::ValuesIn(kUnwritableCases),
                         CaseName());

} // namespace
