// The older engine's client: its preference file, the one-time import into the
// rule sets, and its process client against a fake engine.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "CaseName.h"
#include "CommaLocale.h"
#include "FileShapes.h"
#include "ISubProcFactory.h"
#include "ImportPrefs.h"
#include "RecordingLog.h"
#include "SA.h"
#include "TestBrevane.h"
#include "file_faults.h"
#include "file_reader.h"

namespace
{

// The fake engine script in the source tree, run through /bin/sh by the process client below.
const std::string kFakeEngine = BREVANE_SOURCE_DIR "/tests/Brevane/engine/fake_older_engine.sh";

// Each test gets a fresh temporary directory, and the prefs file is written at its root.
class OlderEngine : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path() const { return dir.path().toStdString(); }
    void write_prefs(const std::string &text) const
    {
        // Binary mode, so "\r\n", lone "\r" and NUL bytes reach the file exactly as the cases give
        // them.
        std::ofstream(path() + "/user_prefs", std::ios::binary) << text;
    }
    // The second argument names the directory whose user_prefs is read; the result of get_prefs is
    // not checked here, so a missing file leaves the record at its defaults.
    SA::Prefs read_prefs() const
    {
        SA sa("dummy", path(), "dummy");
        SA::Prefs prefs;
        sa.get_prefs(prefs);
        return prefs;
    }
    QTemporaryDir dir;
};

using Set = std::set<std::string>;

struct ListCase {
    const char *name;
    const char *file;
    // A pointer to the Prefs member the case checks, so one test body covers any of the lists.
    Set SA::Prefs::*list;
    Set expected;
};
using table_case::operator<<;

const ListCase kListCases[] = {
    {"Sender", "whitelist_from *@friends.example\n", &SA::Prefs::white_from, {"*@friends.example"}},
    {"EscapedHash",
     "blacklist_subject Win \\#1 \\\\#2 prize\n",
     &SA::Prefs::black_subj,
     {"Win #1 #2 prize"}},
    {"CrLfStripped",
     "blacklist_from spam@bad.example\r\n",
     &SA::Prefs::black_from,
     {"spam@bad.example"}},
    {"EveryList",
     "whitelist_to me@home.example\nblacklist_to list@bulk.example\n"
     "whitelist_subject [team]\nwhitelist_attachment *.pdf\nblacklist_attachment *.scr\n",
     &SA::Prefs::white_attach,
     {"*.pdf"}},
    {"LeadingBlankIgnored", " whitelist_from a@b.example\n", &SA::Prefs::white_from, {}},
    {"KeywordRunOn", "whitelist_fromXa@b.example\n", &SA::Prefs::white_from, {"a@b.example"}},
    {"EmptyAndBlankSkipped",
     "whitelist_from\nwhitelist_from \nwhitelist_from  \t \n",
     &SA::Prefs::white_from,
     {}},
    {"ByteOrderMarkFirst",
     "\xef\xbb\xbfwhitelist_from a@b.example\n",
     &SA::Prefs::white_from,
     {"a@b.example"}},
    {"LastLineWithoutLineEnd", "blacklist_to x@y.example", &SA::Prefs::black_to, {"x@y.example"}},
    {"Languages", "ok_languages en  fr\n", &SA::Prefs::ok_lang, {"en", "fr"}},
    // "whitelist_to" is not a prefix of "whitelist_toaster": the value starts one
    // character after the keyword.
    {"FirstKeywordWins", "whitelist_toaster\n", &SA::Prefs::white_to, {"ster"}},
};

class PrefsLists : public OlderEngine, public ::testing::WithParamInterface<ListCase>
{
};

TEST_P(PrefsLists, LineGivesList)
{
    const ListCase &c = GetParam();
    write_prefs(c.file);
    // `.*` applies the case's member pointer to the record just read.
    EXPECT_EQ(read_prefs().*c.list, c.expected);
}
INSTANTIATE_TEST_SUITE_P(OlderEngine, PrefsLists, ::testing::ValuesIn(kListCases), CaseName());

