// The engine client against scripted stand-ins for the engine and its database
// tools: exact request bytes, reply mapping, the retraining loop, rule checks,
// failures of the engine, and the upkeep of the databases at start.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDialog>
#include <QMessageBox>

#include "AsNobody.h"
#include "CaseName.h"
#include "EngineFixture.h"
#include "Exception.h"
#include "ProcessGroup.h"
#include "QOSGlue.h"
#include "ReportPattern.h"
#include "TokenDb.h"
#include "TokenDbUpkeep.h"
#include "TrickleCommand.h"
#include "strhelp.h"
#include "test_clock.h"

namespace
{

// Records every request in "requests" and answers from "replies", one line per
// answer in order (the first answers the start; "\n" in it makes two lines, in
// one write). "EXIT n" ends the engine without a reply, "HANG" never answers,
// "HANG-WITH-CHILD" never answers and has a child reading its input until the
// client closes it, "LEAVE-CHILD-AND-EXIT" exits at once and leaves a child
// holding its output open (both write the child's id to "child"),
// "CUT x" writes x with no line feed and exits, "ENDLESS" writes "300" and then
// "0" without end, "TRICKLE" writes "300" and then 1,100 "0"s at a time, never
// a line feed. Every other answer is the line (or lines) given, each ended, as
// the engine ends them, by a blank and the number of the request answered;
// "RAW x" writes x as it is; "FLOOD x" writes 4 MB to standard error, never a
// line feed, before it answers x. "LATE x" after an answer writes x once the test
// has opened the FIFO "go", before the next request, and then opens the FIFO
// "written"; "STRAY x" after an answer writes x once "go" is opened and reads
// the next request at once; "FLOOD" after the last answer floods standard error
// as the engine quits; "EARLY x" answers x before it reads more than the
// request's command line. Those three carry the number of the request
// answered last, as a line written again would. With a file "deaf" it ignores
// SIGTERM and quit.
const std::string kFakeEngine = R"(#!/bin/sh
echo $$ > pid
[ -f deaf ] && trap '' TERM
n=1
asked=0
peek() { line=$(sed -n "${n}p" replies); }
tagged() { printf '%b\n' "$1" | sed "s/\$/ $asked/"; }
# The start's answer is not numbered: no request asked for it.
say() { if [ $asked -eq 0 ]; then printf '%b\n' "$1"; else tagged "$1"; fi; }
# Started, its id written whole, before the start is answered: a client that
# gives up on a reply before a loaded machine has run this far still finds it.
if grep -qx HANG-WITH-CHILD replies; then
    exec 3<&0; cat <&3 >/dev/null & echo $! > child.new; mv child.new child
fi
answer() {
    peek
    n=$((n + 1))
    case "$line" in
    EXIT*) echo "fatal: engine gave up" >&2; exit ${line#EXIT } ;;
    HANG | HANG-WITH-CHILD) exec sleep 600 ;;
    LEAVE-CHILD-AND-EXIT) sleep 600 & echo $! > child; exit 0 ;;
    CUT*) printf '%s' "${line#CUT }"; exit 0 ;;
    ENDLESS) printf 300; exec tr '\0' 0 </dev/zero ;;
    TRICKLE) )" + std::string(kTrickleCommand) +
                                R"( ;;
    RAW*) printf '%b\n' "${line#RAW }" ;;
    FLOOD*) head -c 4000000 /dev/zero | tr '\0' x >&2; say "${line#FLOOD }" ;;
    *) say "$line" ;;
    esac
    peek
    case "$line" in
    LATE*) n=$((n + 1)); : <go; tagged "${line#LATE }"; : >written ;;
    STRAY*) n=$((n + 1)); : <go; tagged "${line#STRAY }" ;;
    esac
}
answer
while IFS= read -r cmd; do
    peek
    case "$line" in EARLY*) tagged "${line#EARLY }"; exec sleep 600 ;; esac
    IFS= read -r len
    printf '%s\n%s\n' "$cmd" "$len" >> requests
    if [ "$len" -gt 0 ]; then dd bs="$len" count=1 iflag=fullblock status=none >> requests; fi
    IFS= read -r boundary
    printf '%s\n' "$boundary" >> requests
    asked=$((asked + 1))
    case "$cmd" in *quit)
        peek
        case "$line" in FLOOD) head -c 4000000 /dev/zero | tr '\0' x >&2 ;; esac
        [ -f deaf ] && exec sleep 600; exit 0 ;;
    esac
    answer
done
)";

// The bytes of the smallest database the client works in.
constexpr long long kSmallestDb = TokenDbUpkeep::kMinBuckets * TokenDb::kBucketBytes;

// "-b -r ./NAME": makes a missing database of the fewest buckets the client
// takes, as the real tool makes one, then prints "report-NAME" (or a report of
// a roomy database) and exits with the code in "exit-NAME", or ends by the
// signal named in "signal-NAME".
const std::string kFakeUtility = R"(#!/bin/sh
name=${3#./}
echo "$name" >> tool-calls
[ -f "$name" ] || head -c )" + std::to_string(kSmallestDb) +
                                 R"( /dev/zero > "$name"
if [ -f "report-$name" ]; then cat "report-$name"
else printf ' Total available buckets : %d\n Average packing density : 0.10\n' \
    $(($(stat -c %s "$name") / 12)); fi
[ -f "signal-$name" ] && { sig=$(cat "signal-$name"); kill -"$sig" $$; }
exit $(cat "exit-$name" 2>/dev/null || echo 0)
)";

// "./temp.db ./NAME -s N": adds into an existing output, as the real tool does,
// and makes it N buckets long; with a file "merge-folder" it leaves a folder
// there instead, with "merge-cut" it stops short as on a full disk, answering 0.
const char kFakeMerge[] = R"(#!/bin/sh
echo "merge $*" >> tool-calls
[ -f merge-folder ] && { rm -f "$1"; mkdir "$1"; exit 0; }
echo "merged $2 $4" >> "$1"
[ -f merge-cut ] && exit 0
truncate -s $(($4 * 12)) "$1"
)";

const std::string SOH = "\001";

// A database the client finds sound: one taken bucket marked `head` (12 bytes),
// then free ones up to the smallest size it takes.
std::string sound_db(const std::string &head)
{
    return head + std::string(kSmallestDb - TokenDb::kBucketBytes, '\0');
}

// What the fake merge tool leaves: its line, then free buckets up to `buckets`.
std::string merged_db(long long buckets)
{
    std::string text = "merged ./spam.db " + std::to_string(buckets) + "\n";
    text.resize(static_cast<std::size_t>(buckets * TokenDb::kBucketBytes), '\0');
    return text;
}

std::string request(const std::string &cmd, const std::string &body)
{
    return SOH + cmd + "\n" + std::to_string(body.size()) + "\n" + body + SOH + "boundary\n";
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

std::string message_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.str();
    }
    return "no exception";
}

// A stand-in answers at once; a row that expects its answer waits for it beyond
// any stall of a loaded machine. A row that must time out sets a short wait.
constexpr int kAnswerMs = 600000;

class FakeEngine : public EngineFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        crm->set_reply_timeout(kAnswerMs);
        write_program(bin + "/brevane.exe", kFakeEngine);
        write_file(bin + "/brevane.crm", "# not read by the stand-in\n");
        write_program(bin + "/dbutil.exe", kFakeUtility);
        write_program(bin + "/dbmerge.exe", kFakeMerge);
        write_file(data + "/spam.db", sound_db("DB0123456789"));
        write_file(data + "/nonspam.db", sound_db("DB0123456789"));
    }

    void replies(const std::vector<std::string> &lines)
    {
        std::string all;
        for (const auto &l : lines)
            all += l + "\n";
        write_file(data + "/replies", all);
    }
    void start_with(const std::vector<std::string> &lines)
    {
        replies(lines);
        crm->start(data);
        ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    }
    std::string requests() const { return read_file(data + "/requests"); }
    std::string tool_calls() const { return read_file(data + "/tool-calls"); }
    // A client in the place of the fixture's, with the same wait for answers.
    void new_client()
    {
        crm = std::make_unique<CRM114>(plugin.get());
        crm->set_reply_timeout(kAnswerMs);
    }
};

