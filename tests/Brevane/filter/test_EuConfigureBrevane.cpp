// Host configuration: the filter rules by host version and options, the
// template file, the older version's rule, the spam mailboxes and whole runs.

#include "CaseName.h"
#include "FileShapes.h"
#include "HostDataFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <Carbon/Files.h>
#include <Carbon/Resources.h>

#include <QString>
#include <QWidget>

#include "EuConfigureBrevane.h"
#include "Exception.h"
#include "QOSGlue.h"
#include "file_faults.h"
#include "file_reader.h"
#include "mac_shims.h"

namespace
{

// Pieces of the expected rules, written out independently of the templates.
const std::string kJunkScore = "\xC7Junk Score\xC8";
// The literal is split after "\xC7" because a hex escape takes every hex digit that follows it,
// and 'B' is a hex digit; joined, the escape would swallow it.
const std::string kBody = "\xC7"
                          "Body\xC8";
// Builds the expected text of a rule that moves an incoming message to box when its junk-score
// header is greater than thresh, with tail holding any extra lines. For example, score_rule("50",
// ":Junk", "stop\n") gives "rule <header>:50", "id 1", "incoming", "header <header>", "verb
// greater", "value 50", "transfer :Junk", "stop", each ending in "\n".
std::string score_rule(const std::string &thresh, const std::string &box, const std::string &tail)
{
    return "rule " + kJunkScore + ":" + thresh + "\nid 1\nincoming\nheader " + kJunkScore +
           "\nverb greater\nvalue " + thresh + "\ntransfer " + box + "\n" + tail;
}
// Builds the expected rule that matches a body holding both Brevane's spam line and its "SPAM:
// Action: <action>" line, joined by "conjunction and". The version 5 cases expect this form of
// rule rather than the score form.
std::string report_rule(const std::string &action, const std::string &box, const std::string &tail)
{
    return "rule " + kBody + ":SPAM: Brevane identified\nid 1\nincoming\nheader " + kBody +
           "\nverb contains\nvalue SPAM: Brevane identified this message as spam.\nconjunction "
           "and\nheader " +
           kBody + "\nverb contains\nvalue SPAM: Action: " + action + "\ntransfer " + box + "\n" +
           tail;
}
// Expected rule for a message whose junk score is greater than thresh and whose body lacks
// Brevane's spam line. It always ends at the transfer to :Junk, with no stop line. Only the
// version 5 case with other_junk set expects it, and its threshold of 42 comes from junk_thresh.
std::string host_junk_rule(const std::string &thresh)
{
    return "rule " + kJunkScore + ":" + thresh + "\nid 1\nincoming\nheader " + kJunkScore +
           "\nverb greater\nvalue " + thresh + "\nconjunction and\nheader " + kBody +
           "\nverb !contains\nvalue SPAM: Brevane identified this message as spam.\ntransfer "
           ":Junk\n";
}

// One configuration row: a host version, the option flags copied onto the plugin, the two mailbox
// names as the user writes them, and the exact filter text EuGetFilter must produce.
struct FilterCase {
    const char *name;
    int version;
    int config_eudora, trash_spam, delete_spam, user_filters, other_junk, mark_read, delfetch;
    const char *spam_box;
    const char *trash_box;
    std::string expected;
};

using table_case::operator<<;

class FilterText : public HostDataFixture, public ::testing::WithParamInterface<FilterCase>
{
};

// out starts as "left over" so that a byte-exact match, including the empty expectation of
// delete_adds_no_rule, shows EuGetFilter replaces out rather than appending to it.
TEST_P(FilterText, ByteExact)
{
    const FilterCase &c = GetParam();
    HostBrevane &p = plugin(c.version);
    p.config_eudora = c.config_eudora;
    p.trash_spam = c.trash_spam;
    p.delete_spam = c.delete_spam;
    p.user_filters = c.user_filters;
    p.other_junk = c.other_junk;
    p.mark_read = c.mark_read;
    p.delfetch = c.delfetch;
    p.spam_box = c.spam_box;
    p.trash_box = c.trash_box;
    // Only host_junk_rule uses this value, as "42". The score rules keep thresholds of 50 and 75
    // whatever junk_thresh holds.
    p.junk_thresh = 42;
    std::string out = "left over";
    EuGetFilter(&p, out);
    EXPECT_EQ(c.expected, out);
}

// Rows to compare: mark_read adds "status 2"; delfetch adds "serverOpt 1" to each rule; host
// version 7 adds no host junk rule where version 5 does; without user_filters the 75 trash rule
// comes before the 50 junk rule, each with stop; with user_filters the order flips and no stop is
// written; config_eudora 0 on version 5 leaves only the trash report rule; delete alone writes
// nothing; a slash in a mailbox becomes a colon path. The UTF-8 name is written in Mac OS Roman.
INSTANTIATE_TEST_SUITE_P(
    HostVersionsAndOptions, FilterText,
    ::testing::Values(
        FilterCase{"v6_defaults", 6, 1, 0, 0, 0, 0, 0, 0, "Junk", "Trash",
                   score_rule("50", ":Junk", "stop\n")},
        FilterCase{"v6_mark_read", 6, 1, 0, 0, 0, 0, 1, 0, "Junk", "Trash",
                   score_rule("50", ":Junk", "status 2\nstop\n")},
        FilterCase{"v5_report_and_host_junk", 5, 1, 0, 0, 0, 1, 0, 0, "_Junk", "Trash",
                   report_rule("Quarantine", ":_Junk", "stop\n") + host_junk_rule("42")},
        FilterCase{"v6_host_junk_adds_nothing", 7, 1, 0, 0, 0, 1, 0, 0, "Junk", "Trash",
                   score_rule("50", ":Junk", "stop\n")},
        FilterCase{"trash_first_without_user_filters", 6, 1, 1, 0, 0, 0, 0, 1, "Junk",
                   "Spam/Trashed",
                   score_rule("75", ":Spam:Trashed", "serverOpt 1\nstop\n") +
                       score_rule("50", ":Junk", "serverOpt 1\nstop\n")},
        FilterCase{"quarantine_first_with_user_filters", 6, 1, 1, 0, 1, 0, 0, 0, "Junk", "Trash",
                   score_rule("50", ":Junk", "") + score_rule("75", ":Trash", "")},
        FilterCase{"v5_trash_report", 5, 0, 1, 0, 0, 0, 0, 0, "_Junk", "Trash",
                   report_rule("Trash", ":Trash", "stop\n")},
        FilterCase{"delete_adds_no_rule", 6, 0, 0, 1, 0, 0, 0, 0, "Junk", "Trash", ""},
        FilterCase{"nested_box", 6, 1, 0, 0, 0, 0, 0, 0, "Spam/Caught", "Trash",
                   score_rule("50", ":Spam:Caught", "stop\n")},
        FilterCase{"mac_roman_name", 6, 1, 0, 0, 0, 0, 0, 0,
                   "Pourriel/D\xC3\xA9"
                   "chets",
                   "Trash",
                   score_rule("50",
                              ":Pourriel:D\x8E"
                              "chets",
                              "stop\n")}),
    CaseName());

// Every name in the list must throw Exception: empty, absolute, holding a line break, carriage
// return or tab, a doubled slash, a "." or ".." component, a trailing slash, or a four-byte
// character. A plain nested name comes back unchanged, and fixup_mbx turns it into the colon path
// the rules use.
TEST(HostMailboxName, RefusesNamesThatCouldEscapeOrInject)
{
    for (const char *bad : {"", "/etc/Junk", "Junk\nrule x", "Spam\r", "a//b", "../Junk", "Spam/..",
                            "./Junk", "Spam/", "tab\tbox", "emoji \xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(EuHostMailboxName(bad), Exception);
    }
    EXPECT_EQ("Spam/Old", EuHostMailboxName("Spam/Old"));
    EXPECT_EQ(":Spam:Old", fixup_mbx("Spam/Old"));
}

// A newline in the spam mailbox would otherwise start a new rule line, so EuGetFilter must throw
// rather than return text. The parameterized fixture is used here only for its setup.
TEST_F(FilterText, BadSpamBoxStopsTheRulesInsteadOfInjectingLines)
{
    HostBrevane &p = plugin(6);
    p.spam_box = "Junk\nrule evil";
    std::string out;
    EXPECT_THROW(EuGetFilter(&p, out), Exception);
}

// The optional template file: data folder first, at most 10,239 bytes, up to a NUL.
struct TemplateCase {
    const char *name;
    std::string data_file;    // empty: none
    std::string install_file; // empty: none
    // The filter text expected after placeholders in the template are replaced.
    std::string expected;
};

class TemplateFile : public HostDataFixture, public ::testing::WithParamInterface<TemplateCase>
{
};

// Writes the template into the data folder, the install folder, or both, then checks EuGetFilter's
// output against the template after substitution. Nothing else in the plugin is set, so the
// defaults fill the placeholders.
TEST_P(TemplateFile, ReplacesTheBuiltInRules)
{
    const TemplateCase &c = GetParam();
    HostBrevane &p = plugin(6);
    if (!c.data_file.empty())
        write_file(p.config_dir() + "/Brevane/eufilt.txt", c.data_file);
    if (!c.install_file.empty())
        write_file(p.install_dir() + "/Brevane/eufilt.txt", c.install_file);
    std::string out;
    EuGetFilter(&p, out);
    EXPECT_EQ(c.expected, out);
}

// Traced values: "___STOP___" becomes "stop\n"; 12000 bytes are cut to 10239; in
// "3\n___MAILBOX___" the line "3" is dropped and the mailbox becomes ":Junk"; reading ends at the
// NUL, leaving "ab"; with no data-folder file the install folder's "___SPAMTHRESH___" becomes
// "50"; a data-folder file wins over an install-folder one; "___TRASHBOX___" becomes ":Trash".
INSTANTIATE_TEST_SUITE_P(
    Eufilt, TemplateFile,
    ::testing::Values(TemplateCase{"twenty_bytes", "rule ___STOP___ end!", "", "rule stop\n end!"},
                      TemplateCase{"cut_at_10239", std::string(12000, 'a'), "",
                                   std::string(10239, 'a')},
                      TemplateCase{"first_line_3_dropped", "3\n___MAILBOX___", "", ":Junk"},
                      TemplateCase{"up_to_nul", std::string("ab\0cd", 5), "", "ab"},
                      TemplateCase{"install_folder", "", "x ___SPAMTHRESH___", "x 50"},
                      TemplateCase{"data_folder_wins", "data", "install", "data"},
                      TemplateCase{"later_placeholder_in_value", "___TRASHBOX___", "", ":Trash"}),
    CaseName());

// Only a user's template can delete; the spam report names that action when one does.
TEST_F(TemplateFile, UserTemplateThatDeletesLetsTheReportSayDelete)
{
    HostBrevane &p = plugin(6);
    p.config_eudora = 1;
    p.delete_spam = 1;
    p.delete_thresh = 90;
    // Returns the text after "Action: " up to the next carriage return in the report for the given
    // score. The offset 8 is the length of "Action: ".
    const auto action = [&p](int score) {
        QString report;
        p.make_report(report, score, std::string());
        const std::string text = report.toStdString();
        const size_t at = text.find("Action: ");
        return text.substr(at + 8, text.find('\r', at) - at - 8);
    };
    const std::string data_file = p.config_dir() + "/Brevane/eufilt.txt";
    std::string out;

    // Even with delete_spam set, the built-in rules add no deleting rule, so a score of 95 still
    // reports Quarantine.
    EuGetFilter(&p, out); // the built-in rules
    EXPECT_EQ("Quarantine", action(95));

    // A template counts as deleting if it moves mail on a junk score greater than the delete
    // threshold, or matches the report's "SPAM: Action: Delete" line. The third row uses only the
    // spam threshold and the mailbox.
    const struct {
        const char *name;
        std::string text;
        int deletes;
    } cases[] = {
        {"junk_score_threshold",
         "rule \xC7Junk Score\xC8:___DELETETHRESH___\nid 1\nincoming\nheader \xC7Junk Score\xC8\n"
         "verb greater\nvalue ___DELETETHRESH___\ntransfer :Trash\n",
         1},
        {"report_line",
         "rule x\nheader \xC7"
         "Body\xC8\nverb contains\nvalue SPAM: Action: Delete\ntransfer :Trash\n",
         1},
        {"no_delete", "rule x\nvalue ___SPAMTHRESH___\ntransfer ___MAILBOX___\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(data_file, c.text);
        // Each run recomputes filters_delete from the template now on disk. The rows share one
        // plugin, so no_delete coming after the deleting rows shows the flag is cleared as well as
        // set.
        EuGetFilter(&p, out);
        EXPECT_EQ(c.deletes, p.filters_delete);
        EXPECT_EQ(c.deletes ? "Delete" : "Quarantine", action(95));
        EXPECT_EQ("Quarantine", action(90)); // at the threshold: the next lower action
    }
    // With the template gone, the next run falls back to the built-in rules and clears the flag
    // again.
    std::filesystem::remove(data_file);
    EuGetFilter(&p, out);
    EXPECT_EQ(0, p.filters_delete);
}

// The older version's rule in the host's filter file.
const std::string kOldRule = "rule \xC7"
                             "Body\xC8:SPAM: Brevane identified\rid 1\rincoming\rheader \xC7"
                             "Body\xC8\rverb contains\rvalue SPAM: Brevane identified this message "
                             "as spam.\rpriority 5\rtransfer :Brevane\rstop\r";
// A user's rule that must survive intact. Its lines end in '\r', as the host's filter file does,
// unlike the '\n' of EuGetFilter's output.
const std::string kUserRule = "rule Lists\rid 7\rincoming\rheader To\rverb contains\rvalue "
                              "list@example.org\rtransfer :Lists\r";
// A rule of the user's own that starts like the old one but is not it.
const std::string kLookalike = "rule \xC7"
                               "Body\xC8:SPAM: Brevane mine\rid 2\rincoming\rheader \xC7"
                               "Body\xC8\rverb contains\rvalue SPAM: Brevane identified this "
                               "message as spam.\rtransfer :Mine\r";

// Writes the host's "Eudora Filters" file under the profile and gives it a TEXT type and CSOm
// creator, so tests can check that a rewrite keeps both.
class OldFilter : public HostDataFixture
{
protected:
    std::string filters() const { return profile + "/Eudora Filters"; }
    void write_filters(const std::string &text)
    {
        write_file(filters(), text);
        ASSERT_TRUE(
            standin::setFinderInfo(filters(), standin::fourcc("TEXT"), standin::fourcc("CSOm")));
    }
};

// With no old rule present, the file keeps its bytes and no ".bak" copy is made.
TEST_F(OldFilter, AbsentRuleLeavesTheFileAlone)
{
    write_filters(kUserRule);
    EuRemoveOldFilter(&plugin());
    EXPECT_EQ(kUserRule, read_file(filters()));
    EXPECT_FALSE(exists(filters() + ".bak"));
}

// The lookalike comes first, so removal must match the old rule as a whole rather than its opening
// line. The user rules on both sides of the old rule show that only its text is cut.
TEST_F(OldFilter, RemovedWithBackupAndUserRulesKept)
{
    const std::string original = kLookalike + kUserRule + kOldRule + kUserRule;
    write_filters(original);
    EuRemoveOldFilter(&plugin());
    // Minimal matching leaves the old rule's last line end behind.
    EXPECT_EQ(kLookalike + kUserRule + "\r" + kUserRule, read_file(filters()));
    // The backup holds the file exactly as it was before the rewrite.
    EXPECT_EQ(original, read_file(filters() + ".bak"));
    EXPECT_TRUE(plugin().logged("\tfilter removed\n"));

    // The rewritten file must keep the type and creator set by write_filters.
    FSSpec spec;
    FInfo info;
    ASSERT_EQ(0, osx_path_to_fsspec(filters().c_str(), &spec));
    ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
    EXPECT_EQ(standin::fourcc("TEXT"), info.fdType);
    EXPECT_EQ(standin::fourcc("CSOm"), info.fdCreator);
    // No temporary file is left beside it.
    int files = 0;
    // Counts the profile entries whose names begin with "Eudora Filters". Two means the file and
    // its ".bak", so nothing else was left beside them.
    for (const auto &e : std::filesystem::directory_iterator(profile))
        files += e.path().filename().string().rfind("Eudora Filters", 0) == 0;
    EXPECT_EQ(2, files);
}

// A folder already at the backup path makes the backup fail. The filter file must then stay
// unchanged, and the log gives the path and the system's reason on a further-indented line.
TEST_F(OldFilter, FailedBackupLeavesTheFilterFileAsItWas)
{
    const std::string original = kUserRule + kOldRule;
    write_filters(original);
    // A folder where the backup belongs: it cannot be replaced by a file.
    write_file(filters() + ".bak/keep", "x");
    EuRemoveOldFilter(&plugin());
    EXPECT_EQ(original, read_file(filters()));
    EXPECT_TRUE(plugin().logged("\tcannot create " + filters() + ".bak\n\t\t" + filters() +
                                ".bak: Is a directory\n"));
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(profile))
        files += e.path().filename().string().rfind("Eudora Filters", 0) == 0;
    EXPECT_EQ(2, files); // the file and the folder, no temporary file
}

// With no filter file there is nothing to do, and no file is created.
TEST_F(OldFilter, MissingFileIsNoError)
{
    EuRemoveOldFilter(&plugin());
    EXPECT_FALSE(exists(filters()));
}

// Mailboxes: made by the host's callback when it has one, else here.
struct CreateCall {
    std::string parent; // "(none)" for the mail folder itself
    std::string name;
};
// record_create is a plain function pointer with no captures, so the calls it sees are kept in
// globals that ConfigureRun clears before each test.
std::vector<CreateCall> create_calls;
// What record_create returns to the plugin. It creates nothing on disk, so a mailbox found
// afterwards was made by the plugin itself.
short create_answer = 0;

// Records the parent's path, or "(none)" when the host passes no parent, together with the leaf
// name, and answers with create_answer.
short record_create(emsAllocate, win_emsCreateMailBoxDataS *data)
{
    create_calls.push_back({data->parent ? data->parent->path : "(none)", data->name});
    return create_answer;
}

class ConfigureRun : public HostDataFixture
{
protected:
    void SetUp() override
    {
        // Wrapped so a fatal failure in the base setup ends this setup before the globals are
        // reset.
        ASSERT_NO_FATAL_FAILURE(HostDataFixture::SetUp());
        create_calls.clear();
        create_answer = 0;
    }
    std::string plugin_filter() const
    {
        // Where EuConfigureBrevane writes the plug-in's filter.
        return profile + "/Eudora Items/Plugins/Plugin Filters/Brevane.pre";
    }
    // Path of a mailbox under the profile's mail folder. Nested names keep their slashes as
    // folders.
    std::string box(const std::string &name) const { return profile + "/Mail Folder/" + name; }
};

// 'STR#' 20100 with 62 entries whose last is "127" supplies the junk mask, logged as 0x7F. String
// 32470, "65", supplies the threshold.
TEST_F(ConfigureRun, WritesThePluginFilterFromTheHostsJunkSettings)
{
    standin::ResourceForkWriter fork = plain_settings();
    fork.addStringList(20100, list(62, {{62, "127"}})); // bit 7 clear: delete on server
    fork.addString(32470, "65");
    settings(fork);
    mailbox("Junk", {});
    HostBrevane &p = plugin(6);
    // Configuration opens the settings' resources, so the current resource file is saved here and
    // must be restored afterwards.
    const ResFileRefNum before = CurResFile();

    EXPECT_EQ(0, EuConfigureBrevane(&p, nullptr));
    EXPECT_EQ(before, CurResFile());
    EXPECT_EQ(65, p.junk_thresh);
    EXPECT_EQ(1, p.delfetch);
    EXPECT_TRUE(p.logged("Junk settings: 0x7F\n"));
    EXPECT_TRUE(p.logged("Configuring Eudora: Junk, Trash\n\tJunk: No, 65\n"));
    // A fresh profile has no "Plugin Filters" folder: it is made.
    std::string expected = score_rule("50", ":Junk", "serverOpt 1\nstop\n");
    // The plug-in filter file uses '\r' line ends, so the expected text is converted to match.
    for (char &c : expected)
        if (c == '\n')
            c = '\r';
    EXPECT_EQ(expected, read_file(plugin_filter()));
}

struct JunkCase {
    const char *name;
    bool has_list;
    std::vector<std::string> entries; // of 'STR#' 20100
    bool has_thresh;
    std::string thresh;
    const char *logged;
    int expected_thresh;
};

class JunkResources : public ConfigureRun, public ::testing::WithParamInterface<JunkCase>
{
};

// Builds a settings fork without plain_settings: only lists 700 and 900, plus whichever junk
// resources the row supplies. A usable threshold string is still taken when the mask cannot be
// read, as "70" in short_list shows.
TEST_P(JunkResources, FallBackToTheDefaults)
{
    const JunkCase &c = GetParam();
    standin::ResourceForkWriter fork;
    fork.addStringList(700, list(69, {}));
    fork.addStringList(900, list(26, {}));
    if (c.has_list)
        fork.addStringList(20100, c.entries);
    if (c.has_thresh)
        fork.addString(32470, c.thresh);
    settings(fork);
    mailbox("Junk", {});
    HostBrevane &p = plugin(6);
    EXPECT_EQ(0, EuConfigureBrevane(&p, nullptr));
    EXPECT_TRUE(p.logged(c.logged)) << p.log_text;
    // The default mask: the host's junk feature off, so no warning and no rule.
    EXPECT_TRUE(p.logged("Junk settings: 0x7FFFFFF\n")) << p.log_text;
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_EQ(0, p.other_junk);
    EXPECT_EQ(0, p.delfetch);
    EXPECT_EQ(c.expected_thresh, p.junk_thresh);
}

// Rows: no junk resources at all; a list of 10 entries that cannot reach entry 62; a mask that is
// not a number; a mask of -1. Thresholds "x" and "101" are refused and 50 is used, while "70" is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Missing, JunkResources,
    ::testing::Values(
        JunkCase{"no_resources", false, {}, false, "", "cannot read junk resource: -192\n", 50},
        JunkCase{"short_list", true, list(10, {}), true, "70",
                 "cannot retrieve junk setting: ", 70},
        JunkCase{"garbage_mask", true, list(62, {{62, "12abc"}}), true, "x",
                 "cannot retrieve junk setting: not a number: \"12abc\"\n", 50},
        JunkCase{"negative_mask", true, list(62, {{62, "-1"}}), true, "101",
                 "cannot retrieve junk threshold", 50}),
    CaseName());

// The mask 134217726 is one less than the default 0x7FFFFFF, so only its lowest bit is clear, and
// the host's junk feature reads as on.
TEST_F(ConfigureRun, HostJunkOnWarnsOnceAndAddsItsRule)
{
    standin::ResourceForkWriter fork = plain_settings();
    fork.addStringList(20100, list(62, {{62, "134217726"}}));
    settings(fork);
    mailbox("_Junk", {});
    HostBrevane &p = plugin(5);
    QWidget dialog; // the settings dialog that asked for the configuration
    EXPECT_EQ(0, EuConfigureBrevane(&p, &dialog));
    // Exactly one notice box is shown, on the window of the dialog passed in.
    ASSERT_EQ(1u, p.boxes.size());
    EXPECT_EQ(0x30, p.boxes[0].flags);
    EXPECT_EQ(QOSGlue::windowOf(&dialog), p.boxes[0].window);
    EXPECT_NE(0, p.boxes[0].window);
    EXPECT_NE(std::string::npos, p.boxes[0].text.find("Eudora's Junk feature is enabled"));
    EXPECT_EQ(1, p.other_junk);
    // With host version 5 and the host's junk feature on, the host junk rule with "verb !contains"
    // reaches the plug-in filter.
    EXPECT_NE(std::string::npos, read_file(plugin_filter()).find("verb !contains"));
}

// No settings file was written, so opening it fails. The current resource file must be restored
// even on this throw.
TEST_F(ConfigureRun, UnreadableSettingsFileFails)
{
    HostBrevane &p = plugin(6);
    const ResFileRefNum before = CurResFile();
    try {
        EuConfigureBrevane(&p, nullptr);
        FAIL() << "no exception";
    } catch (Exception &e) {
        EXPECT_EQ("cannot open " + profile + "/Eudora Settings: -43", e.str());
    }
    EXPECT_EQ(before, CurResFile());
}

// A settings file that the system refuses to read is not damaged: the refusal
// is logged with its reason, and the host is configured as with its
// resources missing.
TEST_F(ConfigureRun, RefusedSettingsFileIsToldAndTheDefaultsServe)
{
    standin::ResourceForkWriter fork = plain_settings();
    fork.addString(32470, "65");
    settings(fork);
    mailbox("Junk", {});
    HostBrevane &p = plugin(6);
    const ResFileRefNum before = CurResFile();
    // Starts at -1 so a run that never returns stays visible. The inner block ends the injected
    // fault before the checks read any files.
    int answer = -1;
    {
        file_faults::FailNth refused(1, EIO); // the settings file's sidecar
        answer = EuConfigureBrevane(&p, nullptr);
    }
    EXPECT_EQ(0, answer);
    EXPECT_EQ(before, CurResFile());
    EXPECT_TRUE(
        p.logged("cannot read " + profile + "/Eudora Settings: " + std::strerror(EIO) + "\n"))
        << p.log_text;
    EXPECT_EQ(50, p.junk_thresh);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_NE(std::string::npos, read_file(plugin_filter()).find("transfer :Junk"));
}

// A settings file past a resource file's bound is refused, not damaged: the
// refusal is logged with its reason and the defaults serve, as for a refused read.
TEST_F(ConfigureRun, SettingsFilePastItsBoundIsToldAndTheDefaultsServe)
{
    // The file that holds the settings' resources, whose size is checked here.
    const std::string sidecar = profile + "/._Eudora Settings";
    // One byte past 64 MiB, and 100 GiB; the log must give EFBIG for each.
    for (const off_t size : {off_t(64) << 20 | 1, off_t(100) << 30}) {
        SCOPED_TRACE(size);
        // Each pass starts without the file enlarged by the previous pass.
        std::filesystem::remove(sidecar);
        standin::ResourceForkWriter fork = plain_settings();
        fork.addString(32470, "65");
        settings(fork);
        mailbox("Junk", {});
        // truncate extends the file without writing data. If the file system refuses, the test is
        // skipped rather than failed.
        if (truncate(sidecar.c_str(), size) != 0) // sparse: no room taken
            GTEST_SKIP() << "cannot make a sparse file of " << size << ": " << strerror(errno);
        HostBrevane &p = plugin(6);
        // Cleared so the second pass cannot pass on the first pass's log line.
        p.log_text.clear();
        const ResFileRefNum before = CurResFile();
        EXPECT_EQ(0, EuConfigureBrevane(&p, nullptr));
        EXPECT_EQ(before, CurResFile());
        EXPECT_TRUE(
            p.logged("cannot read " + profile + "/Eudora Settings: " + std::strerror(EFBIG) + "\n"))
            << p.log_text;
        EXPECT_EQ(50, p.junk_thresh);
        EXPECT_TRUE(p.boxes.empty());
    }
}

// Whatever stands in the place of the settings file's sidecar, the host is
// configured as with its resources missing, and the log names it and why.
class HostSettingsShape : public ConfigureRun, public ::testing::WithParamInterface<FileShape>
{
};

TEST_P(HostSettingsShape, IsReadAsHoldingNoResources)
{
    const FileShape &shape = GetParam();
    settings(plain_settings());
    mailbox("Junk", {});
    const std::string sidecar = profile + "/._Eudora Settings";
    std::filesystem::remove(sidecar);
    // Each shape is made with the resource file bound, and the log must give the shape's own
    // error.
    ASSERT_TRUE(shape.make(sidecar, read_bounds::resource_file.max_bytes));
    HostBrevane &p = plugin(6);
    EXPECT_EQ(0, EuConfigureBrevane(&p, nullptr));
    EXPECT_TRUE(p.logged("cannot read " + profile +
                         "/Eudora Settings: " + std::strerror(shape.error) + "\n"))
        << p.log_text;
    EXPECT_EQ(50, p.junk_thresh);
    EXPECT_TRUE(p.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostSettingsShape, ::testing::ValuesIn(kFileShapes), CaseName());

// With no host callback, the plugin makes the missing folder and an empty mailbox with TEXT type
// and CSOm creator. It returns 1 and writes no plug-in filter on that start.
TEST_F(ConfigureRun, MissingSpamBoxWithoutCallbackIsMadeHereAndNeedsARestart)
{
    settings(plain_settings());
    HostBrevane &p = plugin(6);
    p.spam_box = "Spam/Caught"; // its folder is missing too
    const ResFileRefNum before = CurResFile();
    EXPECT_EQ(1, EuConfigureBrevane(&p, nullptr));
    EXPECT_EQ(before, CurResFile());
    ASSERT_TRUE(exists(box("Spam/Caught")));
    EXPECT_EQ("", read_file(box("Spam/Caught")));
    FSSpec spec;
    FInfo info;
    ASSERT_EQ(0, osx_path_to_fsspec(box("Spam/Caught").c_str(), &spec));
    ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
    EXPECT_EQ(standin::fourcc("TEXT"), info.fdType);
    EXPECT_EQ(standin::fourcc("CSOm"), info.fdCreator);
    EXPECT_TRUE(p.logged("\tMailbox Spam/Caught created\n"));
    EXPECT_FALSE(exists(plugin_filter()));

    // The next start finds it and makes the trash mailbox.
    p.trash_spam = 1;
    p.trash_box = "Trashed";
    // The spam box now exists but the trash box does not, so this start makes it and again returns
    // 1. Only the third start, with both boxes present, returns 0 and writes the filter.
    EXPECT_EQ(1, EuConfigureBrevane(&p, nullptr));
    EXPECT_TRUE(exists(box("Trashed")));
    EXPECT_EQ(0, EuConfigureBrevane(&p, nullptr));
    EXPECT_TRUE(exists(plugin_filter()));
}

// What stands where a missing mailbox would be made: told in the save notice
// with its reason, and the start goes on to write the plug-in's filter.
struct BlockedBoxCase {
    const char *name;
    const char *box;
    std::function<void(const std::string &)> block; // given the profile's mail folder
    const char *why;
};

class BlockedBox : public ConfigureRun, public ::testing::WithParamInterface<BlockedBoxCase>
{
};

// Whatever blocks the mailbox, the start still returns 0 and writes the filter. The one notice box
// quotes the full path, followed by the reason and a period.
TEST_P(BlockedBox, IsToldAndTheStartGoesOn)
{
    const BlockedBoxCase &c = GetParam();
    settings(plain_settings());
    c.block(profile + "/Mail Folder");
    HostBrevane &p = plugin(6);
    p.spam_box = c.box;
    EXPECT_EQ(0, EuConfigureBrevane(&p, nullptr));
    ASSERT_EQ(1u, p.boxes.size());
    EXPECT_NE(std::string::npos, p.boxes[0].text.find("\"" + box(c.box) + "\": " + c.why + "."))
        << p.boxes[0].text;
    EXPECT_TRUE(exists(plugin_filter()));
    EXPECT_FALSE(p.logged("Mailbox " + std::string(c.box) + " created"));
}

// Rows: a link to itself, a link into a folder that does not exist, and a plain file where the
// box's folder must go.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BlockedBox,
    ::testing::Values(BlockedBoxCase{"link_loop", "Junk",
                                     [](const std::string &mail) {
                                         std::filesystem::create_symlink("Junk", mail + "/Junk");
                                     },
                                     "Too many levels of symbolic links"},
                      BlockedBoxCase{"link_into_a_missing_folder", "Junk",
                                     [](const std::string &mail) {
                                         std::filesystem::create_symlink("gone/Junk",
                                                                         mail + "/Junk");
                                     },
                                     "No such file or directory"},
                      BlockedBoxCase{
                          "file_where_its_folder_goes", "Spam/Caught",
                          [](const std::string &mail) { std::ofstream(mail + "/Spam") << "mail"; },
                          "its folder cannot be created"}),
    CaseName());

struct CallbackCase {
    const char *name;
    const char *box;
    short answer;
    const char *parent;
    std::string sent_name; // Mac OS Roman
    int expected;
};

class CreateCallback : public ConfigureRun, public ::testing::WithParamInterface<CallbackCase>
{
};

// The Spam folder is made first, so only the leaf needs creating and exactly one callback call is
// expected.
TEST_P(CreateCallback, AsksTheHostFirst)
{
    const CallbackCase &c = GetParam();
    settings(plain_settings());
    std::filesystem::create_directories(box("Spam"));
    HostBrevane &p = plugin(6);
    p.host_callbacks().EMSCreateMailBoxCB = record_create;
    p.spam_box = c.box;
    create_answer = c.answer;
    EXPECT_EQ(c.expected, EuConfigureBrevane(&p, nullptr));
    ASSERT_EQ(1u, create_calls.size());
    EXPECT_EQ(c.parent, create_calls[0].parent);
    EXPECT_EQ(c.sent_name, create_calls[0].name);
    // The recording callback creates nothing, so the box exists only when a nonzero answer led the
    // plugin to make it itself.
    EXPECT_EQ(c.answer != 0, exists(box(c.box)));
    // The filter is written only on the starts that return 0, that is when the host accepted the
    // callback.
    EXPECT_EQ(c.expected == 0, exists(plugin_filter()));
}

// Top-level boxes are sent with no parent; nested ones send the folder and the leaf. A UTF-8 leaf
// is sent in Mac OS Roman. A nonzero answer makes the start return 1.
INSTANTIATE_TEST_SUITE_P(
    HostCallback, CreateCallback,
    ::testing::Values(CallbackCase{"top_level", "Junk", 0, "(none)", "Junk", 0},
                      CallbackCase{"in_folder", "Spam/Caught", 0, "Spam", "Caught", 0},
                      CallbackCase{"mac_roman_leaf",
                                   "Spam/D\xC3\xA9"
                                   "chets",
                                   0, "Spam",
                                   "D\x8E"
                                   "chets",
                                   0},
                      CallbackCase{"host_refuses", "Junk", 1, "(none)", "Junk", 1}),
    CaseName());

} // namespace