TEST_F(OlderEngine, FlagsNumbersAndDefaults)
{
    const SA::Prefs fresh = read_prefs(); // no file: the record is unchanged
    // The defaults a record holds before any file is read: executables rejected, thresholds 5, 10
    // and 10.
    EXPECT_EQ(fresh.reject_exec, 1);
    EXPECT_DOUBLE_EQ(fresh.required_hits, 5.0);
    EXPECT_DOUBLE_EQ(fresh.trash_hits, 10.0);
    EXPECT_DOUBLE_EQ(fresh.delete_hits, 10.0);
    EXPECT_EQ(fresh.defang_mime, 0);

    // Numbers are read in the C locale whatever the process's locale says.
    const CommaLocale comma;
    // Without a comma-decimal locale the C-locale claim would go untested, so the test stops here.
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    // Each line tests one rule: an exact "1" sets a flag, decimals read with a point, a non-number
    // reads as 0, and the score line clears reject_exec.
    write_prefs("defang_mime 1\nterse_reports 1 \nrequired_hits 6.5\ntrash_hits 12.25\n"
                "delete_hits junk\nscore ATTACHED_EXECUTABLE 0\n");
    const SA::Prefs p = read_prefs();
    EXPECT_EQ(p.defang_mime, 1);
    EXPECT_EQ(p.terse_report, 0); // "1 " is not exactly "1"
    EXPECT_DOUBLE_EQ(p.required_hits, 6.5);
    EXPECT_DOUBLE_EQ(p.trash_hits, 12.25);
    // "junk" is not a number, yet it gives 0 rather than leaving the default 10.
    EXPECT_DOUBLE_EQ(p.delete_hits, 0.0);
    EXPECT_EQ(p.reject_exec, 0);
}

// A line of up to 1,023 characters (its line end aside) is taken whole; a
// longer one is left out and told, and the lines after it are still read.
struct LineLengthCase {
    const char *name;
    size_t length; // of the first line, "whitelist_from " and its address
    const char *line_end;
    // Whether the whitelist_from entry lands in the list.
    bool taken;
};
// The bound counts no line end: 1023 characters followed by "\r\n" are still taken, 1024 are not.
const LineLengthCase kLineLengthCases[] = {
    {"OneShortOfTheBound", 1022, "\n", true},     {"AtTheBound", 1023, "\n", true},
    {"AtTheBoundCrLf", 1023, "\r\n", true},       {"OnePastTheBound", 1024, "\n", false},
    {"TwoPastTheBoundCrLf", 1025, "\r\n", false}, {"FarPastTheBound", 1100, "\n", false},
    {"ManyBuffersLong", 100000, "\n", false},
};

class PrefsLineLength : public OlderEngine, public ::testing::WithParamInterface<LineLengthCase>
{
};

TEST_P(PrefsLineLength, OverlongLineIsLeftOutAndTheLinesAfterItRead)
{
    const LineLengthCase &c = GetParam();
    // Fifteen is the length of "whitelist_from ", so the line is c.length characters in all; for
    // 1024 that is 1009 'a's.
    const std::string first = "whitelist_from " + std::string(c.length - 15, 'a');
    // The last line has no line end, so reading must go on to the end of the file after a line is
    // left out.
    write_prefs(first + c.line_end + "blacklist_from b@c.example\nwhitelist_to d@e.example");
    SA sa("dummy", path(), "dummy");
    RecordingLog log;
    sa.set_stderr_log(&log);
    SA::Prefs p;
    // Lines left out do not make get_prefs fail.
    EXPECT_TRUE(sa.get_prefs(p));
    EXPECT_EQ(p.white_from, c.taken ? Set{first.substr(15)} : Set{});
    EXPECT_EQ(p.black_from, Set{"b@c.example"});
    EXPECT_EQ(p.white_to, Set{"d@e.example"});
    // Each line left out is told once, as the file's path, its line number and the reason.
    const std::string told =
        path() + "/user_prefs line 1 left out: it is longer than 1023 characters\n";
    EXPECT_EQ(c.taken ? std::vector<std::string>{} : std::vector<std::string>{told}, log.lines);
}