TEST_F(FakeEngine, RequestBytesWithBodyCutAtLimit)
{
    start_with({"started", "0"});
    // The body holds the boundary line and a NUL byte: it goes by its length.
    std::string body = "Subject: big\r\n\r\n" + SOH + "boundary\n" + std::string(1, '\0');
    for (int i = 0; body.size() < 300000; ++i)
        body += static_cast<char>('a' + i % 26);
    int percent = -1;
    crm->classify(body, &percent);
    EXPECT_EQ(percent, 50);
    finish();
    EXPECT_EQ(requests(), SOH + "classify\n262143\n" + body.substr(0, 262143) + SOH + "boundary\n" +
                              request("quit", ""));
}

TEST_F(FakeEngine, ReplyMapsToPercentage)
{
    struct Row {
        const char *reply;
        int percent;
    };
    // As the engine writes its numbers: whole, with a point, in E form, or
    // an infinity.
    const Row rows[] = {{"0", 50},       {"20", 60},           {"-30.5", 35},        {"250", 100},
                        {"-300", 0},     {"inf", 100},         {"-inf", 0},          {"1e308", 100},
                        {"-1e308", 0},   {"99.99", 99},        {"-0.5", 50},         {"0.0", 50},
                        {"+7.9", 53},    {"1.00000E+60", 100}, {"-1.00000E-09", 50}, {"-INF", 0},
                        {"22.33333", 61}};
    std::vector<std::string> lines = {"started"};
    for (const Row &r : rows)
        lines.push_back(r.reply);
    start_with(lines);

    int percent = -1;
    crm->classify("", &percent); // sends nothing
    EXPECT_EQ(percent, 50);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.reply);
        crm->classify("Subject: x\r\n\r\nx\r\n", &percent);
        EXPECT_EQ(percent, r.percent);
    }
    EXPECT_EQ(occurrences(requests(), SOH + "classify\n"), std::size(rows));
}

// A NaN is no score: the engine's arithmetic broke, and 50 for every message
// would hide it. The engine goes on answering.
TEST_F(FakeEngine, NanReplyIsAFailure)
{
    const char *const nans[] = {"nan", "-nan", "NaN(7)"};
    std::vector<std::string> lines = {"started"};
    lines.insert(lines.end(), std::begin(nans), std::end(nans));
    lines.push_back("20");
    start_with(lines);
    for (const char *reply : nans) {
        SCOPED_TRACE(reply);
        int percent = -1;
        EXPECT_EQ(message_of([&] { crm->classify("Subject: x\r\n\r\nx\r\n", &percent); }),
                  std::string("classify returned ") + reply + "\n");
        EXPECT_EQ(percent, -1);
    }
    int percent = -1;
    crm->classify("Subject: x\r\n\r\nx\r\n", &percent);
    EXPECT_EQ(percent, 60);
}

struct LoopCase {
    const char *name;
    IClassify::msgtype_t type;
    std::vector<std::string> replies; // after "started"
    int passes;
    int percent;
    const char *request; // the training command sent
    size_t trainings;
    int thresh = 50; // spam_thresh
};

class RetrainingLoop : public FakeEngine, public ::testing::WithParamInterface<LoopCase>
{
};

using table_case::operator<<;

TEST_P(RetrainingLoop, StopsAtThresholdEdge)
{
    const LoopCase &c = GetParam();
    std::vector<std::string> lines = {"started"};
    lines.insert(lines.end(), c.replies.begin(), c.replies.end());
    plugin->spam_thresh = c.thresh;
    start_with(lines);
    const std::string text = "Subject: hi\r\n\r\nhello there\r\n";
    int passes = -1, percent = -1;
    crm->train(text, c.type, 1, &passes, &percent);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(occurrences(requests(), SOH + c.request + "\n"), c.trainings);
    finish();
    // The text's length counts once, however many passes it took.
    const int counted = c.passes ? static_cast<int>(text.size()) : 0;
    const bool ham = c.type == IClassify::NONSPAM;
    EXPECT_EQ(plugin->IniReadInt("CRM114", "trained-ham", -1), ham ? counted : 0);
    EXPECT_EQ(plugin->IniReadInt("CRM114", "trained-spam", -1), ham ? 0 : counted);
}

// With spam_thresh 50: spam trains until above 60, non-spam until below 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetrainingLoop,
    ::testing::Values(
        LoopCase{"SpamAlreadyAt61", IClassify::SPAM, {"22"}, 0, 61, "train spam", 0},
        LoopCase{"SpamAt60Trained", IClassify::SPAM, {"20", "done", "24"}, 1, 62, "train spam", 1},
        LoopCase{"HamStuckAt45",
                 IClassify::NONSPAM,
                 {"-10", "done", "-10", "done", "-10", "done"},
                 3,
                 45,
                 "train ham",
                 3},
        LoopCase{"HamAlreadyAt39", IClassify::NONSPAM, {"-22"}, 0, 39, "train ham", 0},
        LoopCase{
            "HamAt40Trained", IClassify::NONSPAM, {"-20", "done", "-30"}, 1, 35, "train ham", 1},
        // A ham stops below 90 less the threshold: the higher the threshold,
        // the surer a ham must be; from 90 up no score is low enough.
        LoopCase{"HamAt24Thresh65", IClassify::NONSPAM, {"-52"}, 0, 24, "train ham", 0, 65},
        LoopCase{"HamAt25Thresh65",
                 IClassify::NONSPAM,
                 {"-50", "done", "-60"},
                 1,
                 20,
                 "train ham",
                 1,
                 65},
        LoopCase{"HamAt9Thresh80", IClassify::NONSPAM, {"-82"}, 0, 9, "train ham", 0, 80},
        LoopCase{"HamAt10Thresh80",
                 IClassify::NONSPAM,
                 {"-80", "done", "-90"},
                 1,
                 5,
                 "train ham",
                 1,
                 80},
        LoopCase{
            "FreshHamThresh80", IClassify::NONSPAM, {"0", "done", "-84"}, 1, 8, "train ham", 1, 80},
        LoopCase{"HamAt0Thresh95",
                 IClassify::NONSPAM,
                 {"-100", "done", "-100", "done", "-100", "done"},
                 3,
                 0,
                 "train ham",
                 3,
                 95},
        LoopCase{"SpamAt100Thresh95",
                 IClassify::SPAM,
                 {"100", "done", "100", "done", "100", "done"},
                 3,
                 100,
                 "train spam",
                 3,
                 95},
        LoopCase{
            "SpamAt80Thresh70", IClassify::SPAM, {"60", "done", "82"}, 1, 91, "train spam", 1, 70}),
    CaseName());

TEST_F(FakeEngine, ContradictingRuleRefusesTraining)
{
    start_with({"started"});
    plugin->accept_subject.insert("Weekly report");
    plugin->reject_subject.insert("Cheap*");
    int passes = -1, percent = -1;

    crm->train("Subject: Weekly report\r\n\r\nnumbers\r\n", IClassify::SPAM, 1, &passes, &percent);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(percent, 50);
    ASSERT_EQ(plugin->boxes.size(), 1u);
    EXPECT_EQ(plugin->boxes[0].flags, 0x30);
    const std::string &box = plugin->boxes[0].text;
    EXPECT_EQ(box.rfind("You are giving Brevane contradictory instructions!\n\nYou asked Brevane "
                        "to train on this message as spam.  However, the message matches the "
                        "Brevane rule \"Accept Subj Weekly report",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("If you used the Eudora 6 Junk command, the message will still be moved "
                       "into the Junk mailbox"),
              std::string::npos);

    crm->train("Subject: Cheap pills\r\n\r\nbuy\r\n", IClassify::NONSPAM, 0, &passes, &percent);
    EXPECT_EQ(plugin->boxes.size(), 1u);
    bool logged = false;
    for (const auto &l : plugin->lines)
        logged |= l.rfind("message matches Reject Subj Cheap*", 0) == 0 &&
                  l.find(", ignoring (w/o warning)\n") != std::string::npos;
    EXPECT_TRUE(logged) << plugin->log_text();
    EXPECT_FALSE(exists(data + "/requests")); // the engine heard nothing
}

TEST_F(FakeEngine, TextIsCleanedBeforeTraining)
{
    struct Row {
        const char *name;
        std::string text;
        std::string trained; // empty: nothing may be sent
    };
    const Row rows[] = {
        {"OnlyReportLines", "\nSPAM: Brevane identified this message as spam.\nSPAM: x\n", ""},
        // An empty message file as the junk hooks frame it, and blanks alone.
        {"EmptyMessageFramed", "\r\n\r\n\r\n", ""},
        {"BlanksOnly", " \t\r\n\v\f \r\n", ""},
        {"FilterHeaderWithContinuation",
         "X-Spam-Status: Yes,\r\n\tscore=9\r\nSubject: hi\r\nx-spam-flag: YES\r\n\r\nbody\r\n",
         "Subject: hi\r\n\r\nbody\r\n"},
        {"NulEndsText", std::string("Subject: a\r\n\r\nab\0cd", 18), "Subject: a\r\n\r\nab"},
        // Classified and trained as the engine sees it: the attachment's data left out.
        {"AttachmentLeftOut",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nhi\n--b\n"
         "Content-Type: image/gif; name=x.gif\n\nR0lGOD\n--b--\n",
         "Content-Type: multipart/mixed; boundary=b\n\nhi\n[image/gif x.gif]"},
    };
    std::vector<std::string> lines = {"started"};
    for (const Row &r : rows)
        if (!r.trained.empty())
            lines.insert(lines.end(), {"0", "done", "100"});
    start_with(lines);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        plugin->lines.clear();
        const std::string before = requests();
        int passes = -1, percent = -1;
        crm->train(r.text, IClassify::SPAM, 0, &passes, &percent);
        EXPECT_EQ(passes, r.trained.empty() ? 0 : 1);
        if (r.trained.empty()) {
            EXPECT_TRUE(plugin->logged("Attempted to train a zero-length message\n"));
            EXPECT_EQ(percent, 50);
            EXPECT_EQ(requests(), before); // nothing sent, not even a classify
        } else {
            EXPECT_NE(requests().find(request("classify", r.trained)), std::string::npos);
            EXPECT_NE(requests().find(request("train spam", r.trained)), std::string::npos);
        }
    }
}