INSTANTIATE_TEST_SUITE_P(OlderEngine, PrefsLineLength, ::testing::ValuesIn(kLineLengthCases),
                         CaseName());

// Lines of every shape a file of another system or a damaged disk leaves: each
// is taken whole as its writer meant it, or left out and told, and the lines
// after it are read.
struct LineShapeCase {
    const char *name;
    std::string text;
    Set white_from;
    std::vector<int> left_out; // the numbers of the lines told
    // The reason told for each line in left_out; empty where nothing is told.
    const char *why;
};
using namespace std::string_literals;
// 1,115 characters in all, well past the 1023 bound.
const std::string kOverlong = "whitelist_from " + std::string(1100, 'a');
// The `s` suffix keeps the embedded NUL bytes in the strings. A lone "\r" ends a line as "\n"
// does, so line numbers still count CR-only lines; a line holding a NUL loses even a valid entry
// on it.
const LineShapeCase kLineShapeCases[] = {
    {"NulInALine",
     "whitelist_from a\0b\nwhitelist_from c@d\n"s,
     {"c@d"},
     {1},
     "it holds a NUL byte"},
    {"NulFirst", "\0whitelist_from a\nwhitelist_from c@d\n"s, {"c@d"}, {1}, "it holds a NUL byte"},
    {"CrLineEnds", "whitelist_from a@b\rwhitelist_from c@d\r", {"a@b", "c@d"}, {}, ""},
    {"MixedLineEnds",
     "whitelist_from a@b\r\nwhitelist_from c@d\rwhitelist_from e@f\n",
     {"a@b", "c@d", "e@f"},
     {},
     ""},
    {"LastLineWithoutLineEnd", "whitelist_from a@b\nwhitelist_from c@d", {"a@b", "c@d"}, {}, ""},
    {"OverlongCrLines",
     kOverlong + "\rwhitelist_from c@d\r",
     {"c@d"},
     {1},
     "it is longer than 1023 characters"},
    {"OnlyOverlongLines",
     kOverlong + "\n" + kOverlong + "\n" + kOverlong,
     {},
     {1, 2, 3},
     "it is longer than 1023 characters"},
};

class PrefsLineShape : public OlderEngine, public ::testing::WithParamInterface<LineShapeCase>
{
};

TEST_P(PrefsLineShape, IsTakenWholeOrLeftOutAndTold)
{
    const LineShapeCase &c = GetParam();
    write_prefs(c.text);
    SA sa("dummy", path(), "dummy");
    RecordingLog log;
    sa.set_stderr_log(&log);
    SA::Prefs p;
    EXPECT_TRUE(sa.get_prefs(p));
    EXPECT_EQ(c.white_from, p.white_from);
    std::vector<std::string> told;
    for (int number : c.left_out)
        told.push_back(path() + "/user_prefs line " + std::to_string(number) +
                       " left out: " + c.why + "\n");
    // Exact equality: no line outside left_out may be told.
    EXPECT_EQ(told, log.lines);
}

INSTANTIATE_TEST_SUITE_P(OlderEngine, PrefsLineShape, ::testing::ValuesIn(kLineShapeCases),
                         CaseName());

TEST_F(OlderEngine, BlankListLineIsToldAndTheRestRead)
{
    // The second line's value is only a blank and a tab.
    write_prefs("whitelist_from a@b.example\nblacklist_to \t\nwhitelist_to c@d.example\n");
    SA sa("dummy", path(), "dummy");
    RecordingLog log;
    sa.set_stderr_log(&log);
    SA::Prefs p;
    EXPECT_TRUE(sa.get_prefs(p));
    EXPECT_EQ(p.white_to, Set{"c@d.example"});
    EXPECT_TRUE(p.black_to.empty());
    // A blank value is told with its reason, and the lines after it still read.
    EXPECT_EQ(std::vector<std::string>{path() + "/user_prefs line 2 left out: it names nothing, "
                                                "and a blank rule would match every message\n"},
              log.lines);
}

TEST_F(OlderEngine, WrittenPrefsReadBack)
{
    SA sa("dummy", path(), "dummy");
    SA::Prefs out;
    out.white_from = {"a@b.example"};
    out.black_subj = {"Win #1"};
    out.ok_lang = {"de", "en"};
    out.defang_mime = 1;
    out.required_hits = 4.5;
    out.reject_exec = 0;
    // Writes the record to user_prefs in the temporary directory; get_prefs then reads it back
    // through the same object.
    sa.set_prefs(out);
    SA::Prefs in;
    sa.get_prefs(in);
    EXPECT_EQ(in.white_from, out.white_from);
    EXPECT_EQ(in.black_subj, out.black_subj);
    EXPECT_EQ(in.ok_lang, out.ok_lang);
    EXPECT_EQ(in.defang_mime, 1);
    EXPECT_DOUBLE_EQ(in.required_hits, 4.5);
    EXPECT_EQ(in.reject_exec, 0);

    // Points at a directory that does not exist, so writing must throw rather than pass silently.
    SA nowhere("dummy", path() + "/missing", "dummy");
    EXPECT_THROW(nowhere.set_prefs(out), SA::exception);
}

// Import reads user_prefs from a "Brevane" directory under the temporary one, so SetUp creates it.
class Import : public OlderEngine
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OlderEngine::SetUp());
        b.use_folders(path(), 6);
        data = path() + "/Brevane";
        QDir().mkpath(QString::fromStdString(data));
    }
    // Hides the base write_prefs so the file lands where the import looks, not at the root.
    void write_prefs(const std::string &text) const
    {
        std::ofstream(data + "/user_prefs", std::ios::binary) << text;
    }
    TestBrevane b;
    std::string data;
};

TEST_F(Import, ListsMergeIntoRuleSetsOnce)
{
    // An existing rule that the file repeats shows that lists merge as sets: it ends up once.
    b.accept_from = {"old@rule.example"};
    write_prefs("whitelist_from new@friend.example\nwhitelist_from old@rule.example\n"
                "blacklist_from *@bulk.example\nwhitelist_to me@home.example\n"
                "blacklist_to all@list.example\nwhitelist_subject [team]\n"
                "blacklist_subject Win \\#1\nwhitelist_attachment *.pdf\n"
                "blacklist_attachment *.scr\nwhitelist_from \n");
    import_older_prefs(b);
    EXPECT_EQ(b.accept_from, (Set{"new@friend.example", "old@rule.example"}));
    EXPECT_EQ(b.reject_from, Set{"*@bulk.example"});
    EXPECT_EQ(b.accept_to, Set{"me@home.example"});
    EXPECT_EQ(b.reject_to, Set{"all@list.example"});
    EXPECT_EQ(b.accept_subject, Set{"[team]"});
    EXPECT_EQ(b.reject_subject, Set{"Win #1"});
    EXPECT_EQ(b.accept_attachment, Set{"*.pdf"});
    EXPECT_EQ(b.reject_attachment, Set{"*.scr"});
    EXPECT_EQ(b.reject_exec, 1);
    // "imported-sa" in Settings marks the import done; it reads 0 when the key is absent.
    EXPECT_EQ(b.IniReadInt("Settings", "imported-sa", 0), 1);

    // Imported once: a changed file is not read again.
    write_prefs("whitelist_from later@friend.example\n");
    b.accept_from.clear();
    import_older_prefs(b);
    EXPECT_TRUE(b.accept_from.empty());
}