TEST(CRM114Clean, ReportLinesGoAsBefore)
{
    struct Row {
        const char *name;
        std::string text;
    };
    const Row rows[] = {
        {"OnlyReportLines", "\nSPAM: a\nSPAM: b\n"},
        {"LastWithoutLineFeed", "x\nSPAM: a"},
        {"LastOfTwoWithoutLineFeed", "x\nSPAM: a\nSPAM: b"},
        {"AtTextStartNoLineFeed", "SPAM: a\nb\n"},
        {"BlankLinesAround", "x \r\n\r\n  SPAM: a\r\n\r\nSPAM: b\r\n\r\ny"},
        {"TrailingBlankLineStays", "a\n SPAM: x\n SPAM: y\n\nz"},
        {"NoSpaceAfterColon", "x\nSPAM:a\n"},
        {"OtherWord", "x\nSPAMX: a\nspam: b\n"},
        {"EmptyReportLine", "a\nSPAM: \nb"},
        {"TwoRuns", "a\nSPAM: 1\nb\nSPAM: 2\nc"},
        {"LatinOneBlanks", "x\n\xa0\x85\v\fSPAM: a\nb"},
        {"OtherBytesStay", "x\n\x01SPAM: a\n\xe9\n"},
        {"BlankLinesOnly", "Subject: s\r\n\r\n\r\n\r\n\r\n"},
        {"NulEndsText", std::string("a\nSPAM: x\n\0\nSPAM: y\n", 21)},
        {"ReportPart", "Subject: s\r\n\r\n<pre><font size=\"-1\">\r\nSPAM: ---- Report ----\r\n"
                       "SPAM: Score: 99\r\nSPAM: ---- End ----\r\n</font></pre>\r\n"},
        {"Empty", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CRM114::clean(r.text), old_report_cleaning(r.text));
    }
    EXPECT_EQ(CRM114::clean("x\nSPAM: a\nSPAM: b"), "xSPAM: b");
}

TEST(CRM114Clean, FilterFieldsGoFromTheHeaderBlockOnly)
{
    struct Row {
        const char *name;
        std::string text;
        std::string cleaned;
    };
    const Row rows[] = {
        {"WithContinuation",
         "X-Spam-Status: Yes,\r\n\tscore=9\r\nSubject: hi\r\nx-spam-flag: YES\r\n\r\nbody\r\n",
         "Subject: hi\r\n\r\nbody\r\n"},
        {"EveryName",
         "X-PerlMx-a: 1\nX-Puremessage: 1\nX-Razor-x: 1\nX-PM: 1\nx-msgfire: 1\nX-PSTN-1: 1\n"
         "X-UCIRVINE-SpamCheck: 1\nX-Brown-MailScanner-ID: 1\nSubject: k\n\nb",
         "Subject: k\n\nb"},
        {"BodyLineStays", "Subject: hi\r\n\r\nX-Spam-Flag: YES\r\n  quoted\r\n",
         "Subject: hi\r\n\r\nX-Spam-Flag: YES\r\n  quoted\r\n"},
        {"InsideAValueStays", "Subject: re x-spam: hi\r\nTo: a\r\n\r\nb",
         "Subject: re x-spam: hi\r\nTo: a\r\n\r\nb"},
        {"BlankInName", "X-Spam flag: x\r\n\r\n", "X-Spam flag: x\r\n\r\n"},
        {"NoEmptyLine", "X-Spam: 1\r\nSubject: a\r\n", "Subject: a\r\n"},
        {"LastLineOpen", "Subject: a\r\nX-Spam: 1", "Subject: a\r\nX-Spam: 1"},
        {"ContinuationEndsAtEmptyLine", "X-Spam-Report: a\r\n b\r\n\r\n c\r\n", "\r\n c\r\n"},
        {"NoHeaderBlock", "\r\nX-Spam: 1\r\n", "\r\nX-Spam: 1\r\n"},
        // A report run that takes the empty line with it leaves the body alone.
        {"ReportAcrossEmptyLine", "X-Spam: y\r\n\r\nSPAM: r\r\nbody\r\nX-Spam: z\r\n",
         "X-Spam: y\rbody\r\nX-Spam: z\r\n"},
        {"ReportInHeaders", "A: 1\r\n SPAM: x\r\nX-Spam: 2\r\n\r\nb", "A: 1\rX-Spam: 2\r\n\r\nb"},
        {"TwoReportRunsInHeaders", "A: 1\nSPAM: x\nB: 2\nC: 3\nSPAM: y\nD: 4\n\nX-Spam: 1\nbody\n",
         "A: 1B: 2\nC: 3D: 4\n\nX-Spam: 1\nbody\n"},
        // The second run ends at the empty line, nearer to it than the first is long.
        {"TwoReportRunsTheSecondAtTheEmptyLine",
         "Subject: a\nSPAM: Brevane identified this message as spam.\nTo: b\nSPAM: Score: 99\n\n"
         "X-Spam: 1\nbody\n",
         "Subject: aTo: b\nX-Spam: 1\nbody\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CRM114::clean(r.text), r.cleaned);
    }
}

// A line feed followed by a long run of blanks: quadratic for a pattern retried
// from each of its line feeds.
TEST(CRM114Clean, LongRunsOfBlankLines)
{
    std::string blank = "Subject: s\r\n\r\n";
    for (int i = 0; i < 131072; ++i)
        blank += "\r\n";
    EXPECT_EQ(CRM114::clean(blank), blank);
    std::string tails = blank + "SPAM: x"; // a report line at the very end, open
    EXPECT_EQ(CRM114::clean(tails), tails);
    EXPECT_EQ(CRM114::clean(blank + "SPAM: x\r\n"), "Subject: s\r");
    std::string names;
    for (int i = 0; i < 65536; ++i)
        names += "x-pm";
    EXPECT_EQ(CRM114::clean(names), names);
}

struct ReplyStep {
    // 'c' classifies, 't' trains as spam, 'w' waits until a late line is
    // written, 'g' lets a stray line go, 'q' tells the engine to quit, 'r'
    // forgets all training and restarts the engine
    char op;
    std::vector<std::string> replies;
    int percent;
    const char *failure; // how the request's failure begins, or null
};

struct ReplyCase {
    const char *name;
    const char *startup;
    std::vector<ReplyStep> steps;
    const char *logged;       // when not null
    int reply_timeout_ms = 0; // 0: the fixture's long one
};

class ReplyLines : public FakeEngine, public ::testing::WithParamInterface<ReplyCase>
{
protected:
    // The fake's "LATE" line: written once "go" is opened, and in the pipe
    // once "written" opens.
    // The fake's "STRAY" line: written once "go" is opened, whether or not
    // the next request has come.
    void let_stray_line_go()
    {
        const int fd = open((data + "/go").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << strerror(errno);
        close(fd);
    }
    void wait_for_late_line()
    {
        for (const char *fifo : {"/go", "/written"}) {
            const int fd = open((data + fifo).c_str(), fifo[1] == 'g' ? O_WRONLY : O_RDONLY);
            ASSERT_GE(fd, 0) << strerror(errno);
            close(fd);
        }
    }
};

// One reply line per request, whole and in step: a line too long, unended or
// late, or output that answers no request, is the engine's failure and stops
// it, and no message is given another message's answer.
TEST_P(ReplyLines, EachRequestGetsItsOwnAnswerOrFails)
{
    const ReplyCase &c = GetParam();
    std::vector<std::string> lines = {c.startup};
    for (const ReplyStep &s : c.steps)
        lines.insert(lines.end(), s.replies.begin(), s.replies.end());
    for (const char *fifo : {"/go", "/written"})
        ASSERT_EQ(mkfifo((data + fifo).c_str(), 0600), 0);
    start_with(lines);
    if (c.reply_timeout_ms)
        crm->set_reply_timeout(c.reply_timeout_ms);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const ReplyStep &s = c.steps[i];
        if (s.op == 'w') {
            wait_for_late_line();
            continue;
        }
        if (s.op == 'g') {
            let_stray_line_go();
            continue;
        }
        if (s.op == 'q') {
            crm->quit();
            continue;
        }
        if (s.op == 'r') {
            crm->forget();
            continue;
        }
        int percent = -1;
        const std::string failure = message_of([&] {
            if (s.op == 'c')
                crm->classify("Subject: x\r\n\r\nx\r\n", &percent);
            else
                crm->train("Subject: x\r\n\r\nx\r\n", IClassify::SPAM, 0, nullptr, &percent);
        });
        if (s.failure) {
            EXPECT_NE(failure, "no exception");
            EXPECT_EQ(failure.rfind(s.failure, 0), 0u) << failure;
        } else
            EXPECT_EQ(failure, "no exception");
        EXPECT_EQ(percent, s.percent);
    }
    if (c.logged) {
        EXPECT_TRUE(plugin->logged(c.logged)) << plugin->log_text();
    }
    // Standard error reaches the log a line's size at a time at most, each
    // piece a line of its own.
    for (const std::string &piece : plugin->lines)
        if (piece.rfind("ERR: ", 0) == 0) {
            EXPECT_LE(piece.size(), std::string("ERR: ").size() + 1023);
            EXPECT_EQ(piece.back(), '\n');
        }
}

const std::string k1020Blanks(1020, ' ');
// A piece of the fake's flood as the log takes it, a line of its own.
const std::string kFloodLine = "ERR: " + std::string(1022, 'x') + "\n";
// A request to an engine that was stopped fails, whatever the engine wrote
// before it was stopped.
const ReplyStep kEngineGone = {'c', {}, -1, ""};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLines,
    ::testing::Values(
        ReplyCase{
            "LongestLineThatFits",
            "started",
            {{'c', {"90." + std::string(1017, '0')}, 95, nullptr}, {'c', {"-90"}, 5, nullptr}},
            nullptr},
        ReplyCase{"LineBeyondTheBuffer",
                  "started",
                  {{'c',
                    {"90" + std::string(1498, ' ')},
                    -1,
                    "classify returned a line of 1503 characters, longer than a reply (1023)"},
                   kEngineGone},
                  "\tkilled\n"},
        ReplyCase{"OneBeyondTheBuffer",
                  "started",
                  {{'c',
                    {"90" + k1020Blanks.substr(1)},
                    -1,
                    "classify returned a line of 1024 characters, longer than a reply (1023)"},
                   kEngineGone},
                  nullptr},
        // Read up to a bound, never to an end that does not come.
        ReplyCase{"EndlessLine",
                  "started",
                  {{'c', {"ENDLESS"}, -1, "classify did not reply"}, kEngineGone},
                  "\tkilled\n"},
        // Each piece comes well within the time-out; the whole line never does.
        ReplyCase{"TrickleThatNeverEndsTheLine",
                  "started",
                  {{'c', {"TRICKLE"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: no reply within 300 ms\n",
                  300},
        ReplyCase{"DiedMidLine",
                  "started",
                  {{'c', {"CUT 30"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: output ended within a line of 2 characters\n"},
        ReplyCase{"TwoLinesForOne",
                  "started",
                  {{'c', {"90\\n-90"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: 6 bytes of engine output answer no request\n"},
        ReplyCase{"TwoLinesForTraining",
                  "started",
                  {{'t', {"0", "done\\nextra"}, 50, "training did not reply"}, kEngineGone},
                  "training: 8 bytes of engine output answer no request\n"},
        ReplyCase{"LateLineFoundBeforeTheNextRequest",
                  "started",
                  {{'c', {"90", "LATE 90"}, 95, nullptr},
                   {'w', {}, 0, nullptr},
                   {'c', {"-90"}, -1, "classify did not reply"},
                   kEngineGone},
                  "classify: 5 bytes of engine output answer no request\n"},
        // The previous message's answer, written again before the engine has
        // read this request: never this message's score.
        ReplyCase{"LateLineBeforeTheRequestIsRead",
                  "started",
                  {{'c', {"100"}, 100, nullptr},
                   {'c', {"EARLY 100"}, -1, "classify did not reply"},
                   kEngineGone},
                  "classify: 6 bytes of engine output answer no request\n"},
        // The answer written again just before the engine reads the next
        // request, in whichever order it and the request meet: it names the
        // request before, so it is never the next message's score.
        ReplyCase{"StrayLineAroundTheNextRequest",
                  "started",
                  {{'c', {"10", "STRAY 10"}, 55, nullptr},
                   {'g', {}, 0, nullptr},
                   {'c', {"20"}, -1, "classify did not reply"},
                   kEngineGone},
                  "classify: 5 bytes of engine output answer no request\n"},
        ReplyCase{"StrayScoreOfItsOwn",
                  "started",
                  {{'c', {"10", "STRAY -80"}, 55, nullptr},
                   {'g', {}, 0, nullptr},
                   {'c', {"20"}, -1, "classify did not reply"},
                   kEngineGone},
                  "classify: 6 bytes of engine output answer no request\n"},
        // Written after the engine read the request, before its answer.
        ReplyCase{"StrayLineAfterTheRequestIsRead",
                  "started",
                  {{'c', {"10"}, 55, nullptr},
                   {'c', {"RAW 10 1\\n20 2"}, -1, "classify did not reply"},
                   kEngineGone},
                  "classify: 5 bytes of engine output answer no request\n"},
        ReplyCase{"AnswerWithoutItsRequestsNumber",
                  "started",
                  {{'c', {"RAW 80"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: not an answer to request 1: \"80\"\n"},
        ReplyCase{"AnswerToARequestNotYetSent",
                  "started",
                  {{'c', {"RAW 80 2"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: 5 bytes of engine output answer no request\n"},
        // Left when the engine is told to quit: the last answer is in doubt.
        ReplyCase{
            "OutputLeftAtQuit",
            "started",
            {{'c', {"10", "LATE 10"}, 55, nullptr}, {'w', {}, 0, nullptr}, {'q', {}, 0, nullptr}},
            "\tthe answer to request 1 (classify) may not be its own\n"},
        // The request's number as the engine writes it, and nothing else, ties
        // an answer to its request.
        ReplyCase{"NumberZero",
                  "started",
                  {{'c', {"RAW 80 0"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: 5 bytes of engine output answer no request\n"},
        ReplyCase{"NumberNegative",
                  "started",
                  {{'c', {"RAW 80 -1"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: not an answer to request 1: \"80 -1\"\n"},
        // One past 2^64: no wrap-around makes it 1.
        ReplyCase{
            "NumberPastTwoToTheSixtyFour",
            "started",
            {{'c', {"RAW 80 18446744073709551617"}, -1, "classify did not reply"}, kEngineGone},
            "classify: 24 bytes of engine output answer no request\n"},
        ReplyCase{"NumberWithALeadingZero",
                  "started",
                  {{'c', {"RAW 80 01"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: 6 bytes of engine output answer no request\n"},
        ReplyCase{"NumberWithAPlus",
                  "started",
                  {{'c', {"RAW 80 +1"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: not an answer to request 1: \"80 +1\"\n"},
        ReplyCase{"NumberTwice",
                  "started",
                  {{'c', {"RAW 80 1 1"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"80 1\"\n"},
        ReplyCase{"NumberAfterATab",
                  "started",
                  {{'c', {"RAW 80\\t1"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: not an answer to request 1: \"80\\x091\"\n"},
        ReplyCase{"NumberAfterTwoBlanks",
                  "started",
                  {{'c', {"RAW 80  1"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"80 \"\n"},
        ReplyCase{"NumberBeforeACarriageReturn",
                  "started",
                  {{'c', {"RAW 80 1\\r"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: not an answer to request 1: \"80 1\\x0d\"\n"},
        ReplyCase{"TrainingsNumberOfAnotherRequest",
                  "started",
                  {{'t', {"0", "RAW done 1"}, 50, "training did not reply"}, kEngineGone},
                  "training: 7 bytes of engine output answer no request\n"},
        // A training request that failed was still a request the engine
        // counted; the next answer names the one after it.
        ReplyCase{"CountedOnAfterAFailedTraining",
                  "started",
                  {{'t', {"0", "nope"}, 50, "training returned nope"}, {'c', {"20"}, 60, nullptr}},
                  nullptr},
        // A restarted engine counts from 1 again, and so does the client.
        ReplyCase{"CountedFromOneAfterARestart",
                  "started",
                  {{'c', {"20"}, 60, nullptr}, {'r', {}, 0, nullptr}, {'c', {}, 60, nullptr}},
                  nullptr},
        // The answer is taken as ever, however much standard error comes first.
        ReplyCase{"StandardErrorFloodWithoutLineFeeds",
                  "FLOOD started",
                  {{'c', {"FLOOD 20"}, 60, nullptr}, {'c', {"-20"}, 40, nullptr}},
                  nullptr},
        // Quits as told, however much standard error it writes as it ends.
        ReplyCase{"StandardErrorFloodAtQuit",
                  "started",
                  {{'c', {"20"}, 60, nullptr}, {'q', {"FLOOD"}, 0, nullptr}},
                  kFloodLine.c_str()},
        // Only the number the engine writes is a score: anything else is a
        // fault in the engine, which a score of 50 would hide.
        ReplyCase{"NoNumberWord",
                  "started",
                  {{'c', {"hello"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"hello\"\n"},
        ReplyCase{"NoNumberEmpty",
                  "started",
                  {{'c', {""}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"\"\n"},
        ReplyCase{"NoNumberTrainingsAnswer",
                  "started",
                  {{'c', {"done"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"done\"\n"},
        ReplyCase{"NoNumberNulBeforeTheNumber",
                  "started",
                  {{'c', {"\\00080"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"\\x0080\"\n"},
        ReplyCase{"NoNumberHexadecimal",
                  "started",
                  {{'c', {"0x40"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"0x40\"\n"},
        ReplyCase{"NoNumberNumberAndWords",
                  "started",
                  {{'c', {"7 junk"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"7 junk\"\n"},
        ReplyCase{"NoNumberBlanksNumberAndWords",
                  "started",
                  {{'c', {"   7 junk"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"   7 junk\"\n"},
        ReplyCase{"NoNumberNumberAndUnit",
                  "started",
                  {{'c', {"7.9 pR"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"7.9 pR\"\n"},
        ReplyCase{"NoNumberBlankBeforeTheNumber",
                  "started",
                  {{'c', {" 7"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \" 7\"\n"},
        ReplyCase{"NoNumberBlankAfterTheNumber",
                  "started",
                  {{'c', {"7 "}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"7 \"\n"},
        ReplyCase{"NoNumberDecimalComma",
                  "started",
                  {{'c', {"12,5"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"12,5\"\n"},
        ReplyCase{"NoNumberNanAndUnit",
                  "started",
                  {{'c', {"NaN(7) pR"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"NaN(7) pR\"\n"},
        ReplyCase{"NoNumberBlankBeforeNan",
                  "started",
                  {{'c', {" nan"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \" nan\"\n"},
        ReplyCase{"NoNumberCarriageReturn",
                  "started",
                  {{'c', {"80\\r"}, -1, "classify did not reply"}, kEngineGone},
                  "classify: an answer that is no number: \"80\\x0d\"\n"}),
    CaseName());

TEST_F(FakeEngine, EngineDyingBeforeReplyIsAFailure)
{
    start_with({"started", "EXIT 3"});
    EXPECT_EQ(message_of([&] { crm->classify("Subject: x\r\n\r\nx\r\n", nullptr); }),
              "classify did not reply");
    EXPECT_TRUE(plugin->logged("proc exited with status 768\n")) << plugin->log_text();
    EXPECT_TRUE(plugin->logged("ERR: fatal: engine gave up\n")) << plugin->log_text();
}

struct HangCase {
    const char *name;
    const char *reply;
    bool leaves_child;
};

class HungEngine : public FakeEngine, public ::testing::WithParamInterface<HangCase>
{
};

TEST_P(HungEngine, ReplyThatNeverComesStopsTheEngine)
{
    adopt_orphans();
    test_clock::Hold clock;
    start_with({"started", GetParam().reply});
    // The reply's time-out passes at once; the stop's grace is waited for.
    crm->set_reply_timeout(300);
    test_clock::let_timeouts_pass(true, 300);
    EXPECT_EQ(message_of([&] { crm->classify("Subject: x\r\n\r\nx\r\n", nullptr); }),
              "classify did not reply");
    EXPECT_EQ(test_clock::asked(), "timeout 300\ntimeout 300\n"); // its write, its reply
    EXPECT_TRUE(plugin->logged("\tkilled\n")) << plugin->log_text();
    // Stopped with all it started, while the client still holds its pipes.
    if (GetParam().leaves_child) {
        EXPECT_TRUE(all_end(std::stoi(read_file(data + "/child"))));
    }
    EXPECT_TRUE(all_end(-std::stoi(read_file(data + "/pid"))));
    // The engine is gone: the next request fails at once instead of waiting
    // again, whoever still holds the engine's input open.
    const std::string next = message_of([&] { crm->classify("Subject: y\r\n\r\ny\r\n", nullptr); });
    EXPECT_EQ(next.rfind("writing cmd ", 0), 0u) << next;
}

INSTANTIATE_TEST_SUITE_P(Shapes, HungEngine,
                         ::testing::Values(HangCase{"Alone", "HANG", false},
                                           HangCase{"ChildHoldsItsInput", "HANG-WITH-CHILD", true}),
                         CaseName());

// Longer than the test may run: the answer comes from the engine's exit.
constexpr int kBeyondTheTestMs = 3600 * 1000;

// An engine that exits has given its answer, whatever process it leaves
// holding its output: the start fails at once, and nothing it left outlives
// the client.
TEST_F(FakeEngine, EngineThatExitsLeavingAChildFailsAtOnceAndLeavesNothing)
{
    adopt_orphans();
    crm->set_reply_timeout(kBeyondTheTestMs);
    replies({"LEAVE-CHILD-AND-EXIT"});
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 1);
    EXPECT_TRUE(plugin->logged("Starting CRM114: startup did not reply\n")) << plugin->log_text();
    EXPECT_TRUE(plugin->logged("proc exited with status 0\n")) << plugin->log_text();
    const pid_t engine = std::stoi(read_file(data + "/pid"));
    const pid_t child = std::stoi(read_file(data + "/child"));
    finish();
    EXPECT_TRUE(all_end(child));
    EXPECT_TRUE(all_end(-engine));
}

// Every failure report asks the client to kill the engine: the first ends it,
// the others have nothing to end and neither throw nor log.
TEST_F(FakeEngine, RepeatedKillsEndTheEngineOnce)
{
    start_with({"started"});
    plugin->lines.clear();
    crm->kill();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(message_of([&] { crm->kill(); }), "no exception");
    EXPECT_EQ(1, std::count(plugin->lines.begin(), plugin->lines.end(), "Killing...\n"))
        << plugin->log_text();
}

// An engine that ignores quit and SIGTERM: whichever road stops it (the
// shutdown's quit, the failure handler's kill), it gets a short grace before
// SIGKILL, not the process layer's 30 s, and it is reaped. The clock is held:
// the waits pass once the engine has started, and their lengths are checked.
TEST_F(FakeEngine, DeafEngineIsKilledAfterShortGraceAndReaped)
{
    struct Row {
        const char *name;
        bool by_quit; // else the failure handler's kill
        const char *logged;
        const char *waits; // what the held clock was asked for
    };
    const Row rows[] = {// The quit's write (the fixture's reply time-out), its wait, the
                        // look for an exit when its standard error is logged, the grace.
                        {"Quit", true, "CRM exited with status -1\n",
                         "timeout 600000\ntimeout 10000\ntimeout 500\ntimeout 2000\n"},
                        {"Kill", false, "\tkilled\n", "timeout 2000\n"}};
    write_file(data + "/deaf", "");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        plugin->lines.clear();
        test_clock::Hold clock;
        new_client();
        start_with({"started"});
        const pid_t pid = std::stoi(read_file(data + "/pid"));
        EXPECT_EQ(test_clock::asked(), ""); // databases that open: no try more
        test_clock::let_timeouts_pass(true);
        if (r.by_quit)
            finish();
        else
            EXPECT_EQ(message_of([&] { crm->kill(); }), "timeout waiting after kill");
        EXPECT_EQ(test_clock::asked(), r.waits);
        EXPECT_TRUE(plugin->logged(r.logged)) << plugin->log_text();
        EXPECT_TRUE(plugin->logged("\tstill running after 2000 ms, SIGKILL\n"))
            << plugin->log_text();
        EXPECT_EQ(::kill(pid, 0), -1); // gone and reaped, no zombie left
    }
}

struct StartupCase {
    const char *name;
    const char *reply;
    int reply_timeout_ms = 0; // 0: the fixture's long one, so that load cannot decide the row
};

class StartupReply : public FakeEngine, public ::testing::WithParamInterface<StartupCase>
{
};

TEST_P(StartupReply, AnythingButOneWholeLineReportsDamagedInstallation)
{
    test_clock::Hold clock;
    if (GetParam().reply_timeout_ms) {
        crm->set_reply_timeout(GetParam().reply_timeout_ms);
        test_clock::let_timeouts_pass(true, GetParam().reply_timeout_ms);
    }
    replies({GetParam().reply});
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 1);
    EXPECT_TRUE(plugin->logged("Starting CRM114: startup did not reply\n")) << plugin->log_text();
    ASSERT_EQ(plugin->boxes.size(), 1u);
    EXPECT_EQ(
        plugin->boxes[0].text.rfind("The Brevane installation on this computer is damaged", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupReply,
                         ::testing::Values(StartupCase{"NoReply", "HANG", 300},
                                           StartupCase{"UnaskedOutputAfterIt", "started\\nnoise"},
                                           StartupCase{"CutOff", "CUT started"},
                                           StartupCase{"Endless", "ENDLESS"}),
                         CaseName());

TEST_F(FakeEngine, CountersReadAtStartAndUntouchedWithoutStart)
{
    plugin->IniWrite("CRM114", "trained-ham", 2047);
    plugin->IniWrite("CRM114", "trained-spam", 1024);
    {
        CRM114 unstarted(plugin.get());
    } // a lifetime without start writes nothing
    EXPECT_EQ(plugin->IniReadInt("CRM114", "trained-ham", -1), 2047);
    start_with({"started"});
    std::string counts;
    crm->train_counts(counts);
    EXPECT_EQ(counts, "1 KB non-spam, 1 KB spam");
}

struct AlgorithmCase {
    const char *name;
    const char *tag;
    int answer; // button index the user presses; -1: the question must not come
    int restart_required;
    const char *spam_db_after;
    const char *tag_after;
};

class AlgorithmTag : public FakeEngine, public ::testing::WithParamInterface<AlgorithmCase>
{
};

TEST_P(AlgorithmTag, AsksOnlyForForeignTag)
{
    const AlgorithmCase &c = GetParam();
    // A data folder whose path needs escaping in the rich-text question.
    data = root + "/conf & <x>/Brevane";
    std::filesystem::create_directories(data);
    write_file(data + "/spam.db", sound_db("OLD012345678"));
    write_file(data + "/nonspam.db", sound_db("OLD012345678"));
    write_file(bin + "/master-spam.db", sound_db("MASTER012345"));
    write_file(bin + "/master-nonspam.db", sound_db("MASTER012345"));
    plugin->IniWrite("CRM114", "algorithm", c.tag);
    replies({"started"});
    QString asked;
    QOSGlue::setResponder([&](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            asked = box->text();
        return c.answer;
    });

    crm->start(data);
    QOSGlue::setResponder(nullptr);
    EXPECT_EQ(!asked.isEmpty(), c.answer >= 0);
    if (c.answer >= 0) {
        EXPECT_TRUE(asked.contains(QStringLiteral("conf &amp; &lt;x&gt;/Brevane/nonspam.db")))
            << asked.toStdString();
    }
    EXPECT_EQ(plugin->restart_required, c.restart_required);
    EXPECT_EQ(read_file(data + "/spam.db"), sound_db(c.spam_db_after));
    EXPECT_EQ(plugin->IniRead("CRM114", "algorithm", ""), c.tag_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlgorithmTag,
    ::testing::Values(AlgorithmCase{"Empty", "", -1, 0, "OLD012345678", "osb"},
                      AlgorithmCase{"Osb", "osb", -1, 0, "OLD012345678", "osb"},
                      AlgorithmCase{"ForeignKept", "markov", 1, 1, "OLD012345678", "markov"},
                      AlgorithmCase{"ForeignReset", "markov", 0, 0, "MASTER012345", "osb"}),
    CaseName());

struct ResizeCase {
    const char *name;
    std::string report;
    std::string merge; // expected merge call, empty: none
    // The buckets of the merge tool's database it leaves, 0: the database stays
    // as it was. (Made in the test, not with the table in every run of the program.)
    long long merged_buckets;
    std::string log_line; // expected in the log, when not empty
};

class Resize : public FakeEngine, public ::testing::WithParamInterface<ResizeCase>
{
};

TEST_P(Resize, RebuildsOnlyAboveDensityLimit)
{
    const ResizeCase &c = GetParam();
    write_file(data + "/report-spam.db", c.report);
    write_file(data + "/temp.db", "stale\n"); // left by an earlier run
    // The merge tool makes its output as the umask says; the rebuilt database
    // stays the owner's alone.
    const mode_t umask_was = umask(022);
    ASSERT_EQ(chmod((data + "/spam.db").c_str(), 0600), 0);
    start_with({"started"});
    umask(umask_was);
    struct stat st;
    ASSERT_EQ(stat((data + "/spam.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const bool merged = !c.merge.empty();
    EXPECT_EQ(tool_calls(),
              "spam.db\n" + (merged ? c.merge + "\n" : std::string()) + "nonspam.db\n");
    EXPECT_EQ(read_file(data + "/spam.db"),
              c.merged_buckets ? merged_db(c.merged_buckets) : sound_db("DB0123456789"));
    if (merged) {
        EXPECT_FALSE(exists(data + "/temp.db"));
    }
    if (!c.log_line.empty()) {
        EXPECT_TRUE(plugin->logged(c.log_line)) << plugin->log_text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resize,
    ::testing::Values(
        ResizeCase{
            "Density095",
            " Total available buckets          :       100000 \n Total buckets in use : 95000\n"
            " Average packing density          :         0.95\n",
            "merge ./temp.db ./spam.db -s 150000", 150000, "resizing\n"},
        // The engine spins in a learn once a file is packed to about 0.9.
        ResizeCase{"Density085",
                   "Total available buckets : 100000\nAverage packing density : 0.85\n",
                   "merge ./temp.db ./spam.db -s 150000", 150000, "resizing\n"},
        // 118202 * 1.5 = 177303, a count the engine cannot learn in: the next one.
        ResizeCase{"OnToACountTheEngineLearnsIn",
                   "Total available buckets : 118202\nAverage packing density : 0.95\n",
                   "merge ./temp.db ./spam.db -s 177304", 177304, "resizing\n"},
        // A count the engine spins in grows to the fewest buckets it learns in.
        ResizeCase{"OnToTheFewestBuckets",
                   "Total available buckets : 5461\nAverage packing density : 0.95\n",
                   "merge ./temp.db ./spam.db -s 65537", 65537, "resizing\n"},
        ResizeCase{"Density080Exactly",
                   "Total available buckets : 100000\nAverage packing density : 0.80\n", "", 0, ""},
        ResizeCase{"NoDensity", "Total available buckets : 1000\n", "", 0,
                   "cannot find buckets & density\n"},
        ResizeCase{"CountOutOfRange",
                   "Total available buckets : 99999999999\nAverage packing density : 0.99\n", "", 0,
                   "bucket count 99999999999 out of range, not resized\n"},
        // Three times this count does not fit in 64 bits (wrapped, it gave a
        // negative size for the merge).
        ResizeCase{"CountBeyondThreeTimesLimit",
                   "Total available buckets : 4611686018427387906\nAverage packing density : "
                   "0.99\n",
                   "", 0, "bucket count 4611686018427387906 out of range, not resized\n"}),
    CaseName());

struct RebuildFailureCase {
    const char *name;
    std::function<void(const std::string &data)> make;
    const char *log; // "DATA" stands for the data folder
    bool temp_stays; // only a file of the merge tool's own goes
};

class RebuildFailure : public FakeEngine, public ::testing::WithParamInterface<RebuildFailureCase>
{
};

// A rebuilt database that cannot take its place is told by the two lines of a
// failed rebuild, whole, the reason after them; the database stays as it was.
TEST_P(RebuildFailure, LeavesTheDatabaseAndSaysSo)
{
    const RebuildFailureCase &c = GetParam();
    write_file(data + "/report-spam.db",
               "Total available buckets : 1001\nAverage packing density : 0.95\n");
    c.make(data);
    start_with({"started"});
    std::string expected = c.log;
    for (size_t at; (at = expected.find("DATA")) != std::string::npos;)
        expected.replace(at, 4, data);
    EXPECT_TRUE(plugin->logged(expected)) << plugin->log_text();
    EXPECT_EQ(read_file(data + "/spam.db"), sound_db("DB0123456789"));
    // The merge tool's output is of no use once it cannot take the place.
    EXPECT_EQ(exists(data + "/temp.db"), c.temp_stays);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildFailure,
    ::testing::Values(
        RebuildFailureCase{
            "DatabaseNobodyMayWrite",
            [](const std::string &data) { ASSERT_EQ(chmod((data + "/spam.db").c_str(), 0400), 0); },
            "cannot unlink DATA/spam.db, resize failed\n"
            "\tDATA/spam.db: Permission denied\n",
            false},
        RebuildFailureCase{"MergeLeftAFolder",
                           [](const std::string &data) { write_file(data + "/merge-folder", ""); },
                           "DATA/temp.db is not the 65537 buckets asked for, resize failed\n"
                           "\tDATA/spam.db stays as it was\n",
                           true},
        // A full disk or a file size limit cuts the tool's output,
        // and it still answers 0.
        RebuildFailureCase{"MergeCutShort",
                           [](const std::string &data) { write_file(data + "/merge-cut", ""); },
                           "DATA/temp.db is not the 65537 buckets asked for, resize failed\n"
                           "\tDATA/spam.db stays as it was\n",
                           false}),
    CaseName());

// The merge tool's output name, taken by a link of the user's: the link and
// what it leads to stay, and the database is used as it is.
TEST_F(FakeEngine, MergeOutputNameOfTheUsersIsLeft)
{
    write_file(data + "/report-spam.db",
               "Total available buckets : 1001\nAverage packing density : 0.95\n");
    write_file(root + "/mine.txt", "mine\n");
    std::filesystem::create_symlink(root + "/mine.txt", data + "/temp.db");
    start_with({"started"});
    EXPECT_EQ(std::filesystem::read_symlink(data + "/temp.db"), root + "/mine.txt");
    EXPECT_EQ(read_file(root + "/mine.txt"), "mine\n");
    EXPECT_EQ(read_file(data + "/spam.db"), sound_db("DB0123456789"));
    EXPECT_EQ(tool_calls(), "spam.db\nnonspam.db\n"); // no merge
}

TEST_F(FakeEngine, FailingUtilityStopsExaminationAndAsksForRestart)
{
    struct Row {
        const char *name;
        const char *file; // what makes the tool fail: "exit-" or "signal-"
        const char *content;
        const char *logged; // what the log says beyond the status
    };
    const Row rows[] = {
        {"ExitCode", "exit-", "1", "Starting dbutil: dbutil spam.db failed with status 256\n"},
        // A database on a disk that fills: the tool dies of a bus error.
        {"BusError", "signal-", "BUS", "\tended by signal SIGBUS (Bus error)\n"},
        {"Killed", "signal-", "KILL", "\tended by signal SIGKILL (Killed)\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        plugin->lines.clear();
        plugin->boxes.clear();
        plugin->restart_required = 0;
        std::remove((data + "/tool-calls").c_str());
        for (const char *kind : {"exit-", "signal-"})
            std::remove((data + "/" + kind + "spam.db").c_str());
        write_file(data + "/" + r.file + "spam.db", r.content);
        new_client();
        replies({"started"});
        crm->start(data);
        EXPECT_EQ(tool_calls(), "spam.db\n"); // the non-spam database is not examined
        EXPECT_TRUE(plugin->logged(r.logged)) << plugin->log_text();
        ASSERT_EQ(plugin->boxes.size(), 1u);
        EXPECT_EQ(plugin->boxes[0].flags, 0x30);
        EXPECT_EQ(plugin->boxes[0].text.rfind("Brevane cannot open its training database", 0), 0u);
        EXPECT_EQ(plugin->restart_required, 1);
    }
}

// A damaged database that cannot be renamed stays, and nothing scores with it.
TEST_F(FakeEngine, DamagedDatabaseThatCannotBeSetAsideDisables)
{
    write_file(data + "/spam.db", "BAD");
    write_file(data + "/spam.db.damaged", "");
    for (int i = 2; i <= 100; ++i)
        write_file(data + "/spam.db.damaged-" + std::to_string(i), "");
    replies({"started"});
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 1);
    EXPECT_EQ(read_file(data + "/spam.db"), "BAD");
    EXPECT_EQ(tool_calls(), "nonspam.db\n"); // the utility never reads it
    ASSERT_EQ(plugin->boxes.size(), 1u);
    EXPECT_EQ(plugin->boxes[0].text.rfind("Brevane found its training database damaged:\n\n" +
                                              data +
                                              "/spam.db (3 bytes are no whole number of "
                                              "buckets): it could not be renamed: ",
                                          0),
              0u)
        << plugin->boxes[0].text;
    EXPECT_NE(plugin->boxes[0].text.find("so it cannot function"), std::string::npos);
}

TEST_F(FakeEngine, MastersInstalledOnlyWhereNoDatabase)
{
    std::filesystem::remove(data + "/spam.db");
    write_file(data + "/nonspam.db", sound_db("MINE01234567"));
    write_file(bin + "/master-spam.db", sound_db("MASTER-S0123"));
    write_file(bin + "/master-nonspam.db", sound_db("MASTER-H0123"));
    start_with({"started", "started"});
    EXPECT_EQ(read_file(data + "/spam.db"), sound_db("MASTER-S0123"));
    EXPECT_EQ(read_file(data + "/nonspam.db"), sound_db("MINE01234567"));
    EXPECT_TRUE(plugin->logged("copying " + bin + "/master-spam.db\n"));
    EXPECT_FALSE(plugin->logged("copying " + bin + "/master-nonspam.db\n"));

    crm->forget(); // all training goes; the masters come back, the engine restarts
    EXPECT_EQ(read_file(data + "/nonspam.db"), sound_db("MASTER-H0123"));
    EXPECT_EQ(occurrences(requests(), request("quit", "")), 1u);
    std::string counts;
    crm->train_counts(counts);
    EXPECT_EQ(counts, "0 KB non-spam, 0 KB spam");
}

// What is in a folder, links not followed: each name with its link target, its
// kind, or a file's bytes.
std::map<std::string, std::string> snapshot(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> all;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(folder)) {
        const fs::file_status st = e.symlink_status();
        std::string &what = all[e.path().string()];
        if (fs::is_symlink(st))
            what = "link to " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st))
            what = "file " + read_file(e.path().string());
        else
            what = "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return all;
}

struct NotAFileCase {
    const char *name;
    // Puts something that is no database file of the plug-in's at `db`, the
    // user's own things under `user`.
    std::function<void(const std::string &db, const std::string &user)> make;
    const char *why;
};

class NotAFile : public FakeEngine, public ::testing::WithParamInterface<NotAFileCase>
{
};

// Anything but a regular file, or a name whose links lead nowhere, is left
// where and as it is: nothing renamed, replaced or removed, the training count
// kept, the user told which file and why, and no engine started on it.
TEST_P(NotAFile, IsLeftAsItIs)
{
    const NotAFileCase &c = GetParam();
    const std::string db = data + "/spam.db", user = root + "/user";
    std::filesystem::create_directories(user);
    std::filesystem::remove(db);
    c.make(db, user);
    if (IsSkipped())
        return;
    write_file(bin + "/master-spam.db", sound_db("MASTER-S0123"));
    plugin->IniWrite("CRM114", "trained-spam", 4096);
    const auto before = snapshot(root + "/config");
    const auto user_before = snapshot(user);
    replies({"started"});

    crm->start(data);
    EXPECT_GE(plugin->restart_required, 1);
    EXPECT_EQ(tool_calls(), "nonspam.db\n"); // the utility never opens it
    EXPECT_FALSE(exists(data + "/pid"));     // nor the engine
    ASSERT_EQ(plugin->boxes.size(), 1u);
    const std::string &box = plugin->boxes[0].text;
    EXPECT_EQ(box.rfind("Brevane cannot use its training database:\n\n" + db + ": ", 0), 0u) << box;
    EXPECT_NE(box.find(c.why), std::string::npos) << box;
    EXPECT_NE(box.find(", so Brevane leaves it as it is\n"), std::string::npos) << box;
    EXPECT_EQ(box.find("damaged"), std::string::npos) << "refused, not damaged: " << box;

    finish();
    EXPECT_EQ(plugin->IniReadInt("CRM114", "trained-spam", 0), 4096); // the training stays
    const auto unchanged = [&] {
        auto after = snapshot(root + "/config"), expected = before;
        // The fixture's, the tools' and the settings.
        for (const std::string &own : {data + "/replies", data + "/tool-calls",
                                       data + "/nonspam.db", root + "/config/Brevane.ini"}) {
            after.erase(own);
            expected.erase(own);
        }
        EXPECT_EQ(after, expected);
        EXPECT_EQ(snapshot(user), user_before);
    };
    unchanged();

    new_client();
    crm->start(data);
    crm->forget(); // all training goes, but not what is not the plug-in's
    finish();
    unchanged();
}

void link(const std::string &to, const std::string &at)
{
    std::filesystem::create_symlink(to, at);
}

void make_fifo(const std::string &at)
{
    ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
}

const NotAFileCase kNotAFileCases[] = {
    {"LinkToFolder",
     [](const std::string &db, const std::string &user) {
         std::filesystem::create_directory(user + "/Docs");
         std::ofstream(user + "/Docs/a.txt") << "x\n";
         link(user + "/Docs", db);
     },
     "/user/Docs is a folder, not a database file"},
    // A device node of the test's own, like the system's null device: a test
    // run as root must never risk the system's.
    {"LinkToDevice",
     [](const std::string &db, const std::string &user) {
         if (mknod((user + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
             GTEST_SKIP() << "cannot make a device node: " << strerror(errno);
         link(user + "/null", db);
     },
     "/user/null is a device, not a database file"},
    {"LinkToFifo",
     [](const std::string &db, const std::string &user) {
         make_fifo(user + "/fifo");
         link(user + "/fifo", db);
     },
     "/user/fifo is a FIFO, not a database file"},
    {"Fifo", [](const std::string &db, const std::string &) { make_fifo(db); },
     "it is a FIFO, not a database file"},
    {"Folder",
     [](const std::string &db, const std::string &) { std::filesystem::create_directory(db); },
     "it is a folder, not a database file"},
    {"LinkToItself", [](const std::string &db, const std::string &) { link("spam.db", db); },
     "its links cannot be followed"},
    // The system follows 40; at the 40th hop the old client replaced a link
    // with a fresh database and left the trained one behind.
    {"FortyFiveLinksToATrainedFile",
     [](const std::string &db, const std::string &user) {
         std::ofstream(user + "/trained.db") << sound_db("TRAINED01234");
         for (int i = 45; i >= 1; --i)
             link(i == 45 ? user + "/trained.db" : user + "/l" + std::to_string(i + 1),
                  user + "/l" + std::to_string(i));
         link(user + "/l1", db);
     },
     "its links cannot be followed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NotAFile, ::testing::ValuesIn(kNotAFileCases), CaseName());

// One database refused and the other damaged: each box tells its own, the
// damaged one as set aside, and the plug-in stays off for the refused one.
TEST_F(FakeEngine, RefusedAndDamagedDatabasesAreToldApart)
{
    std::filesystem::remove(data + "/spam.db");
    make_fifo(data + "/spam.db");
    write_file(data + "/nonspam.db", "BAD");
    replies({"started"});
    crm->start(data);
    EXPECT_GE(plugin->restart_required, 1);
    EXPECT_EQ(read_file(data + "/nonspam.db.damaged"), "BAD");
    ASSERT_EQ(plugin->boxes.size(), 2u);
    EXPECT_EQ(plugin->boxes[0].text.rfind("Brevane cannot use its training database:\n\n" + data +
                                              "/spam.db: it is a FIFO",
                                          0),
              0u)
        << plugin->boxes[0].text;
    EXPECT_EQ(plugin->boxes[1].text.rfind(
                  "Brevane found its training database damaged:\n\n" + data + "/nonspam.db (", 0),
              0u)
        << plugin->boxes[1].text;
    EXPECT_NE(plugin->boxes[1].text.find("started a new database"), std::string::npos)
        << plugin->boxes[1].text;
}

// A name of the user's that looks like one the client would set a damaged
// database aside under is passed over, a link to nothing included.
TEST_F(FakeEngine, SetAsideNameOfTheUsersIsPassedOver)
{
    write_file(data + "/spam.db", "BAD");
    std::filesystem::create_symlink(root + "/nothing-yet", data + "/spam.db.damaged");
    replies({"started"});
    crm->start(data);
    EXPECT_EQ(std::filesystem::read_symlink(data + "/spam.db.damaged"), root + "/nothing-yet");
    EXPECT_FALSE(exists(root + "/nothing-yet"));
    EXPECT_EQ(read_file(data + "/spam.db.damaged-2"), "BAD");
}

// A database that cannot be read tells nothing of its state: it is never
// judged or set aside, and the utility never gets it. As the unprivileged
// user whose file it is, for root reads any file.
TEST_F(FakeEngine, UnreadableDatabaseIsNeverJudged)
{
    if (const std::string why = nobody_cannot_pass_to(root); !why.empty())
        GTEST_SKIP() << why;
    // A sound file, and one that looks damaged by its size alone.
    for (const std::string &content : {sound_db("DB0123456789"), std::string("BAD")}) {
        SCOPED_TRACE(content.size());
        write_file(data + "/spam.db", content);
        std::filesystem::remove(data + "/tool-calls");
        ASSERT_EQ(chmod((data + "/spam.db").c_str(), 0), 0);
        ASSERT_TRUE(give_to_nobody(root));
        const std::string seen = as_nobody([&] {
            TokenDbUpkeep dbs(plugin.get());
            dbs.set_folder(data);
            dbs.run();
            return strprintf("read error %s, %zu boxes, kept %d, examined %s",
                             strerror(dbs.read_error("spam.db")), plugin->boxes.size(),
                             dbs.damaged_kept(), tool_calls().c_str());
        });
        EXPECT_EQ(seen, std::string("read error ") + strerror(EACCES) +
                            ", 0 boxes, kept 0, examined nonspam.db\n");
        ASSERT_EQ(chmod((data + "/spam.db").c_str(), 0600), 0);
        EXPECT_TRUE(read_file(data + "/spam.db") == content);
        EXPECT_FALSE(exists(data + "/spam.db.damaged"));
    }
}

// The start takes the road of a database that does not open: its box, and no
// engine.
TEST_F(FakeEngine, UnreadableDatabaseAtStartIsOneThatDoesNotOpen)
{
    if (const std::string why = nobody_cannot_pass_to(root); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(chmod((data + "/spam.db").c_str(), 0), 0);
    replies({"started"});
    ASSERT_TRUE(give_to_nobody(root));
    test_clock::Hold clock;
    const std::string seen = as_nobody([&] {
        crm->start(data);
        std::string all = strprintf("restart %d, engine %d, waited %s", plugin->restart_required,
                                    exists(data + "/pid"), test_clock::asked().c_str());
        for (const TestPlugin::Box &b : plugin->boxes)
            all +=
                b.text.find("restart Eudora very quickly on a busy computer") != std::string::npos
                    ? "the box of a database that does not open\n"
                    : b.text + "\n";
        return all;
    });
    // One try more, 5 seconds after the first.
    EXPECT_EQ(seen,
              "restart 1, engine 0, waited delay 5000\nthe box of a database that does not open\n");
    EXPECT_FALSE(exists(data + "/spam.db.damaged"));
}

} // namespace