TEST_F(Import, RejectExecutablesTakenOnlyWhenUnset)
{
    // before -1 stands for unset: only then is the file's score line taken, and without one
    // executables are rejected; a value already set, 1 or 0, is kept.
    const struct {
        const char *file;
        int before;
        int after;
    } cases[] = {
        {"", -1, 1}, // no file: still imported, executables rejected
        {"score ATTACHED_EXECUTABLE 0\n", -1, 0},
        {"score ATTACHED_EXECUTABLE 0\n", 1, 1},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " before " << c.before);
        // Removing the settings file and the prefs starts each row with no import marked.
        std::remove(b.ini_path().c_str());
        std::remove((data + "/user_prefs").c_str());
        // An empty file text means no user_prefs is written at all.
        if (*c.file)
            write_prefs(c.file);
        b.reject_exec = c.before;
        import_older_prefs(b);
        EXPECT_EQ(b.reject_exec, c.after);
        EXPECT_EQ(b.IniReadInt("Settings", "imported-sa", 0), 1);
    }
}

// A user_prefs there that is refused is logged with its reason and not marked
// imported: once it is mended, the next start imports it.
class ImportRefused : public Import, public ::testing::WithParamInterface<FileShape>
{
};

TEST_P(ImportRefused, IsToldAndImportedOnceMended)
{
    const FileShape &shape = GetParam();
    const std::string prefs = data + "/user_prefs";
    // The shape is built against the prefs read bound, so a too-large shape exceeds exactly that
    // bound.
    ASSERT_TRUE(shape.make(prefs, read_bounds::older_prefs.max_bytes));
    import_older_prefs(b);
    // The log line names the path and the shape's reason.
    EXPECT_NE(std::string::npos, b.log_text.find("cannot read " + prefs + ": " + shape.why))
        << b.log_text;
    EXPECT_EQ(0, b.IniReadInt("Settings", "imported-sa", 0));
    EXPECT_TRUE(b.accept_from.empty());

    // Clears away whatever the shape left before a regular file is written in its place.
    std::filesystem::remove(prefs);
    write_prefs("whitelist_from a@b.example\n");
    import_older_prefs(b);
    EXPECT_EQ(b.accept_from, Set{"a@b.example"});
    EXPECT_EQ(1, b.IniReadInt("Settings", "imported-sa", 0));
}

INSTANTIATE_TEST_SUITE_P(Table, ImportRefused, ::testing::ValuesIn(kFileShapes), CaseName());

// A read that fails midway: the file was not read whole, so it is not imported.
TEST_F(Import, FailedReadIsToldAndNotMarkedImported)
{
    write_prefs("whitelist_from a@b.example\n");
    {
        // The fault is active only inside this block, so the second import below runs without it.
        file_faults::FailNth refused(3, EIO); // the settings, then the open and the read
        import_older_prefs(b);
    }
    EXPECT_NE(std::string::npos, b.log_text.find(data + "/user_prefs"));
    EXPECT_NE(std::string::npos, b.log_text.find(std::strerror(EIO))) << b.log_text;
    EXPECT_EQ(0, b.IniReadInt("Settings", "imported-sa", 0));
    EXPECT_TRUE(b.accept_from.empty());
    // The same file, now read whole, is imported and marked.
    import_older_prefs(b);
    EXPECT_EQ(b.accept_from, Set{"a@b.example"});
    EXPECT_EQ(1, b.IniReadInt("Settings", "imported-sa", 0));
}

// The process client over pipes, against the fake engine.
class Client : public OlderEngine
{
protected:
    // The host runs with SIGPIPE ignored; the child-process layer insists on it.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OlderEngine::SetUp());
        // Ignored so a write to an engine that has exited returns an error rather than ending the
        // test process.
        signal(SIGPIPE, SIG_IGN);
    }
    std::unique_ptr<SA> make(const char *mode) const
    {
        // Runs the fake engine through /bin/sh with the mode as its argument; shell_quote keeps a
        // source path with blanks as one word.
        return std::make_unique<SA>(path(), path(),
                                    "/bin/sh " + shell_quote(kFakeEngine) + " " + mode);
    }
};

TEST_F(Client, ExchangesWithARunningEngine)
{
    auto sa = make("1");
    int spam = 0, ham = 0;
    // Mode "1" answers with fixed counts of 12 spam and 34 ham and version 3.
    sa->get_train_count(spam, ham);
    EXPECT_EQ(spam, 12);
    EXPECT_EQ(ham, 34);
    EXPECT_EQ(sa->get_bayes_version(), 3);

    int learned = 0;
    sa->train("Subject: a\r\n\r\nline one\r\nline two\r\n", SA::SPAM, learned);
    EXPECT_EQ(learned, 5); // the body's four lines and the closing line end
    // The same out-parameter is reused; the ham training answers with a negative count.
    sa->train("Subject: b\r\n\r\nbody\r\n", SA::HAM, learned);
    EXPECT_EQ(learned, -4);

    // The message has no final line feed, and the output ends in a plain "\n" after the added
    // header.
    std::istringstream in("Subject: cheap\r\n\r\nbuy now"); // no final line feed
    std::ostringstream out;
    double score = 0;
    EXPECT_EQ(sa->rewrite(in, out, score), SA::SPAM);
    EXPECT_DOUBLE_EQ(score, 7.5);
    EXPECT_EQ(out.str(),
              "X-Spam-Status: Yes, score=7.5 required=5.0\r\nSubject: cheap\r\n\r\nbuy now\n");
    // Expiry alone does not mark the client killed; rewrite_kill does.
    sa->expire_now();
    EXPECT_EQ(sa->is_killed(), 0);
    sa->rewrite_kill();
    EXPECT_EQ(sa->is_killed(), 1);
}

TEST_F(Client, ExpiryAnswers)
{
    const struct {
        const char *mode;
        int due;
    } cases[] = {{"1", 1}, {"0", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(make(c.mode)->expiry_due(), c.due) << c.mode;
    try {
        // An answer other than 1 or 0 throws, and the message quotes the raw reply with its
        // "\r\n".
        make("maybe")->expiry_due();
        ADD_FAILURE() << "no exception";
    } catch (SA::exception &e) {
        EXPECT_EQ(e.str(), "expirydue returned maybe\r\n");
    }
}

struct ReplyShape {
    const char *name;
    const char *mode; // of the fake engine
    // The text the exception message must begin with.
    const char *failure;
};

class ReplyShapes : public Client, public ::testing::WithParamInterface<ReplyShape>
{
};

// A reply line whole or none: one cut off by the engine's end, or longer than
// a reply, is never read as an answer.
TEST_P(ReplyShapes, OnlyWholeLinesAreAnswers)
{
    const ReplyShape &c = GetParam();
    try {
        const int version = make(c.mode)->get_bayes_version();
        ADD_FAILURE() << "no exception, version " << version;
    } catch (SA::exception &e) {
        // rfind(x, 0) == 0 is a starts-with check: the message may carry detail after the prefix.
        EXPECT_EQ(e.str().rfind(c.failure, 0), 0u) << e.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Client, ReplyShapes,
    ::testing::Values(ReplyShape{"DiedMidLine", "cut", "get_bayes_version: cannot read version"},
                      ReplyShape{"LineTooLong", "long",
                                 "safe_fgets: a reply line longer than 10239 characters"}),
    CaseName());

TEST_F(Client, EngineThatDiesIsAFailure)
{
    // The "crash" engine exits before answering, so reading the counts fails and throws.
    auto sa = make("crash");
    int spam = 0, ham = 0;
    try {
        sa->get_train_count(spam, ham);
        ADD_FAILURE() << "no exception";
    } catch (SA::exception &e) {
        EXPECT_EQ(e.str().rfind("get_train_count: cannot read counts", 0), 0u) << e.str();
    }
}

} // namespace
